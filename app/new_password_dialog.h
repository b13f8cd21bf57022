// The new-password dialog (fmNewPassword) of the master-password change.
//
// The new password is typed masked, twice, so that a slip of the finger
// cannot lock the user out of the book; the eye in the box (or Ctrl+R)
// shows it, and while it is shown the second box is not asked for. Save
// does nothing unless the text sorts after a single blank, code unit by
// code unit (an empty box, a lone blank or a text that begins below the
// blank), nor while the two masked boxes differ; otherwise it asks "You
// are about to change your password - continue?" and, on Yes, runs the
// change through quAlterPassword in the book's session and database: the
// two lines "ALTER TABLE itzarn" and "ENCRYPTED WITH '<password>'" with
// every quote of the password doubled, no parameters. A change that
// succeeds closes the dialog with Accepted; one that fails shows the
// engine's message and leaves the dialog open for another try or a
// Cancel, the table keeping its password.
//
// The password goes nowhere but into the statement: the boxes are cleared
// when the dialog is shown and when it goes, and the statement's lines
// when the change ends.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace cairn {

class TCairnQuery;
class TComponent;
class TPasswordEdit;

// The statement lines that give the entry table the password.
std::vector<std::string> AlterPasswordLines(const std::string& password);

// Runs those lines through the query, in its session and database, with no
// parameters: the query is closed and its lines replaced first, and closed
// and cleared again afterwards, also when the engine's error passes on.
void RunAlterPassword(TCairnQuery& query, const std::string& password);

class TfmNewPassword : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kQuestion = "You are about to change your password - continue?";

  explicit TfmNewPassword(QWidget* parent = nullptr);
  ~TfmNewPassword() override;

  TPasswordEdit* NewPassword() const { return FNewPassword; }
  TPasswordEdit* RepeatedPassword() const { return FRepeated; }
  QPushButton* SaveButton() const { return FSave; }
  QPushButton* CancelButton() const { return FCancel; }
  TCairnQuery& AlterPassword() const { return *FQuery; }

  // Whether a change ran to its end while the dialog was shown.
  bool Changed() const { return FChanged; }

  // Asks, and changes the password on Yes (RunAlterPassword through
  // quAlterPassword); true when it was changed. The engine's error passes
  // on.
  bool ChangePassword(const std::string& password);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buSaveClick();
  void UpdateRepeat();
  void ClearBoxes();

  TPasswordEdit* FNewPassword;
  QLabel* FRepeatLabel;
  TPasswordEdit* FRepeated;
  QLabel* FProblem;
  QPushButton* FSave;
  QPushButton* FCancel;
  std::unique_ptr<TComponent> FOwner;
  TCairnQuery* FQuery;
  bool FChanged = false;
};

// Shows the dialog modally over the main window and frees it again, also
// when the modal run fails; true when the password was changed.
bool ShowNewPasswordDialog(QWidget* owner);

}  // namespace cairn
