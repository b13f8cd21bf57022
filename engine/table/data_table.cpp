// The open table: construction, names and use counts, the password search,
// and the pass-throughs to the headers and definitions of its files.
#include "engine/table/data_table.h"

#include <stdexcept>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"
#include "engine/table/closed_table_header.h"
#include "engine/table/data_table_step.h"
#include "platform/text.h"

namespace cairn {

TDataTable::TDataTable(TDataDirectory& owner, std::string_view tableName,
                       std::string_view errorTableName)
    : FDataDirectory(owner),
      FName(tableName),
      FErrorTableName(errorTableName),
      FDataFile(*this, owner.DataEngine()),
      FIndexFile(*this, FDataFile, owner.DataEngine()),
      FBlobFile(*this, FDataFile, owner.DataEngine()) {
  FTableName = ProperTableName();
}

TDataTable::~TDataTable() {
  // A destructor cannot report: what cannot be given back or written here
  // goes with the process's descriptors.
  try {
    if (FIsOpen) {
      RollbackTransaction();
      FUseCount = 0;
      CloseTable(true, true);
    }
  } catch (const std::exception&) {
  }
  CloseFiles();
}

std::unique_ptr<TDirectoryTable> TDataTable::Make(TDataDirectory& owner, std::string_view tableName,
                                                  std::string_view errorTableName) {
  return std::make_unique<TDataTable>(owner, tableName, errorTableName);
}

void InstallDataTables() {
  SetDataTableFactory(&TDataTable::Make);
}

TDataTable& AsDataTable(TDirectoryTable& table) {
  auto* dataTable = dynamic_cast<TDataTable*>(&table);
  if (dataTable == nullptr) throw std::logic_error("the directory's tables are not open tables");
  return *dataTable;
}

TDataSession& TDataTable::DataSession() const {
  return FDataDirectory.DataSession();
}
TDataEngine& TDataTable::DataEngine() const {
  return FDataDirectory.DataEngine();
}

// ---- Names and use counts ----

std::string TDataTable::ProperTableName() const {
  return FErrorTableName.empty() ? FName : FErrorTableName;
}

void TDataTable::SetTableName(std::string_view newName) {
  FName = newName;
  FTableName = ProperTableName();
}

void TDataTable::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TDataTable::DecClientUseCount() {
  if (FClientUseCount > 0) --FClientUseCount;
}

const TDataTableLocks* TDataTable::DataTableLocks() const {
  return FLocks ? FLocks->DataTableLocks() : nullptr;
}

bool TDataTable::ForceBufferFlush() const {
  return DataSession().FForceBufferFlush;
}

// ---- Password ----

void TDataTable::VerifyDigest(const TMD5Digest& storedDigest) {
  FindSessionPassword(DataSession(), storedDigest, FDataPassword, ProperTableName());
}

// ---- Headers and definitions ----

THeaderImage TDataTable::GetIndexHeader() const {
  return FIndexFile.Header();
}

int32_t TDataTable::LastIndexUpdateStamp() const {
  return FIndexFile.LastUpdateStamp();
}

void TDataTable::ReadHeaders() {
  FDataFile.ReadHeader();
  FIndexFile.ReadHeader();
  FIndexFile.ReadIndexDefinitions();
  if (BlobFieldCount() > 0) FBlobFile.ReadHeader();
  FTextIndexParams.reset();
  BuildTrees();
  ++FIndexGeneration;
}

void TDataTable::CheckHeaders() {
  FDataFile.CheckHeader();
  FIndexFile.CheckHeader(FieldDefinitions());
  if (BlobFieldCount() > 0) FBlobFile.CheckHeader();
}

void TDataTable::RepairHeaders(const TLogFunction& log, bool verifyOnly, bool& dataValid,
                               bool& indexValid, bool& blobValid) {
  dataValid = FDataFile.RepairHeader(log, verifyOnly);
  TCallback<pLogCallback> indexLog;
  if (log) {
    indexLog.ClientData = const_cast<TLogFunction*>(&log);
    indexLog.Function = [](void* clientData, std::string_view message) {
      (*static_cast<const TLogFunction*>(clientData))(std::string(message));
      return true;
    };
  }
  indexValid = FIndexFile.RepairHeader(FieldDefinitions(), indexLog, verifyOnly);
  blobValid = BlobFieldCount() == 0 || FBlobFile.RepairHeader(log, verifyOnly);
  if (!verifyOnly) BuildTrees();
}

void TDataTable::UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                                  uint16_t newUserMinorVersion, bool newEncrypted,
                                  std::string_view newPassword, std::string_view newDescription,
                                  int32_t newIndexPageSize, int32_t newBlobBlockSize,
                                  int32_t newLastAutoIncID) {
  TMD5Digest digest;
  if (newEncrypted) {
    TDataPassword password;
    password.Initialize(newPassword);
    digest = password.EncipheredDigest();
  }
  FDataFile.UpdateHeader(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted,
                         digest, newDescription, newIndexPageSize, newBlobBlockSize,
                         newLastAutoIncID);
}

const TFieldDefinition* TDataTable::GetFieldDefinitionByPos(uint16_t fieldIndex) {
  return FDataFile.GetFieldDefinitionByPos(fieldIndex);
}

