// The dialogs that ask for the master password: the "Enter password" prompt
// of an encrypted book, and the new book's password typed twice. Both mask
// what is typed, and neither writes the password anywhere but into the
// caller's string; the boxes are cleared when the dialog ends.
#pragma once

#include <QDialog>
#include <string>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace cairn {

// The prompt: true and the password typed for OK, false for Cancel.
bool AskMasterPassword(QWidget* parent, std::string& password);

// The new book's password, entered twice. OK is enabled only while both
// boxes hold the same password and the engine would take it (1 to 128
// characters once blanks at either end are left out); the dialog says why
// it is not.
class TNewBookDialog : public QDialog {
  Q_OBJECT

 public:
  // directory: the data directory the book is made in, as an absolute path.
  TNewBookDialog(const QString& directory, QWidget* parent = nullptr);
  ~TNewBookDialog() override;

  QLineEdit* Password() const { return FPassword; }
  QLineEdit* Repeated() const { return FRepeated; }
  QDialogButtonBox* Buttons() const { return FButtons; }
  // The password typed; empty unless the dialog was accepted.
  std::string TakePassword();

 private:
  void Check();

  QLineEdit* FPassword;
  QLineEdit* FRepeated;
  QLabel* FProblem;
  QDialogButtonBox* FButtons;
};

}  // namespace cairn
