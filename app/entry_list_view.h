// The entry list: a read-only, one-column view of the entry names.
//
// No header, no row numbers (they would read like record numbers) and no
// in-place editor on any key or click. Typed characters drive the
// incremental search of TIncrementalSearch over the names the view shows, in
// place of the view's own keyboard search; Backspace removes one character,
// and Escape, losing the focus and every move the search did not make reset
// it. Whoever changes the filter resets it too (ResetSearch). The Delete key
// asks for the current entry to be deleted (DeleteRequested).
#pragma once

#include <QTableView>

#include "app/incremental_search.h"

namespace cairn {

class TEntryListView : public QTableView, private TNameList {
  Q_OBJECT

 public:
  explicit TEntryListView(QWidget* parent = nullptr);

  void ResetSearch() { FSearch.Reset(); }
  const QString& SearchText() const { return FSearch.Text(); }

 signals:
  void DeleteRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  int NameCount() const override;
  QString NameAt(int row) const override;
  int CurrentRow() const override;
  void MoveToFoundRow(int row);

  TIncrementalSearch FSearch;
  bool FSearchMoving = false;
};

}  // namespace cairn
