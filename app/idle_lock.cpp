#include "app/idle_lock.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

#include "app/password_book.h"

namespace cairn {

namespace {

// How often, and how many times, the lock looks whether the dialogs it
// ended have left their loops; one that will not close postpones the lock
// by a whole period.
constexpr std::chrono::milliseconds kUnwindStep{20};
constexpr int kMaxUnwindTries = 100;

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::chrono::milliseconds TIdleLock::PeriodOfMinutes(int minutes) {
  return std::chrono::minutes(minutes < 0 ? 0 : minutes);
}

TIdleLock::TIdleLock(std::chrono::milliseconds period, std::function<void()> lock, QObject* parent)
    : QObject(parent), FPeriod(period), FLock(std::move(lock)) {
  FIdle.setSingleShot(true);
  FIdle.setInterval(FPeriod);
  connect(&FIdle, &QTimer::timeout, this, &TIdleLock::Expired);
  FUnwind.setSingleShot(true);
  FUnwind.setInterval(kUnwindStep);
  connect(&FUnwind, &QTimer::timeout, this, &TIdleLock::LockOnceUnwound);
}

TIdleLock::~TIdleLock() {
  if (FWatching && qApp != nullptr) qApp->removeEventFilter(this);
}

void TIdleLock::Start() {
  if (FWatching || FPeriod <= std::chrono::milliseconds::zero()) return;
  FWatching = true;
  FLoopLevel = QThread::currentThread()->loopLevel();
  qApp->installEventFilter(this);
  FIdle.start();
}

bool TIdleLock::eventFilter(QObject* watched, QEvent* event) {
  if (event->spontaneous() && IsInput(event->type()) && !FLocking && !FUnwind.isActive())
    FIdle.start();
  return QObject::eventFilter(watched, event);
}

void TIdleLock::Expired() {
  FUnwindTries = 0;
  EndOpenDialogs();
  FUnwind.start();
}

void TIdleLock::LockOnceUnwound() {
  const bool unwound = QThread::currentThread()->loopLevel() <= FLoopLevel &&
                       QApplication::activeModalWidget() == nullptr &&
                       QApplication::activePopupWidget() == nullptr;
  if (!unwound) {
    if (++FUnwindTries < kMaxUnwindTries) {
      EndOpenDialogs();
      FUnwind.start();
    } else {
      FIdle.start();
    }
    return;
  }
  FLocking = true;
  FLock();
  FLocking = false;
  FIdle.start();
}

}  // namespace cairn
