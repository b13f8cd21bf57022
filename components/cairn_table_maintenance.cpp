// The table component's definitions of its table, and the operations that
// create, restructure, maintain and inspect the table as a whole.
#include <algorithm>

#include "components/cairn_database.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "components/field_types.h"
#include "engine/cursor/cursor_alter.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/cursor_indexes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/cursor/table_repair.h"
#include "engine/foundation/errors.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"
#include "toolkit/field.h"
#include "toolkit/stream.h"

namespace cairn {

namespace {

// Hands the engine's reports of one operation to the table's handlers for
// as long as it lives; only the handlers assigned are installed, so that
// the engine sends exactly what somebody listens to.
class TReportScope {
 public:
  TReportScope(TComponent& sender, TDataCursor& cursor) : FTable(sender), FCursor(cursor) {}
  ~TReportScope() {
    FCursor.SetProgressCallback(nullptr, nullptr);
    FCursor.SetSteppedProgressCallback(nullptr, nullptr);
    FCursor.SetLogCallback(nullptr, nullptr);
    FCursor.SetDataLostCallback(nullptr, nullptr);
  }
  TReportScope(const TReportScope&) = delete;
  TReportScope& operator=(const TReportScope&) = delete;

  bool Progress(const TProgressEvent& event) {
    FProgress = &event;
    if (event) FCursor.SetProgressCallback(this, &CallProgress);
    return static_cast<bool>(event);
  }
  bool Stepped(const TSteppedProgressEvent& event) {
    FStepped = &event;
    if (event) FCursor.SetSteppedProgressCallback(this, &CallStepped);
    return static_cast<bool>(event);
  }
  bool Log(const TLogEvent& event) {
    FLog = &event;
    if (event) FCursor.SetLogCallback(this, &CallLog);
    return static_cast<bool>(event);
  }
  void DataLost(const TDataLostEvent& event) {
    FDataLost = &event;
    if (event) FCursor.SetDataLostCallback(this, &CallDataLost);
  }

 private:
  static TReportScope& Of(void* data) { return *static_cast<TReportScope*>(data); }
  static bool CallProgress(void* data, uint16_t percent) {
    (*Of(data).FProgress)(Of(data).FTable, percent);
    return true;
  }
  static bool CallStepped(void* data, std::string_view step, uint16_t percent) {
    (*Of(data).FStepped)(Of(data).FTable, std::string(step), percent);
    return true;
  }
  static bool CallLog(void* data, std::string_view message) {
    (*Of(data).FLog)(Of(data).FTable, std::string(message));
    return true;
  }
  // The stop-asking flag is the engine's own; the handler decides only
  // whether the work goes on.
  static bool CallDataLost(void* data, uint8_t cause, std::string_view context, bool& goOn, bool&) {
    (*Of(data).FDataLost)(Of(data).FTable, static_cast<TDataLossCause>(cause), std::string(context),
                          goOn);
    return true;
  }

