// SIGTERM, SIGHUP and SIGINT as a Qt signal.
//
// While an object of this class lives, these three signals no longer end the
// process on the spot: the handler only writes one byte to a pipe, and the
// event loop turns it into Requested, which the program connects to the main
// window's close. The signals, like a logout and like Ctrl+C in a terminal,
// so take the same road as the window's close box, with everything the close
// does before the program ends. A close that is refused leaves the program
// running, and the next signal asks again. At most one object lives at a
// time; its end puts the default handlers back.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace cairn {

class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

  // Whether the handlers are in place (the pipe could be made).
  bool IsActive() const { return FNotifier != nullptr; }

 signals:
  void Requested(int signalNumber);

 private:
  void ReadPending();

  int FReadEnd = -1;
  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace cairn
