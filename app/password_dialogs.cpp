#include "app/password_dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/foundation/password.h"

namespace cairn {

namespace {

QLineEdit* MaskedBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEchoMode(QLineEdit::Password);
  return box;
}

}  // namespace

bool AskMasterPassword(QWidget* parent, std::string& password) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("fmPassword"));
  dialog.setWindowTitle(QDialog::tr("Enter password"));
  QLineEdit* box = MaskedBox(&dialog, "edPassword");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow(QDialog::tr("&Password:"), box);
  layout->addRow(buttons);
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (ok) password = box->text().toStdString();
  box->clear();
  return ok;
}

TNewBookDialog::TNewBookDialog(const QString& directory, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmNewBook"));
  setWindowTitle(tr("New password book"));
  FPassword = MaskedBox(this, "edMasterPassword");
  FRepeated = MaskedBox(this, "edRepeatedPassword");
  FProblem = new QLabel(this);
  FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FPassword, &QLineEdit::textChanged, this, &TNewBookDialog::Check);
  connect(FRepeated, &QLineEdit::textChanged, this, &TNewBookDialog::Check);

  auto* where =
      new QLabel(tr("The new book is made in %1").arg(QDir::toNativeSeparators(directory)), this);
  where->setWordWrap(true);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* form = new QFormLayout;
  form->addRow(tr("&Master password:"), FPassword);
  form->addRow(tr("&Repeat it:"), FRepeated);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(where);
  layout->addLayout(form);
  layout->addWidget(FProblem);
  layout->addWidget(FButtons);
  Check();
}

TNewBookDialog::~TNewBookDialog() {
  FPassword->clear();
  FRepeated->clear();
}

void TNewBookDialog::Check() {
  const std::string password = FPassword->text().toStdString();
  QString problem;
  if (!ValidTablePassword(password)) {
    problem = tr("The password has 1 to 128 characters, not counting blanks at either end.");
  } else if (FPassword->text() != FRepeated->text()) {
    problem = tr("The two passwords differ.");
  }
  FProblem->setText(problem);
  FButtons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

std::string TNewBookDialog::TakePassword() {
  std::string password = result() == QDialog::Accepted ? FPassword->text().toStdString() : "";
  FPassword->clear();
  FRepeated->clear();
  return password;
}

}  // namespace cairn
