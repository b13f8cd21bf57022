// The program's message boxes.
#pragma once

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace cairn {

// The delete confirmation: "Delete record?" in a box titled "Confirm" with
// Yes and No, No the default and the Escape answer, so that Enter never
// deletes for good.
std::unique_ptr<QMessageBox> MakeDeleteConfirmation(QWidget* parent);

// Shows the delete confirmation; true exactly when Yes was pressed.
bool ConfirmDelete(QWidget* parent);

// A warning with a single OK button, titled with the application's name.
void ShowWarning(QWidget* parent, const QString& text);

// An error (the message of a failure) with a single OK button, titled with
// the application's name.
void ShowError(QWidget* parent, const QString& text);

// Asks whether to create a new, empty password book in the data directory
// named by its absolute path; No is the default. True for Yes.
bool ConfirmNewBook(QWidget* parent, const QString& directory);

// A question without an icon, titled with the application's name, with Yes
// and No; true exactly when Yes was pressed.
bool AskYesNo(QWidget* parent, const QString& text);

// A message without an icon, titled with the application's name, with a
// single OK button.
void ShowMessageOk(QWidget* parent, const QString& text);

}  // namespace cairn