const TFieldDefinition* TDataTable::GetFieldDefinitionByNumber(uint16_t fieldNum) {
  return FDataFile.GetFieldDefinitionByNumber(fieldNum);
}

const TFieldDefinition* TDataTable::GetFieldDefinitionByName(std::string_view name) {
  return FDataFile.GetFieldDefinitionByName(name);
}

void TDataTable::UpdateFieldDefinitionByPos(uint16_t fieldIndex,
                                            const TFieldDefinition& definition) {
  FDataFile.UpdateFieldDefinitionByPos(fieldIndex, definition);
  // Key layouts find their fields by number.
  BuildTrees();
}

// ---- Indexes ----

int TDataTable::IndexCount() const {
  return FIndexFile.IndexCount();
}

bool TDataTable::AutoPrimaryIndex() const {
  return FIndexFile.AutoPrimaryIndex();
}

const TIndexDefinition& TDataTable::GetIndexDefinition(int indexPos) const {
  return FIndexFile.GetIndexDefinition(indexPos);
}

int TDataTable::FindIndex(std::string_view name) const {
  for (int pos = 0; pos <= IndexCount(); ++pos)
    if (SameName(GetIndexDefinition(pos).IndexName, name)) return pos;
  return -1;
}

TIndexTree& TDataTable::Tree(int indexPos) {
  if (indexPos < 0 || indexPos >= kIndexPositions || !FTrees[indexPos]) {
    TErrorItems items;
    items.TableName = ProperTableName();
    items.IndexName = std::to_string(indexPos);
    RaiseError(CAIRN_INVALIDINDEXNAME, items);
  }
  return *FTrees[indexPos];
}

const TKeyLayout& TDataTable::KeyLayout(int indexPos) const {
  return const_cast<TDataTable*>(this)->Tree(indexPos).Layout();
}

void TDataTable::BuildTrees() {
  const int32_t locale = LocaleID();
  const TLocaleCharMap& map = DataEngine().GetLocaleCharMap(locale);
  for (auto& tree : FTrees) tree.reset();
  for (int pos = 0; pos <= IndexCount(); ++pos)
    FTrees[pos] = std::make_unique<TIndexTree>(FIndexFile, pos, FieldDefinitions(), locale, map);
  FTrees[kFullTextIndexPos] =
      std::make_unique<TIndexTree>(FIndexFile, kFullTextIndexPos, FieldDefinitions(), locale, map);
}

int32_t TDataTable::GetRootPageNumber(int indexPos) const {
  return FIndexFile.GetRootPageNumber(indexPos);
}

int32_t TDataTable::NextFreePageNumber() const {
  return FIndexFile.GetNextFreePageNumber();
}

int32_t TDataTable::NextFreeBlockNumber() const {
  return FBlobFile.GetNextFreeBlockNumber();
}

void TDataTable::SetIndexDefinition(int indexPos, const TIndexDefinition& definition) {
  FIndexFile.SetIndexDefinition(indexPos, definition);
  BuildTrees();
  ++FIndexGeneration;
}

void TDataTable::UpdateIndexDefinition(int indexPos, const TIndexDefinition& definition) {
  FIndexFile.UpdateIndexDefinition(indexPos, definition);
  BuildTrees();
  ++FIndexGeneration;
}

void TDataTable::AddPrimaryIndex(const TIndexDefinition& definition) {
  FIndexFile.AddPrimaryIndex(definition, FieldDefinitions());
  BuildTrees();
  ++FIndexGeneration;
}

void TDataTable::AddSecondaryIndex(const TIndexDefinition& definition) {
  FIndexFile.AddSecondaryIndex(definition, FieldDefinitions());
  BuildTrees();
  ++FIndexGeneration;
}

void TDataTable::DeleteIndex(int indexPos, bool adjustIndexDefinitions) {
  Tree(indexPos).FreePages();
  FIndexFile.DeleteIndex(indexPos, adjustIndexDefinitions);
  BuildTrees();
  ++FIndexGeneration;
}

const TTextIndexParams& TDataTable::TextIndexParams() {
  if (!FTextIndexParams)
    FTextIndexParams = ReadStep([&] { return ReadTextIndexParams(FIndexFile); });
  return *FTextIndexParams;
}

void TDataTable::SetTextIndexParams(const TTextIndexParams& params) {
  WriteTextIndexParams(FIndexFile, params);
  FTextIndexParams = params;
}

// ---- Statistics ----

namespace {

TFileStatistics FileStatistics(const TBufferedFile& file) {
  TFileStatistics s;
  s.CacheHits = file.CacheHits();
  s.CacheMisses = file.CacheMisses();
  s.Reads = file.Reads();
  s.TotalReads = file.TotalReads();
  s.Writes = file.Writes();
  s.UnitsUsed = file.IOBlocksUsed();
  s.FileSize = file.FileSize();
  s.CachedUnits = file.CachedBuffers();
  s.ReadAheadLimit = file.ReadAheadBuffers();
  return s;
}

}  // namespace

TTableStatistics TDataTable::Statistics() const {
  TTableStatistics s;
  if (!FIsOpen) return s;
  s.Data = FileStatistics(FDataFile);
  s.Index = FileStatistics(FIndexFile);
  if (BlobFieldCount() > 0) s.Blob = FileStatistics(FBlobFile);
  return s;
}

}  // namespace cairn
