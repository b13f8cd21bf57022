// Puts secrets on the clipboard for a short while.
//
// A copy is marked for clipboard managers as a secret (the MIME type
// "x-kde-passwordManagerHint" with the value "secret"), so that they neither
// show nor keep it. It is cleared when the hold time is over (10 seconds by
// default), unless the clipboard holds something else by then, and whatever
// of ours is still there is cleared when this object goes, which the program
// arranges for its end.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace cairn {

class TSecretClipboard : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultHold{10000};

  explicit TSecretClipboard(std::chrono::milliseconds hold = kDefaultHold,
                            QObject* parent = nullptr);
  ~TSecretClipboard() override;

  // Puts text on the clipboard, marked, and starts the hold time anew. An
  // empty text is not copied.
  void Copy(const QString& text);

  // Whether the clipboard still holds our last copy.
  bool HoldsOurCopy() const;

  // Clears the clipboard now if it still holds our last copy.
  void ClearOurCopy();

 private:
  QTimer FTimer;
  QString FText;
};

}  // namespace cairn
