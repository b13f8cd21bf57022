#include "app/password_change.h"

#include <QDir>
#include <QStringList>

#include "app/entry_table.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/new_password_dialog.h"
#include "app/zarn_binding.h"
#include "app/zarn_data.h"
#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_table.h"

namespace cairn {

TPasswordChange::TPasswordChange(TfmZarn& window, TZarnData& data, TZarnBinding& binding)
    : QObject(&binding), FWindow(window), FData(data), FBinding(binding) {
  connect(&window, &TfmZarn::PasswordChangeRequested, this, &TPasswordChange::Run);
}

void TPasswordChange::Run() {
  TCairnTable& table = FData.Table();
  try {
    FBinding.EndPendingEdit();
  } catch (const std::exception& e) {
    ShowError(&FWindow, tr("%1\n\nThe entry could not be saved, so the password was not changed.")
                            .arg(QString::fromStdString(e.what())));
    return;
  }
  table.Close();
  const bool changed = ShowNewPasswordDialog(&FWindow);
  // A termination signal ends the dialog and closes the window: the
  // program ends without the book.
  if (!FWindow.isVisible()) return;
  try {
    table.Open();
  } catch (const std::exception& e) {
    ShowError(&FWindow, QString::fromStdString(e.what()));
    if (changed) {
      ShowMessageOk(&FWindow, tr(kSuccess) + tr(".\n\nThe backup files of the book, which still "
                                                "open with the old password, were kept, because "
                                                "the book was not opened with the new one."));
    }
    return;
  }
  if (changed) ShowMessageOk(&FWindow, tr(kSuccess) + RemoveOldBackups());
}

QString TPasswordChange::RemoveOldBackups() {
  const std::string& directory = FData.Database().Directory();
  const TCairnEngineSettings& settings = TCairnEngineInstance::Get().Settings();
  try {
    if (RemoveBookBackups(directory, settings).empty())
      return tr(".\n\nNo backup file of the book opens with the old password.");
  } catch (const std::exception& e) {
    QStringList left;
    for (const std::string& name : FindBookBackups(directory, settings))
      left << QString::fromStdString(name);
    return tr(".\n\nThe backup files of the book, which still open with the old password, could "
              "not all be removed (%1). Delete them yourself from %2:\n\n%3")
        .arg(QString::fromStdString(e.what()),
             QDir::toNativeSeparators(QString::fromStdString(directory)),
             left.join(QLatin1Char('\n')));
  }
  return tr(
      ".\n\nThe backup files of the book, which still opened with the old password, were "
      "removed.");
}

}  // namespace cairn