  TComponent& FTable;
  TDataCursor& FCursor;
  const TProgressEvent* FProgress = nullptr;
  const TSteppedProgressEvent* FStepped = nullptr;
  const TLogEvent* FLog = nullptr;
  const TDataLostEvent* FDataLost = nullptr;
};

TCharSet CharSetOf(std::string_view chars) {
  TCharSet set{};
  for (const char c : chars) set[static_cast<uint8_t>(c)] = true;
  return set;
}

std::vector<std::string> StopWordsOf(std::string_view words) {
  std::vector<std::string> list;
  size_t start = 0;
  while (start < words.size()) {
    const size_t end = std::min(words.find_first_of(" \t\r\n", start), words.size());
    if (end > start) list.emplace_back(words.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

}  // namespace

// --- Definitions.

void TCairnTable::RefreshDefinitions(bool indexes) {
  WithOperationCursor(
      ccOpenOrShared, indexes ? dbfIndexList : dbfFieldList, [&](TDataCursor& cursor) {
        if (FTableFieldDefs.Stale()) {
          FTableFieldDefs.Clear();
          for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
            const TFieldDefinition& field = cursor.GetFieldDefinitionByPos(position);
            if (field.Hidden || DataSetFieldType(field).Type == ftUnknown) continue;
            FTableFieldDefs.FItems.push_back(TCairnFieldDef::FromEngine(field));
          }
          FTableFieldDefs.FStale = false;
        }
        if (!indexes) return;
        FIndexDefs.Clear();
        const auto fieldName = [&](uint16_t number) {
          return cursor.GetFieldDefinitionByNumber(number).FieldName;
        };
        for (int position = 0; position <= cursor.IndexCount(); ++position)
          FIndexDefs.FItems.push_back(
              TCairnIndexDef::FromEngine(cursor.GetIndexDefinition(position), position, fieldName));
        FIndexDefs.FStale = false;
      });
}

TTableDescription TCairnTable::DescribeTable(const TCairnTableProperties& properties, bool alter) {
  if (alter) {
    // The table's own definitions as edited, never the declared fields:
    // a column without a field object is still a column of the table.
    FTableFieldDefs.Update();
    FIndexDefs.Update();
  } else if (FTableFieldDefs.Count() == 0) {
    for (const TField* field : Fields())
      if (field->FieldKind() == fkData)
        FTableFieldDefs.Add(field->FieldNo(), field->FieldName(), field->DataType(), field->Size(),
                            field->Required());
    if (FTableFieldDefs.Count() == 0)
      for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& def = FieldDefs()[i];
        FTableFieldDefs.Add(def.FieldNo(), def.Name(), def.DataType(), def.Size(), def.Required());
      }
  }

  // A new field takes a number above every number the table has used and
  // every number of the definitions, so that it never takes over the
  // stored values of an existing column.
  int highest = 0;
  if (alter)
    WithOperationCursor(ccOpenOrShared, dbfFieldList, [&](TDataCursor& cursor) {
      for (uint16_t position = 1; position <= cursor.PhysicalFieldCount(); ++position) {
        const TFieldDefinition& field = cursor.GetPhysicalFieldDefinitionByPos(position);
        if (!field.IsSystemField()) highest = std::max<int>(highest, field.FieldNum);
      }
    });
  for (int i = 0; i < FTableFieldDefs.Count(); ++i)
    highest = std::max(highest, FTableFieldDefs[i].FieldNo());

  TTableDescription d;
  for (int i = 0; i < FTableFieldDefs.Count(); ++i) {
    TCairnFieldDef& def = FTableFieldDefs[i];
    if (!alter) {
      def.SetFieldNo(i + 1);
    } else if (def.FieldNo() == 0) {
      def.SetFieldNo(++highest);
    }
    d.Fields.push_back(def.ToEngine(static_cast<uint16_t>(def.FieldNo())));
  }

  // One primary index at most, placed first; the others keep their order.
  std::vector<const TCairnIndexDef*> order;
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    const TCairnIndexDef& def = FIndexDefs[i];
    const bool primary = def.Options().Contains(ixPrimary);
    if (primary && !order.empty() && order.front()->Options().Contains(ixPrimary))
      DatabaseError("Only one primary index allowed per table");
    order.insert(primary ? order.begin() : order.end(), &def);
  }
  const bool userPrimary = !order.empty() && order.front()->Options().Contains(ixPrimary);
  const int secondaries = static_cast<int>(order.size()) - (userPrimary ? 1 : 0);
  if (secondaries > kMaxSecondaryIndexes) RaiseTableError(CAIRN_INDEXLIMIT, FTableName);
  int slot = userPrimary ? 0 : 1;
  for (const TCairnIndexDef* def : order)
    d.Indexes[static_cast<size_t>(slot++)] = def->ToEngine(FTableFieldDefs, FTableName);
  d.IndexCount = secondaries;

  TCairnIndexDef text(kFullTextIndexName);
  text.SetFields(properties.TextIndexFields);
  const TIndexDefinition textKeys = text.ToEngine(FTableFieldDefs, FTableName);
  TIndexDefinition& fullText = d.Indexes[kFullTextIndexPos];
  fullText = TIndexDefinition::FullText();
  fullText.KeyFieldCount = textKeys.KeyFieldCount;
  fullText.KeyFields = textKeys.KeyFields;

