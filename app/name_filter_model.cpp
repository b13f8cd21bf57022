#include "app/name_filter_model.h"

namespace cairn {

TNameFilterModel::TNameFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void TNameFilterModel::SetFilterText(const QString& text) {
  if (text == FPattern.Text()) return;
  FPattern = TFilterPattern(text);
  invalidateFilter();
}

bool TNameFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (FPattern.IsEmpty()) return true;
  const QModelIndex name = sourceModel()->index(sourceRow, 0, sourceParent);
  return FPattern.Matches(sourceModel()->data(name, Qt::DisplayRole).toString());
}

}  // namespace cairn
