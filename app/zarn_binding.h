// Binds the main window to the password book's components: the entry list
// to the table through TEntryListModel, the boxes to the fields through
// TFieldBox, the navigator's buttons to the table, and the window's close
// to posting a pending edit. It also opens the book at start, through the
// session's password prompt (the app's dialog), and offers a new, empty
// book when the data directory holds none.
//
// The list and the table always show the same entry: choosing a row moves
// the table there, posting a pending edit first (the rows that follow the
// posted entry are counted again, since its name may have moved it), and a
// move of the table selects its row. When the filter hides the table's
// entry, the first entry it shows becomes current; when it shows none, the
// boxes are blank and read-only. The navigator moves through the rows the
// list shows. Insert clears the filter first, so that the new entry is
// shown once posted.
//
// Failures of the table's steps (a lock held by another process, a changed
// record, a required field, ...) are shown with their message and leave the
// table as the failed step left it: an edit stays open for a retry or a
// cancel. A close whose post fails stays open.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "app/navigator.h"
#include "toolkit/db_session.h"

class QModelIndex;

namespace cairn {

class TEntryListModel;
class TFieldBox;
class TZarnData;
class TfmZarn;

class TZarnBinding : public QObject {
  Q_OBJECT

 public:
  // How the first open ended.
  enum class TOpenResult {
    Opened,
    // The user cancelled the password prompt or declined a new book: the
    // program ends without a message.
    Cancelled,
    // Shown to the user; the program ends with status 1.
    Failed,
  };

  // Both must outlive the binding.
  TZarnBinding(TfmZarn& window, TZarnData& data);
  ~TZarnBinding() override;

  // The first open of the book in the window's data directory: a new book
  // is offered when there is none at all; a directory that holds only files
  // a cut-off change left of it is named and nothing is created.
  TOpenResult OpenBook(const QString& directory);
  // OpenBook as the program starts: a cancel closes the window, which ends
  // the event loop; a failure, already shown, ends the loop with status 1.
  void OpenAtStart(const QString& directory);

  // Locks the open book: posts a pending edit, closes the table (the list
  // and the boxes go blank, the password boxes are masked again), forgets
  // the session's passwords and clears a secret of ours on the clipboard,
  // then opens the table again along the first open's road, which asks for
  // the master password; its end is that of OpenAtStart. When the post
  // fails, the user is told and nothing is locked.
  void Lock();

  TEntryListModel* Model() const { return FModel; }

  // Ends a pending edit of the table as moving to another entry does: posts
  // it when something was typed, else cancels it. A failure passes on and
  // leaves the edit open.
  void EndPendingEdit() { EndEdit(nullptr); }

 private:
  void Act(TNavigatorButton button);
  void MoveToListRow(const QModelIndex& current);
  // Ends a pending edit of the table: posts it when something was typed,
  // else cancels it. The rows before *row are unchanged by the post; *row
  // is the row of the entry that was there before.
  void EndEdit(int* row);
  void SelectActiveRow();
  void UpdateAvailability();
  void UpdateNavigator();
  bool CloseCheck();
  void ShowFailure(const std::exception& e);
  bool PromptPassword(IDBSession& session);
  TOpenResult CreateBook(const QString& directory);
  TOpenResult OpenTable();
  void FollowOpen(TOpenResult result);

  TfmZarn& FWindow;
  TZarnData& FData;
  TEntryListModel* FModel;
  std::vector<TFieldBox*> FBoxes;
  TPasswordDialogHook::TScope FPrompt;
  bool FPromptCancelled = false;
  bool FPostKeepsTheList = false;
  bool FSyncing = false;
};

}  // namespace cairn
