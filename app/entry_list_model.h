// The entry list's model over the entry table: a data link on the table's
// data source that holds the entry names in the table's order, and nothing
// else of the records. Row r is the entry whose record number in that order
// is r + 1, so a row is also the entry's position.
//
// The names are read whole when the dataset opens and again on Reload,
// which whoever changes the table calls after a post, a delete or a
// refresh; reading goes through the dataset in block reads and puts the
// dataset back on the record it was on. Closing the dataset empties the
// list. ActiveRowChanged tells which row the dataset's active record is,
// whenever it may have moved; -1 while the dataset inserts a record or has
// none.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include "toolkit/data_source.h"

namespace cairn {

class TField;

class TEntryListModel : public QAbstractListModel, private TDataLink {
  Q_OBJECT

 public:
  // source: the data source of the table; nameField: the field listed.
  TEntryListModel(TDataSource& source, const std::string& nameField, QObject* parent = nullptr);
  ~TEntryListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Reads the names again.
  void Reload();
  // The row of the dataset's active record; -1 when there is none.
  int ActiveRow() const;

 signals:
  void ActiveRowChanged(int row);

 private:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;

  std::string FNameField;
  QStringList FNames;
  bool FReading = false;
};

}  // namespace cairn
