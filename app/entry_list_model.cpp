#include "app/entry_list_model.h"

#include "toolkit/dataset.h"

namespace cairn {

namespace {

// Rows read per block: the dataset's ring holds as many.
constexpr int kReadBlock = 256;

}  // namespace

TEntryListModel::TEntryListModel(TDataSource& source, const std::string& nameField, QObject* parent)
    : QAbstractListModel(parent), FNameField(nameField) {
  SetDataSource(&source);
}

TEntryListModel::~TEntryListModel() {
  // Whoever listens may be going too: nothing is told any more.
  blockSignals(true);
  SetDataSource(nullptr);
}

int TEntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FNames.size());
}

QVariant TEntryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FNames.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return FNames[index.row()];
  return {};
}

int TEntryListModel::ActiveRow() const {
  if (!Active() || DataSet()->State() == dsInsert || DataSet()->IsEmpty()) return -1;
  return DataSet()->RecNo() - 1;
}

void TEntryListModel::Reload() {
  QStringList names;
  TDataSet* dataSet = Active() ? DataSet() : nullptr;
  if (dataSet != nullptr && !dataSet->IsEmpty()) {
    FReading = true;
    const TBookmark place = dataSet->Bookmark();
    dataSet->DisableControls();
    try {
      TField* name = dataSet->FieldByName(FNameField);
      dataSet->SetBlockReadSize(kReadBlock);
      names.reserve(dataSet->RecordCount());
      for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
        names.push_back(QString::fromStdString(name->AsString()));
      dataSet->SetBlockReadSize(0);
      dataSet->GotoBookmark(place);
    } catch (...) {
      dataSet->SetBlockReadSize(0);
      dataSet->EnableControls();
      FReading = false;
      throw;
    }
    dataSet->EnableControls();
    FReading = false;
  }
  beginResetModel();
  FNames = std::move(names);
  endResetModel();
  emit ActiveRowChanged(ActiveRow());
}

void TEntryListModel::ActiveChanged() {
  Reload();
}

void TEntryListModel::RecordChanged(TField* field) {
  if (field != nullptr || FReading) return;
  emit ActiveRowChanged(ActiveRow());
}

}  // namespace cairn
