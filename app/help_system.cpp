#include "app/help_system.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "app/help_window.h"

namespace cairn {

namespace {

constexpr const char* kContextProperty = "cairnHelpContext";

}  // namespace

THelpSystem::THelpSystem(QString helpDirectory, QObject* parent)
    : QObject(parent), FHelpDirectory(std::move(helpDirectory)) {
  qApp->installEventFilter(this);
}

THelpSystem::~THelpSystem() {
  delete FWindow;
}

THelpWindow* THelpSystem::Window() const {
  return FWindow;
}

void THelpSystem::SetHelpContext(QWidget* widget, int context) {
  widget->setProperty(kContextProperty, context);
}

int THelpSystem::HelpContextOf(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const int context = widget->property(kContextProperty).toInt();
    if (context != 0) return context;
  }
  return 0;
}

void THelpSystem::ShowContext(int context) {
  QWidget* modal = QApplication::activeModalWidget();
  THelpWindow* window = FWindow.data();
  if (window == nullptr) {
    window = new THelpWindow(modal);
    FWindow = window;
  } else if (modal != nullptr && window->parentWidget() != modal) {
    window->setParent(modal, Qt::Window);
  }
  window->ShowContext(FHelpDirectory, context);
  window->show();
  window->raise();
  window->activateWindow();
}

bool THelpSystem::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
  const int context = HelpContextOf(static_cast<QWidget*>(watched));
  if (context == 0) return false;
  ShowContext(context);
  return true;
}

}  // namespace cairn
