#include "app/entry_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace cairn {

namespace {

// Text typed for the search: printable, and not a shortcut.
bool IsSearchText(const QKeyEvent* event) {
  if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
    return false;
  }
  const QString text = event->text();
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (!c.isPrint()) return false;
  }
  return true;
}

}  // namespace

TEntryListView::TEntryListView(QWidget* parent) : QTableView(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  horizontalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
}

int TEntryListView::NameCount() const {
  return model() != nullptr ? model()->rowCount() : 0;
}

QString TEntryListView::NameAt(int row) const {
  return model()->data(model()->index(row, 0), Qt::DisplayRole).toString();
}

int TEntryListView::CurrentRow() const {
  return currentIndex().row();
}

void TEntryListView::MoveToFoundRow(int row) {
  if (row < 0 || row == CurrentRow()) return;
  FSearchMoving = true;
  setCurrentIndex(model()->index(row, 0));
  FSearchMoving = false;
}

void TEntryListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
    MoveToFoundRow(FSearch.Backspace(*this));
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    emit DeleteRequested();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    FSearch.Reset();
    event->ignore();
    return;
  }
  if (IsSearchText(event)) {
    MoveToFoundRow(FSearch.Type(*this, event->text()));
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TEntryListView::keyboardSearch(const QString&) {
  // Typed text is handled in keyPressEvent; the view's own search, with its
  // time-out and its skipping of the current row, never runs.
}

void TEntryListView::focusOutEvent(QFocusEvent* event) {
  FSearch.Reset();
  QTableView::focusOutEvent(event);
}

void TEntryListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (!FSearchMoving) FSearch.Reset();
  QTableView::currentChanged(current, previous);
}

}  // namespace cairn