  d.LocaleID = properties.LocaleID;
  d.UserMajorVersion = properties.UserMajorVersion;
  d.UserMinorVersion = properties.UserMinorVersion;
  d.Encrypted = properties.Encrypted;
  d.Password = properties.Password;
  d.Description = properties.Description;
  d.IndexPageSize = properties.IndexPageSize;
  d.BlobBlockSize = properties.BlobBlockSize;
  d.LastAutoIncID = properties.LastAutoIncValue;
  if (!properties.TextIndexStopWords.empty())
    d.TextIndexParams.StopWords = StopWordsOf(properties.TextIndexStopWords);
  d.TextIndexParams.SpaceChars = CharSetOf(properties.TextIndexSpaceChars);
  d.TextIndexParams.IncludeChars = CharSetOf(properties.TextIndexIncludeChars);
  return d;
}

void TCairnTable::CreateTable(const TCairnTableProperties& properties) {
  CheckInactive();
  TTableDescription description = DescribeTable(properties, false);
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    cairn::CreateTable(cursor, std::move(description), false, false);
  });
  FTableFieldDefs.SetStale();
  FIndexDefs.SetStale();
  FieldDefs().SetUpdated(false);
}

void TCairnTable::AlterTable(const TCairnTableProperties& properties, bool suppressBackups) {
  CheckInactive();
  TTableDescription description = DescribeTable(properties, true);
  TAlterTableOptions options;
  options.SuppressBackups = suppressBackups;
  // Without stop words given, the table keeps its own.
  options.KeepStopWords = properties.TextIndexStopWords.empty();
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    reports.Progress(OnAlterProgress);
    reports.DataLost(OnDataLost);
    cairn::AlterTable(cursor, std::move(description), options);
  });
  FTableFieldDefs.SetStale();
  FIndexDefs.SetStale();
  FieldDefs().SetUpdated(false);
}

// --- Indexes.

void TCairnTable::AddIndex(const std::string& name, const std::string& fields,
                           TIndexOptions options, const std::string& descFields,
                           TIndexCompression compression, bool noKeyStatistics) {
  FTableFieldDefs.Update();
  TCairnIndexDef def(name);
  def.SetFields(fields);
  def.SetDescFields(descFields);
  if (!descFields.empty()) options.Include(ixDescending);
  def.SetOptions(options);
  def.Compression = compression;
  def.NoKeyStatistics = noKeyStatistics;
  TIndexDefinition index = def.ToEngine(FTableFieldDefs, FTableName);
  const bool open = FHandle != nullptr;
  if (open) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  WithOperationCursor(ccOpenOrExclusive, dbfIndexList, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    reports.Progress(OnIndexProgress);
    reports.DataLost(OnDataLost);
    if (options.Contains(ixPrimary)) {
      AddPrimaryIndex(cursor, std::move(index), false);
    } else {
      AddSecondaryIndex(cursor, std::move(index), false);
    }
  });
  FIndexDefs.SetStale();
  if (open) RestoreOrder(false);
}

void TCairnTable::DeleteIndex(const std::string& name) {
  const bool open = FHandle != nullptr;
  if (open) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  WithOperationCursor(ccOpenOrExclusive, dbfIndexList,
                      [&](TDataCursor& cursor) { cairn::DeleteIndex(cursor, name); });
  FIndexDefs.SetStale();
  if (open) RestoreOrder(!FFieldsIndex && SameName(FIndexName, name));
}

void TCairnTable::DeleteAllIndexes() {
  const bool open = FHandle != nullptr;
  if (open) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  WithOperationCursor(ccOpenOrExclusive, dbfIndexList,
                      [&](TDataCursor& cursor) { cairn::DeleteAllIndexes(cursor); });
  FIndexDefs.SetStale();
  if (open) RestoreOrder(true);
}

// --- The table as a whole.

void TCairnTable::EmptyTable() {
  const bool open = FHandle != nullptr;
  if (open) CheckBrowseMode();
  WithOperationCursor(ccOpenOrExclusive, dbfExecuting,
                      [&](TDataCursor& cursor) { cairn::EmptyTable(cursor); });
  if (open) {
    // The buffered rows are gone with the records.
    CursorPosChanged();
    First();
  }
}

void TCairnTable::DeleteTable() {
  WithOperationCursor(ccClosed, dbfExecuting,
                      [&](TDataCursor& cursor) { cairn::DeleteTable(cursor); });
}

void TCairnTable::RenameTable(const std::string& newTableName) {
  std::string renamed;
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    cairn::RenameTable(cursor, newTableName);
    renamed = cursor.TableName();
  });
  SetTableName(renamed);
}

void TCairnTable::CopyTable(const std::string& newDatabaseName, const std::string& newTableName) {
  if (FHandle != nullptr) CheckBrowseMode();
  WithOperationCursor(ccOpenOrShared, dbfExecuting, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    const bool progress = reports.Progress(OnCopyProgress);
    cairn::CopyTable(cursor, newDatabaseName, newTableName, true, progress);
  });
}

