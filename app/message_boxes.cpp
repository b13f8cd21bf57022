#include "app/message_boxes.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace cairn {

std::unique_ptr<QMessageBox> MakeDeleteConfirmation(QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question,
                                           QCoreApplication::translate("cairn", "Confirm"),
                                           QCoreApplication::translate("cairn", "Delete record?"),
                                           QMessageBox::Yes | QMessageBox::No, parent);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

bool ConfirmDelete(QWidget* parent) {
  return MakeDeleteConfirmation(parent)->exec() == QMessageBox::Yes;
}

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QCoreApplication::applicationName(), text);
}

}  // namespace cairn
