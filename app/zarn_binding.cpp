#include "app/zarn_binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>

#include "app/byte_limited_edit.h"
#include "app/entry_list_model.h"
#include "app/entry_list_view.h"
#include "app/entry_table.h"
#include "app/field_box.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/name_filter_model.h"
#include "app/notes_memo.h"
#include "app/password_change.h"
#include "app/password_dialogs.h"
#include "app/password_edit.h"
#include "app/secret_clipboard.h"
#include "app/zarn_data.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "engine/foundation/errors.h"
#include "platform/secret_input.h"
#include "toolkit/data_source.h"
#include "toolkit/string_fields.h"

namespace cairn {

TZarnBinding::TZarnBinding(TfmZarn& window, TZarnData& data)
    : FWindow(window),
      FData(data),
      FModel(new TEntryListModel(data.Source(), "Name", this)),
      FPrompt(PasswordDialog(), [this](IDBSession& session) { return PromptPassword(session); }) {
  TDataSource& source = data.Source();
  FBoxes = {new TFieldBox(window.EntryName(), source, "Name"),
            new TFieldBox(window.Username(), source, "Username"),
            new TFieldBox(window.PrimaryPassword(), source, "Password1"),
            new TFieldBox(window.SecondaryPassword(), source, "Password2"),
            new TFieldBox(window.Notes(), source, "Notes")};
  for (TFieldBox* box : FBoxes) {
    connect(box, &TFieldBox::Failed, this, [this](const QString& message, int code) {
      ShowError(&FWindow, message);
      // The entry changed since it was read: show it as it is now.
      if (code == CAIRN_KEYORRECDELETED) Act(TNavigatorButton::Refresh);
    });
  }
  connect(&window, &TfmZarn::PasswordGenerated, this,
          [this](TPasswordEdit* box, const QString& password) {
            for (TFieldBox* field : FBoxes) {
              if (field->Box() == box && field->Fill(password)) box->setFocus(Qt::OtherFocusReason);
            }
          });
  connect(&window, &TfmZarn::EntryBoxesAvailabilityChanged, this, [this](bool available) {
    for (TFieldBox* box : FBoxes) box->SetAvailable(available);
  });

  window.SetEntryModel(FModel);
  connect(FModel, &TEntryListModel::ActiveRowChanged, this, [this] { SelectActiveRow(); });
  connect(window.List()->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { MoveToListRow(current); });
  connect(&window, &TfmZarn::NavigateRequested, this, &TZarnBinding::Act);
  // An entry being edited is saved before the filter may hide it and blank
  // its boxes.
  connect(&window, &TfmZarn::FilterAboutToChange, this, [this] {
    try {
      EndEdit(nullptr);
    } catch (const std::exception& e) {
      ShowFailure(e);
    }
  });
  window.SetCloseCheck([this] { return CloseCheck(); });
  new TPasswordChange(window, data, *this);

  TCairnTable& table = data.Table();
  table.BeforeInsert = [this](TDataSet&) { FWindow.EntryName()->setFocus(Qt::OtherFocusReason); };
  const auto reload = [this](TDataSet&) { FModel->Reload(); };
  // A post that leaves the entry's name as it was leaves the list as it is:
  // reading 100,000 names again is what a post would cost otherwise.
  table.BeforePost = [this](TDataSet& dataSet) {
    const int row = FModel->ActiveRow();
    FPostKeepsTheList =
        dataSet.State() == dsEdit && row >= 0 &&
        FModel->index(row).data().toString() == QString::fromStdString(FData.Name().AsString());
  };
  table.AfterPost = [this](TDataSet&) {
    if (FPostKeepsTheList) {
      SelectActiveRow();
    } else {
      FModel->Reload();
    }
  };
  table.AfterDelete = reload;
  table.AfterRefresh = reload;
  source.OnStateChange = [this](TDataSource&) {
    UpdateAvailability();
    UpdateNavigator();
  };
  source.OnDataChange = [this](TDataSource&, TField*) { UpdateNavigator(); };
  UpdateAvailability();
  UpdateNavigator();
}

TZarnBinding::~TZarnBinding() {
  TCairnTable& table = FData.Table();
  table.BeforeInsert = table.BeforePost = nullptr;
  table.AfterPost = table.AfterDelete = table.AfterRefresh = nullptr;
  FData.Source().OnStateChange = nullptr;
  FData.Source().OnDataChange = nullptr;
  FWindow.SetCloseCheck(nullptr);
}

bool TZarnBinding::PromptPassword(IDBSession& session) {
  std::string password;
  if (!AskMasterPassword(&FWindow, password)) {
    FPromptCancelled = true;
    return false;
  }
  session.AddPassword(password);
  WipeSecret(password);
  return true;
}

TZarnBinding::TOpenResult TZarnBinding::OpenBook(const QString& directory) {
  const TBookFiles files =
      FindBookFiles(directory.toStdString(), TCairnEngineInstance::Get().Settings());
  if (files.Table.empty()) {
    if (!files.Leftovers.empty()) {
      QStringList names;
      for (const std::string& name : files.Leftovers) names << QString::fromStdString(name);
      ShowError(&FWindow,
                tr("%1 holds no password book, only files that an interrupted change of one "
                   "left behind:\n\n%2\n\nNothing was created; restore the book from them first.")
                    .arg(QDir::toNativeSeparators(directory), names.join(QLatin1Char('\n'))));
      return TOpenResult::Failed;
    }
    if (!ConfirmNewBook(&FWindow, directory)) return TOpenResult::Cancelled;
    const TOpenResult created = CreateBook(directory);
    if (created != TOpenResult::Opened) return created;
  }
  return OpenTable();
}

TZarnBinding::TOpenResult TZarnBinding::OpenTable() {
  FPromptCancelled = false;
  try {
    FData.Table().Open();
  } catch (const ECairnEngineError& e) {
    if (FPromptCancelled && e.ErrorCode() == CAIRN_NOTSUFFTABLERIGHTS)
      return TOpenResult::Cancelled;
    ShowFailure(e);
    return TOpenResult::Failed;
  } catch (const std::exception& e) {
    ShowFailure(e);
    return TOpenResult::Failed;
  }
  return TOpenResult::Opened;
}

void TZarnBinding::OpenAtStart(const QString& directory) {
  FollowOpen(OpenBook(directory));
}

void TZarnBinding::FollowOpen(TOpenResult result) {
  switch (result) {
    case TOpenResult::Opened:
      break;
    case TOpenResult::Cancelled:
      FWindow.close();
      break;
    // The window is not closed: its own end of the loop would report
    // success.
    case TOpenResult::Failed:
      QCoreApplication::exit(1);
      break;
  }
}

void TZarnBinding::Lock() {
  TCairnTable& table = FData.Table();
  if (!table.Active()) return;
  try {
    EndEdit(nullptr);
  } catch (const std::exception& e) {
    ShowError(&FWindow, tr("The book was not locked, because the entry being edited could not be "
                           "saved:\n\n%1")
                            .arg(QString::fromStdString(e.what())));
    return;
  }
  FWindow.Clipboard()->ClearOurCopy();
  for (TPasswordEdit* box : {FWindow.PrimaryPassword(), FWindow.SecondaryPassword()})
    box->SetRevealed(false);
  try {
    table.Close();
    FData.Session().RemoveAllPasswords();
  } catch (const std::exception& e) {
    ShowFailure(e);
    FollowOpen(TOpenResult::Failed);
    return;
  }
  FollowOpen(OpenTable());
}

TZarnBinding::TOpenResult TZarnBinding::CreateBook(const QString& directory) {
  TNewBookDialog dialog(directory, &FWindow);
  if (dialog.exec() != QDialog::Accepted) return TOpenResult::Cancelled;
  std::string password = dialog.TakePassword();
  try {
    CreatePasswordBook(FData.Database(), password);
  } catch (const std::exception& e) {
    WipeSecret(password);
    ShowFailure(e);
    return TOpenResult::Failed;
  }
  WipeSecret(password);
  return TOpenResult::Opened;
}

void TZarnBinding::ShowFailure(const std::exception& e) {
  ShowError(&FWindow, QString::fromStdString(e.what()));
}

void TZarnBinding::EndEdit(int* row) {
  TCairnTable& table = FData.Table();
  if (table.State() != dsEdit && table.State() != dsInsert) return;
  table.UpdateRecord();
  if (!table.Modified()) {
    table.Cancel();
    return;
  }
  const int before = table.State() == dsEdit ? FModel->ActiveRow() : -1;
  table.Post();
  const int after = FModel->ActiveRow();
  if (row == nullptr) return;
  if (before >= 0 && *row > before) --*row;
  if (after >= 0 && *row >= after) ++*row;
}

void TZarnBinding::MoveToListRow(const QModelIndex& current) {
  TCairnTable& table = FData.Table();
  if (FSyncing || !table.Active() || !current.isValid()) return;
  int row = FWindow.FilterModel()->mapToSource(current).row();
  if (row == FModel->ActiveRow()) return;
  FSyncing = true;
  try {
    EndEdit(&row);
    table.SetRecNo(row + 1);
  } catch (const std::exception& e) {
    FSyncing = false;
    ShowFailure(e);
    SelectActiveRow();
    return;
  }
  FSyncing = false;
  SelectActiveRow();
}

void TZarnBinding::SelectActiveRow() {
  if (FSyncing) return;
  TEntryListView* list = FWindow.List();
  TNameFilterModel* filter = FWindow.FilterModel();
  const int row = FModel->ActiveRow();
  const QModelIndex shown = row >= 0 ? filter->mapFromSource(FModel->index(row)) : QModelIndex();
  if (shown.isValid()) {
    FSyncing = true;
    list->setCurrentIndex(shown);
    FSyncing = false;
  } else if (row >= 0 && filter->rowCount() > 0) {
    // The filter hides the table's entry: the first one it shows becomes
    // current, so the boxes never edit an entry the list does not show.
    list->setCurrentIndex(filter->index(0, 0));
  }
  UpdateAvailability();
  UpdateNavigator();
}

void TZarnBinding::UpdateAvailability() {
  TCairnTable& table = FData.Table();
  const bool available =
      table.Active() &&
      (table.State() == dsInsert || (!table.IsEmpty() && FWindow.FilterModel()->rowCount() > 0));
  FWindow.SetEntryBoxesAvailable(available);
}

void TZarnBinding::UpdateNavigator() {
  TCairnTable& table = FData.Table();
  TNavigator* navigator = FWindow.Navigator();
  const bool active = table.Active();
  const bool editing = active && (table.State() == dsEdit || table.State() == dsInsert);
  const int rows = FWindow.FilterModel()->rowCount();
  const int current = FWindow.List()->currentIndex().row();
  const bool shown = active && rows > 0 && current >= 0;
  const bool canModify = active && table.CanModify();
  navigator->SetButtonEnabled(TNavigatorButton::First, shown && current > 0);
  navigator->SetButtonEnabled(TNavigatorButton::Prior, shown && current > 0);
  navigator->SetButtonEnabled(TNavigatorButton::Next, shown && current < rows - 1);
  navigator->SetButtonEnabled(TNavigatorButton::Last, shown && current < rows - 1);
  navigator->SetButtonEnabled(TNavigatorButton::Insert, canModify);
  navigator->SetButtonEnabled(TNavigatorButton::Delete, canModify && shown && !table.IsEmpty());
  navigator->SetButtonEnabled(TNavigatorButton::Post, editing);
  navigator->SetButtonEnabled(TNavigatorButton::Cancel, editing);
  navigator->SetButtonEnabled(TNavigatorButton::Refresh, active && !table.IsEmpty());
  const bool numbered = active && table.State() != dsInsert && !table.IsEmpty();
  navigator->SetInformation(
      numbered ? TNavigator::InformationText(table.RecNo(), table.RecordCount()) : QString());
}

void TZarnBinding::Act(TNavigatorButton button) {
  TCairnTable& table = FData.Table();
  TEntryListView* list = FWindow.List();
  const int rows = FWindow.FilterModel()->rowCount();
  const int current = list->currentIndex().row();
  const auto select = [&](int row) {
    if (row >= 0 && row < rows) list->setCurrentIndex(FWindow.FilterModel()->index(row, 0));
  };
  try {
    switch (button) {
      case TNavigatorButton::First:
        select(0);
        break;
      case TNavigatorButton::Prior:
        select(current - 1);
        break;
      case TNavigatorButton::Next:
        select(current + 1);
        break;
      case TNavigatorButton::Last:
        select(rows - 1);
        break;
      case TNavigatorButton::Insert:
        FWindow.FilterRow()->clear();
        table.Insert();
        break;
      case TNavigatorButton::Delete:
        table.Delete();
        break;
      case TNavigatorButton::Post:
        table.Post();
        break;
      case TNavigatorButton::Cancel:
        table.Cancel();
        break;
      case TNavigatorButton::Refresh:
        table.Refresh();
        break;
    }
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  UpdateNavigator();
}

bool TZarnBinding::CloseCheck() {
  try {
    EndEdit(nullptr);
  } catch (const std::exception& e) {
    ShowFailure(e);
    return false;
  }
  return true;
}

}  // namespace cairn