void TCairnTable::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups) {
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    const bool progress = reports.Progress(OnOptimizeProgress);
    cairn::OptimizeTable(cursor, optimizeIndexName, suppressBackups, progress);
  });
}

bool TCairnTable::VerifyTable() {
  bool clean = false;
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    const bool progress = reports.Stepped(OnVerifyProgress);
    const bool log = reports.Log(OnVerifyLog);
    clean = cairn::RepairTable(cursor, true, false, progress, log, false, false);
  });
  return clean;
}

bool TCairnTable::RepairTable(bool forceIndexRebuild) {
  bool clean = false;
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    const bool progress = reports.Stepped(OnRepairProgress);
    const bool log = reports.Log(OnRepairLog);
    clean = cairn::RepairTable(cursor, false, false, progress, log, forceIndexRebuild, false);
  });
  return clean;
}

void TCairnTable::UpgradeTable() {
  WithOperationCursor(ccClosed, dbfExecuting, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    reports.Stepped(OnUpgradeProgress);
    cairn::UpgradeTable(cursor, reports.Log(OnUpgradeLog));
  });
}

// --- Import, export and streams.

std::vector<TFieldDefinition> TCairnDBDataSet::TransferFields(TDataCursor& cursor,
                                                              const std::vector<std::string>& names,
                                                              bool keepUnknown) {
  constexpr size_t kMaxTransferFields = 1024;
  const size_t count = names.empty() ? cursor.FieldCount() : names.size();
  if (count > kMaxTransferFields) RaiseTableError(CAIRN_FLDLIMIT, cursor.TableName());
  std::vector<TFieldDefinition> fields;
  fields.reserve(count);
  if (names.empty()) {
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position)
      fields.push_back(cursor.GetFieldDefinitionByPos(position));
    return fields;
  }
  for (const std::string& name : names) {
    if (!keepUnknown) {
      fields.push_back(cursor.GetFieldDefinitionByName(name));
      continue;
    }
    const TFieldDefinitions& table = cursor.FieldDefinitions();
    const auto found = std::find_if(table.begin(), table.end(), [&](const TFieldDefinition& f) {
      return SameText(f.FieldName, name);
    });
    // The column keeps its place and is left unread.
    fields.push_back(found != table.end() ? *found : TFieldDefinition{});
  }
  return fields;
}

void TCairnTable::WithTransferCursor(const std::function<void(TDataCursor&)>& work) {
  WithOperationCursor(ccOpenOrShared, dbfExecuting, work);
}

template <class F>
void TCairnDBDataSet::TransferRecords(bool reread, F&& work) {
  const bool open = FHandle != nullptr;
  if (open) CheckBrowseMode();
  const auto settle = [&] {
    if (!open) return;
    CursorPosChanged();
    if (reread) {
      Resync({});
    } else {
      UpdateCursorPos();
    }
  };
  try {
    WithTransferCursor(work);
  } catch (...) {
    settle();
    throw;
  }
  settle();
}

int32_t TCairnDBDataSet::ImportTable(const std::string& fileToImport, char delimiter,
                                     bool readHeaders,
                                     const std::vector<std::string>& fieldsToImport,
                                     const std::string& dateFormat, const std::string& timeFormat,
                                     char decSeparator) {
  int32_t count = 0;
  TransferRecords(true, [&](TDataCursor& cursor) {
    const std::vector<TFieldDefinition> fields = readHeaders
                                                     ? std::vector<TFieldDefinition>{}
                                                     : TransferFields(cursor, fieldsToImport, true);
    TReportScope reports(*this, cursor);
    const bool progress = reports.Progress(OnImportProgress);
    count = cursor.ImportTable(fileToImport, {delimiter, dateFormat, timeFormat, decSeparator},
                               fields, readHeaders, progress);
  });
  return count;
}

int32_t TCairnDBDataSet::ExportTable(const std::string& exportToFile, char delimiter,
                                     bool writeHeaders,
                                     const std::vector<std::string>& fieldsToExport,
                                     const std::string& dateFormat, const std::string& timeFormat,
                                     char decSeparator) {
  int32_t count = 0;
  TransferRecords(false, [&](TDataCursor& cursor) {
    const std::vector<TFieldDefinition> fields = TransferFields(cursor, fieldsToExport, false);
    TReportScope reports(*this, cursor);
    const bool progress = reports.Progress(OnExportProgress);
    count = cursor.ExportTable(exportToFile, {delimiter, dateFormat, timeFormat, decSeparator},
                               writeHeaders, fields, progress);
  });
  return count;
}

