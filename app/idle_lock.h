// Locks the password book after a period without input.
//
// Every key, mouse button, wheel turn, pointer move, touch or input-method
// text that comes from the user anywhere in the application starts the
// period again (an event filter on the application; events the program
// makes itself, such as the pointer moves Qt sends when a widget moves
// under it, do not). When it has passed, every menu and dialog
// still open is ended as if cancelled, and once their event loops are over,
// so that the lock runs in the loop Start was called from and never inside
// a dialog's, lock is called. It posts, closes and asks for the master
// password itself, and says why when it cannot lock; either way the period
// then begins again. Input while the lock is under way does not hold it
// back. A period of 0 never locks.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace cairn {

class TIdleLock : public QObject {
  Q_OBJECT

 public:
  // The period as configured in whole minutes (0: off).
  static std::chrono::milliseconds PeriodOfMinutes(int minutes);

  TIdleLock(std::chrono::milliseconds period, std::function<void()> lock,
            QObject* parent = nullptr);
  ~TIdleLock() override;

  // Begins to watch, from the event loop that the lock is to run in;
  // nothing for a period of 0.
  void Start();
  bool Watching() const { return FWatching; }
  std::chrono::milliseconds Period() const { return FPeriod; }
  // Whether the period is running (not while the lock is under way).
  bool Counting() const { return FIdle.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Expired();
  void LockOnceUnwound();

  std::chrono::milliseconds FPeriod;
  std::function<void()> FLock;
  QTimer FIdle;
  QTimer FUnwind;
  int FLoopLevel = 0;
  int FUnwindTries = 0;
  bool FWatching = false;
  bool FLocking = false;
};

}  // namespace cairn
