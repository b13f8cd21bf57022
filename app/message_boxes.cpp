#include "app/message_boxes.h"

#include <QCoreApplication>
#include <QDir>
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

void ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
}

bool ConfirmNewBook(QWidget* parent, const QString& directory) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                  QCoreApplication::translate(
                      "cairn", "There is no password book in %1.\n\nCreate a new, empty one there?")
                      .arg(QDir::toNativeSeparators(directory)),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(QStringLiteral("fmNewBookOffer"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

void ShowMessageOk(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

}  // namespace cairn