void TCairnDBDataSet::LoadFromStream(TStream& source) {
  std::vector<uint8_t> image(static_cast<size_t>(source.Size()));
  source.SetPosition(0);
  source.ReadBuffer(image.data(), static_cast<int64_t>(image.size()));
  TransferRecords(true, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    cursor.LoadFromStream(image, 0, reports.Progress(OnLoadFromStreamProgress));
  });
}

void TCairnDBDataSet::SaveToStream(TStream& dest) {
  std::vector<uint8_t> image;
  TransferRecords(false, [&](TDataCursor& cursor) {
    TReportScope reports(*this, cursor);
    image = cursor.SaveToStream(0, reports.Progress(OnSaveToStreamProgress));
  });
  dest.SetSize(0);
  dest.SetPosition(0);
  dest.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
}

// --- Information.

TCairnTableInfo TCairnTable::TableInfo() {
  TCairnTableInfo info;
  WithOperationCursor(ccOpenOrShared, dbfExecuting, [&](TDataCursor& cursor) {
    // The password that comes with the header is not passed on.
    std::string password;
    const TDataHeader header = cursor.GetDataHeader(password);
    info.VersionNum = cursor.VersionNum();
    info.LocaleID = header.LocaleID;
    info.UserMajorVersion = header.UserMajorVersion;
    info.UserMinorVersion = header.UserMinorVersion;
    info.Description = header.Description;
    info.LastUpdated = header.LastUpdated;
    info.Encrypted = header.Encrypted;
    info.IndexPageSize = cursor.IndexPageSize();
    info.BlobBlockSize = cursor.BlobBlockSize();
    info.LastAutoIncValue = cursor.LastAutoIncID();
    info.TextIndexFields =
        TCairnIndexDef::FromEngine(
            cursor.GetIndexDefinition(kFullTextIndexPos), kFullTextIndexPos,
            [&](uint16_t number) { return cursor.GetFieldDefinitionByNumber(number).FieldName; })
            ->Fields();
    const TTextIndexParams& text = cursor.GetTextIndexParams();
    for (const std::string& word : text.StopWords)
      info.TextIndexStopWords += (info.TextIndexStopWords.empty() ? "" : " ") + word;
    for (size_t c = 1; c < text.SpaceChars.size(); ++c) {
      if (text.SpaceChars[c]) info.TextIndexSpaceChars += static_cast<char>(c);
      if (text.IncludeChars[c]) info.TextIndexIncludeChars += static_cast<char>(c);
    }
  });
  return info;
}

bool TCairnTable::Exists() {
  if (FHandle != nullptr) return true;
  if (FTableName.empty()) return false;
  const TCairnDatabase* database = DBSession().FindDatabase(DatabaseName());
  return database != nullptr && database->Connected() &&
         database->Handle()->DataTableExists(FTableName, false, false);
}

std::string TCairnTable::FullTableName() {
  const TCairnDatabase* database = DBSession().FindDatabase(DatabaseName());
  std::string directory = database != nullptr ? database->Directory() : DatabaseName();
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) directory += '\\';
  return directory + FTableName;
}

int32_t TCairnTable::PhysicalRecordCount() {
  CheckActive();
  return FHandle->TotalRecordCount();
}

int64_t TCairnTable::TableSize() {
  CheckActive();
  return FHandle->TableSize();
}

// --- Locks of the open table.

void TCairnTable::LockTable() {
  CheckActive();
  FHandle->LockTable();
}

void TCairnTable::UnlockTable() {
  CheckActive();
  FHandle->UnlockTable();
}

bool TCairnTable::RecordIsLocked() {
  CheckActive();
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TCairnTable::TableIsLocked() {
  CheckActive();
  return FHandle->TableIsLocked();
}

bool TCairnTable::LockSemaphore(int32_t value) {
  CheckActive();
  return FHandle->LockSemaphore(value);
}

bool TCairnTable::UnlockSemaphore(int32_t value) {
  CheckActive();
  return FHandle->UnlockSemaphore(value);
}

}  // namespace cairn
