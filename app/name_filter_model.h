// The entry list's filter: shows the rows of its source whose name (column
// 0) the filter text matches by TFilterPattern's rules, and all of them
// while the text is empty. It only hides rows; the source is never changed.
#pragma once

#include <QSortFilterProxyModel>

#include "app/filter_pattern.h"

namespace cairn {

class TNameFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TNameFilterModel(QObject* parent = nullptr);

  void SetFilterText(const QString& text);
  const QString& FilterText() const { return FPattern.Text(); }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  TFilterPattern FPattern;
};

}  // namespace cairn
