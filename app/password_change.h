// The master-password change, as File > Change password runs it over the
// bound book (Run, on the window's PasswordChangeRequested):
//
// 1. An entry still being edited is posted first (or its edit cancelled
//    when nothing was typed). When the post fails, the failure is shown
//    with the note that the password was not changed, the edit stays open,
//    and nothing else happens.
// 2. The table is closed, so that the change can have its files
//    exclusively.
// 3. The new-password dialog (new_password_dialog.h) runs until a change
//    succeeded, or until Cancel or its close box.
// 4. The table is opened again as at start. When the password changed, the
//    session holds only the old one, so the book asks for the new one; a
//    failed or cancelled open is shown and leaves the table closed.
// 5. After a change, and only once the book has opened with the new
//    password, the copies of its old contents (FindBookBackups), which
//    still open with the old password, are deleted. Then the success
//    message, kSuccess, says whether they were, or why not.
#pragma once

#include <QObject>

namespace cairn {

class TZarnBinding;
class TZarnData;
class TfmZarn;

class TPasswordChange : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kSuccess = "Your password has been successfully changed";

  // Follows the window's PasswordChangeRequested; a child of the binding,
  // which the window and the data outlive.
  TPasswordChange(TfmZarn& window, TZarnData& data, TZarnBinding& binding);

  void Run();

 private:
  // Step 5; the note of the success message.
  QString RemoveOldBackups();

  TfmZarn& FWindow;
  TZarnData& FData;
  TZarnBinding& FBinding;
};

}  // namespace cairn
