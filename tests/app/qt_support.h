// Helpers for the QtTest programs of the password book.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace cairn::test {

// Runs answer on the next modal widget once it is shown, for a call that
// runs a modal loop; gives up after a few seconds so that a box that never
// comes fails the test instead of hanging it.
inline void AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && ++*tries < 300) return;
    timer->stop();
    timer->deleteLater();
    if (modal != nullptr) answer(modal);
  });
  timer->start(10);
}

// Presses the given button of the next message box.
inline void PressInNextMessageBox(QMessageBox::StandardButton button) {
  AnswerNextModal([button](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(button)->click();
  });
}

}  // namespace cairn::test
