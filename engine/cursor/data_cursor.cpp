// The cursor's life cycle, its field lists and field access, the table's
// properties seen through it, callbacks, guards, and change detection with
// the read lock of its operations.
#include "engine/cursor/data_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/directory.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/closed_table_header.h"
#include "platform/text.h"

namespace cairn {

TDataCursor& TDataCursor::Create(TDataDirectory& owner) {
  auto cursor = std::unique_ptr<TDataCursor>(new TDataCursor(owner));
  TDataCursor& result = *cursor;
  owner.AddDataCursor(std::move(cursor));
  return result;
}

TDataCursor::TDataCursor(TDataDirectory& owner) : FDataDirectory(owner) {}

TDataCursor::~TDataCursor() {
  FDataDirectory.RemoveDataCursor(this);
  try {
    Reset();
  } catch (const std::exception&) {
    // Freeing goes on: the directory takes the table back when it goes.
  }
}

void TDataCursor::Free() {
  delete this;
}

TDataSession& TDataCursor::DataSession() const {
  return FDataDirectory.DataSession();
}

void TDataCursor::Reset() {
  CloseCursor(true);
  FBlobs.Clear(true);
}

// ---- Names ----

void TDataCursor::SetTableName(std::string_view name) {
  CheckNotOpen();
  const std::string& extension = FDataDirectory.DataEngine().FDataExtension;
  std::string value(name);
  if (value.size() >= extension.size() &&
      SameText(std::string_view(value).substr(value.size() - extension.size()), extension))
    value.resize(value.size() - extension.size());
  TruncateUtf8(value, kMaxDataNameLength);
  FTableName = std::move(value);
  FBlobs.SetErrorName(ProperTableName());
}

void TDataCursor::SetErrorTableName(std::string_view name) {
  CheckNotOpen();
  std::string value(name);
  TruncateUtf8(value, kMaxDataNameLength);
  FErrorTableName = std::move(value);
  FBlobs.SetErrorName(ProperTableName());
}

std::string TDataCursor::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TDataCursor::ErrorDatabaseName() const {
  return FDataDirectory.ProperDataDirectoryName();
}

void TDataCursor::RaiseCursorError(uint16_t code, std::string_view field,
                                   std::string_view index) const {
  TErrorItems items;
  items.DatabaseName = ErrorDatabaseName();
  items.TableName = ProperTableName();
  items.FieldName = std::string(field);
  items.IndexName = std::string(index);
  RaiseError(code, items);
}

// ---- Guards ----

void TDataCursor::CheckNotOpen() const {
  if (FIsOpen) RaiseCursorError(CAIRN_TABLEOPEN);
}

void TDataCursor::CheckNotReadOnly() const {
  if (FReadOnly) RaiseCursorError(CAIRN_OSEACCES);
}

void TDataCursor::CheckExclusive() const {
  if (!FExclusive) RaiseCursorError(CAIRN_NEEDEXCLACCESS);
}

void TDataCursor::CheckTransaction() {
  if (FResultSet && !FSourceTable) return;
  FDataDirectory.CheckTransaction();
}

void TDataCursor::CheckError(uint16_t errorCode, std::string_view errorMessage) const {
  if (errorCode == 0) return;
  TErrorItems items;
  items.DatabaseName = ErrorDatabaseName();
  items.TableName = ProperTableName();
  items.Message = std::string(errorMessage);
  RaiseError(errorCode, items);
}

// ---- Opening and closing ----

void TDataCursor::OpenCursor(bool initializeOnly) {
  if (FIsOpen) return;
  FFieldDefinitions.clear();
  FIndexPos = kNoIndexChosen;
  FIndexName.clear();
  try {
    if (!initializeOnly) {
      FDataTable = &AsDataTable(FDataDirectory.OpenDataTable(
          FTableName, FErrorTableName, FExclusive, FTemporary, FResultSet, FSourceTable,
          FSystemOpen, !(FRepairing || FAlteringStructure)));
    }
    FIsOpen = true;
    TDataTable& t = *FDataTable;
    FExclusive = t.Exclusive();
    FMarkedReadOnly = t.MarkedReadOnly();
    FReadOnly = t.ReadOnly() || t.MarkedReadOnly();
    FLocaleID = t.LocaleID();
    const TLocaleCharMap& charMap = FDataDirectory.DataEngine().GetLocaleCharMap(FLocaleID);
    FKeyFill = std::make_unique<TKeyFill>(CollationRank(charMap));
    FFieldLimits = TFieldLimits(t.FieldDefinitions(), FLocaleID, charMap);
    SynchLastUpdateStamps();
    BuildFieldList();
    AllocateBuffers();
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = t.RecordCount();
    FRangeInEffect = false;
    FBOF = FEOF = false;
    if (t.MissingIndex()) {
      t.RebuildIndexes();
      SynchLastUpdateStamps();
      FEndSequenceNumber = t.RecordCount();
    }
    if (FRepairing) return;
    Reading([&] {
      SelectIndex(FSourceTable ? kPhysicalOrder : 0);
      RefreshRangeAndFilters();
      SetToBegin();
    });
  } catch (...) {
    CloseCursor(true);
    throw;
  }
}

void TDataCursor::CloseCursor(bool freeIfTemporary) {
  if (!FIsOpen && FDataTable == nullptr) return;
  // An edit left open gives its lock back; the table takes every lock back
  // when its last user goes anyway.
  try {
    ReleaseEditLock();
  } catch (const std::exception&) {
    FEditLock = 0;
  }
  FreeCachedUpdatesCopy();
  FCacheOrigins.clear();
  FCachedUpdates = false;
  FBlobs.Clear(true);
  FRangeInEffect = false;
  FBeginKey.clear();
  FEndKey.clear();
  FCurrentRecord.clear();
  FScratchRecord.clear();
  FBlobRecord.clear();
  FFilterRecord.clear();
  FLastRecord.clear();
  FChangeRecord.clear();
  FFieldLimits = {};
  FAt = {};
  FScratchAt = {};
  ForgetPhysicalBitmap();
  FFilters.clear();
  FFiltersInEffect = false;
  FFilterBitmap.SetBitCount(0);
  FRangeBitmap.SetBitCount(0);
  FFilterKeys.Clear(0);
  FFilterRecordCount = 0;
  FCurRecordNumber = FSequenceNumber = 0;
  FBeginSequenceNumber = FEndSequenceNumber = 0;
  FBOF = FEOF = false;
  TDataTable* table = FDataTable;
  FDataTable = nullptr;
  const bool wasOpen = FIsOpen;
  FIsOpen = false;
  FLocaleID = 0;
  FKeyFill.reset();
  FFieldDefinitions.clear();
  FRecordSize = 0;
  FCalculator = nullptr;
  FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
  FIndexPos = kNoIndexChosen;
  FIndexName.clear();
  FSteppedProgressCallback = {};
  FLogCallback = {};
  FProgressCallback = {};
  FDataLostCallback = {};
  FCacheErrorCallback = {};
  // A table attached by the caller for an open that failed before it was
  // marked open is the caller's to release.
  if (table != nullptr && wasOpen)
    FDataDirectory.CloseDataTable(*table, freeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
}

void TDataCursor::BuildFieldList() {
  TDataTable& t = *FDataTable;
  FHasValidityChecks = FHasDefaultValues = FHasAutoIncFields = FHasExpressionFields = false;
  FFieldDefinitions = t.FieldDefinitions();
  const std::string origin =
      FDataDirectory.InMemory() ? FDataDirectory.Name() : FDataDirectory.ProperDataDirectoryName();
  for (TFieldDefinition& f : FFieldDefinitions) {
    if (f.DataType == dtInteger && f.SubType == stAutoInc) FHasAutoIncFields = true;
    if (f.Required || !f.Minimum.empty() || !f.Maximum.empty()) FHasValidityChecks = true;
    if (!f.Default.empty()) FHasDefaultValues = true;
    f.FieldOrigin = FTableName + "." + f.FieldName;
    f.OriginFieldNum = f.FieldNum;
    f.FieldDatabaseOrigin = origin;
  }
  FRecordSize = t.RecordLength();
  FCalculator = nullptr;
}

void TDataCursor::AllocateBuffers() {
  for (auto* buffer : {&FCurrentRecord, &FScratchRecord, &FBlobRecord, &FLastRecord, &FChangeRecord,
                       &FFilterRecord})
    buffer->assign(FRecordSize, 0);
}

// ---- Field mapping ----

void TDataCursor::PlaceComputedFields() {
  FRecordSize = FDataTable->RecordLength();
  FHasExpressionFields = false;
  for (TFieldDefinition& f : FFieldDefinitions) {
    if (!f.ExpressionField) continue;
    f.Offset = static_cast<uint16_t>(FRecordSize);
    FRecordSize += f.DataSize + 1u;
    FHasExpressionFields = true;
  }
}

void TDataCursor::SetFieldMapping(const TFieldDefinitions& fields, TFieldCalculator* calculator) {
  TTableDefinitionRules rules;
  rules.AllowExpressionFields = true;
  rules.AssignOffsets = false;
  rules.LocaleID = FLocaleID;
  TFieldDefinitions checked = fields;
  ApplyFieldDefinitionRules(rules, checked, ProperTableName());
  const bool computed = std::any_of(checked.begin(), checked.end(),
                                    [](const TFieldDefinition& f) { return f.ExpressionField; });
  if (computed && calculator == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE);
  FFieldDefinitions = std::move(checked);
  FCalculator = calculator;
  PlaceComputedFields();
  AllocateBuffers();
  if (FIsOpen) {
    Reading([&] { RefreshCurrentRecord(); });
  }
}

void TDataCursor::SetDefaultFieldMapping() {
  PlaceComputedFields();
  AllocateBuffers();
}

// ---- Field definitions ----

const TFieldDefinition& TDataCursor::FieldOrRaise(const TFieldDefinition* field,
                                                  std::string_view name) const {
  if (field == nullptr) {
    TErrorItems items;
    items.DatabaseName = ErrorDatabaseName();
    items.TableName = ProperTableName();
    items.FieldName = std::string(name);
    RaiseError(CAIRN_OUTOFRANGE, items);
  }
  return *field;
}

const TFieldDefinition& TDataCursor::GetFieldDefinitionByPos(uint16_t fieldIndex) const {
  const TFieldDefinition* f = fieldIndex >= 1 && fieldIndex <= FFieldDefinitions.size()
                                  ? &FFieldDefinitions[fieldIndex - 1u]
                                  : nullptr;
  return FieldOrRaise(f, std::to_string(fieldIndex));
}

const TFieldDefinition& TDataCursor::GetFieldDefinitionByNumber(uint16_t fieldNum) const {
  const auto it = std::find_if(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                               [&](const TFieldDefinition& f) { return f.FieldNum == fieldNum; });
  return FieldOrRaise(it == FFieldDefinitions.end() ? nullptr : &*it, std::to_string(fieldNum));
}

const TFieldDefinition& TDataCursor::GetFieldDefinition(uint16_t fieldNum) const {
  return FAlteringStructure ? GetFieldDefinitionByNumber(fieldNum)
                            : GetFieldDefinitionByPos(fieldNum);
}

const TFieldDefinition& TDataCursor::GetFieldDefinitionByName(std::string_view name) const {
  const auto it =
      std::find_if(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                   [&](const TFieldDefinition& f) { return SameName(f.FieldName, name); });
  return FieldOrRaise(it == FFieldDefinitions.end() ? nullptr : &*it, name);
}

bool TDataCursor::FieldExists(std::string_view name) const {
  return std::any_of(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                     [&](const TFieldDefinition& f) { return SameName(f.FieldName, name); });
}

const TFieldDefinition& TDataCursor::GetPhysicalFieldDefinitionByPos(uint16_t fieldIndex) const {
  return FieldOrRaise(FDataTable->GetFieldDefinitionByPos(fieldIndex), std::to_string(fieldIndex));
}

const TFieldDefinition& TDataCursor::GetPhysicalFieldDefinitionByNumber(uint16_t fieldNum) const {
  return FieldOrRaise(FDataTable->GetFieldDefinitionByNumber(fieldNum), std::to_string(fieldNum));
}

const TFieldDefinition& TDataCursor::GetPhysicalFieldDefinition(uint16_t fieldNum) const {
  return FAlteringStructure ? GetPhysicalFieldDefinitionByNumber(fieldNum)
                            : GetPhysicalFieldDefinitionByPos(fieldNum);
}

const TFieldDefinition& TDataCursor::GetPhysicalFieldDefinitionByName(std::string_view name) const {
  return FieldOrRaise(FDataTable->GetFieldDefinitionByName(name), name);
}

uint16_t TDataCursor::GetPhysicalFieldNumber(std::string_view name) const {
  return FDataTable->GetFieldNumber(name);
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view name) const {
  const TFieldDefinition& logical = GetFieldDefinitionByName(name);
  if (logical.OriginFieldNum == 0) return nullptr;
  return FDataTable->GetFieldDefinitionByNumber(logical.OriginFieldNum);
}

void TDataCursor::UpdateFieldDefinitionByPos(uint16_t fieldIndex,
                                             const TFieldDefinition& definition) {
  GetFieldDefinitionByPos(fieldIndex);
  FFieldDefinitions[fieldIndex - 1u] = definition;
}

void TDataCursor::UpdatePhysicalFieldDefinitionByPos(uint16_t fieldIndex,
                                                     const TFieldDefinition& definition) {
  GetPhysicalFieldDefinitionByPos(fieldIndex);
  FDataTable->UpdateFieldDefinitionByPos(fieldIndex, definition);
}

const TIndexDefinition& TDataCursor::GetIndexDefinition(int indexPos) const {
  return FDataTable->GetIndexDefinition(indexPos);
}

// ---- Field access ----

bool TDataCursor::GetField(uint16_t fieldNum, const uint8_t* record, uint8_t* value) const {
  return GetFieldValue(GetFieldDefinition(fieldNum), record, value);
}

void TDataCursor::PutField(uint16_t fieldNum, uint8_t* record, const uint8_t* value,
                           bool writeToExpressions, bool blobEmpty) {
  const TFieldDefinition& field = GetFieldDefinition(fieldNum);
  PutFieldValue(field, record, value, blobEmpty, writeToExpressions);
  if (!field.ExpressionField) CalculateFields(record);
}

bool TDataCursor::GetPhysicalField(uint16_t fieldNum, const uint8_t* record, uint8_t* value) const {
  return GetFieldValue(GetPhysicalFieldDefinition(fieldNum), record, value);
}

void TDataCursor::PutPhysicalField(uint16_t fieldNum, uint8_t* record, const uint8_t* value,
                                   bool blobEmpty) {
  PutFieldValue(GetPhysicalFieldDefinition(fieldNum), record, value, blobEmpty);
}

bool TDataCursor::ReadFieldValue(const TFieldDefinition& field, const uint8_t* record,
                                 std::vector<uint8_t>& value) {
  if (field.DataType != dtBlob) {
    value.resize(field.DataSize);
    return GetFieldValue(field, record, value.data());
  }
  // The blob is opened on a copy of the record's reference, so that the
  // caller's buffer keeps what it held.
  FBlobRecord.assign(record, record + FRecordSize);
  uint32_t size = 0;
  OpenBlob(field.FieldNum, FBlobRecord.data(), kBlobReadOnly, false, true, size);
  const int32_t handle = GetBlobBlockNumber(field, FBlobRecord.data());
  const TBlobBuffer& blob = FBlobs.Get(handle, field.FieldNum);
  value.assign(blob.FBuffer.begin(), blob.FBuffer.end());
  FreeBlob(field.FieldNum, FBlobRecord.data(), false);
  if (field.SubType == stMemo || field.SubType == stFmtMemo) value.push_back(0);
  return size > 0;
}

void TDataCursor::CalculateFields(uint8_t* record) {
  if (!FHasExpressionFields || FCalculatingFields || FCalculator == nullptr) return;
  FCalculatingFields = true;
  try {
    for (const TFieldDefinition& f : FFieldDefinitions) {
      if (!f.ExpressionField) continue;
      FCalculatedValue.assign(f.DataSize, 0);
      const bool present = FCalculator->Calculate(*this, f, record, FCalculatedValue.data());
      PutFieldValue(f, record, present ? FCalculatedValue.data() : nullptr, false, true);
    }
  } catch (...) {
    FCalculatingFields = false;
    throw;
  }
  FCalculatingFields = false;
}

void TDataCursor::ClearRecord(uint8_t* record) const {
  std::memset(record, 0, FRecordSize);
}

void TDataCursor::InitRecord(uint8_t* record) const {
  ClearRecord(record);
  cairn::InitRecord(record, FDataTable->RecordLength(), FDataTable->FieldDefinitions());
}

TMD5Digest TDataCursor::CalcRecordHash(const uint8_t* record) const {
  return cairn::CalcRecordHash(record, FDataTable->RecordLength(), FDataTable->FieldDefinitions(),
                               FDataTable->BlobFieldCount() > 0 || FResultSet);
}

// ---- Table properties ----

TDataHeader TDataCursor::ClosedHeader(std::string& password) {
  return ReadClosedDataHeader(FDataDirectory, FTableName, password);
}

TDataHeader TDataCursor::GetDataHeader(std::string& password) {
  if (!FIsOpen) return ClosedHeader(password);
  password = FDataTable->Encrypted() ? FDataTable->GetPassword() : std::string();
  return FDataTable->GetDataHeader();
}

int32_t TDataCursor::LocaleID() {
  std::string password;
  return FIsOpen ? FDataTable->LocaleID() : ClosedHeader(password).LocaleID;
}

uint16_t TDataCursor::UserMajorVersion() {
  std::string password;
  return FIsOpen ? FDataTable->UserMajorVersion() : ClosedHeader(password).UserMajorVersion;
}

uint16_t TDataCursor::UserMinorVersion() {
  std::string password;
  return FIsOpen ? FDataTable->UserMinorVersion() : ClosedHeader(password).UserMinorVersion;
}

int32_t TDataCursor::IndexPageSize() {
  std::string password;
  return FIsOpen ? FDataTable->IndexPageSize() : ClosedHeader(password).IndexPageSize;
}

int32_t TDataCursor::BlobBlockSize() {
  std::string password;
  return FIsOpen ? FDataTable->BlobBlockSize() : ClosedHeader(password).BlobBlockSize;
}

int32_t TDataCursor::LastAutoIncID() {
  std::string password;
  return FIsOpen ? FDataTable->LastAutoIncID() : ClosedHeader(password).LastAutoIncID;
}

std::string TDataCursor::VersionNum() {
  std::string password;
  const int version = FIsOpen ? FDataTable->VersionNum() : ClosedHeader(password).VersionNum;
  return TDataEngine::VersionToStr(static_cast<uint8_t>(version));
}

int32_t TDataCursor::PhysicalRecordsUsed() const {
  return FDataTable->RecordSlotsUsed();
}

int32_t TDataCursor::PhysicalPagesUsed() const {
  return FDataTable->Statistics().Index.UnitsUsed;
}

int32_t TDataCursor::PhysicalBlocksUsed() const {
  return FDataTable->Statistics().Blob.UnitsUsed;
}

int64_t TDataCursor::TableSize() const {
  if (!FIsOpen) return 0;
  const TTableStatistics s = FDataTable->Statistics();
  return s.Data.FileSize + s.Index.FileSize + s.Blob.FileSize;
}

const TTextIndexParams& TDataCursor::GetTextIndexParams() {
  // No lock of its own beyond a cache miss's, given up when done.
  return *Reading([&] { return &FDataTable->TextIndexParams(); }, false);
}

void TDataCursor::SetTextIndexParams(const TTextIndexParams& params) {
  CheckNotReadOnly();
  FDataTable->SetTextIndexParams(params);
}

// ---- Callbacks ----

void TDataCursor::SetSteppedProgressCallback(void* clientData, pSteppedProgressCallback callback) {
  FSteppedProgressCallback = {clientData, callback};
}
void TDataCursor::SetLogCallback(void* clientData, pLogCallback callback) {
  FLogCallback = {clientData, callback};
}
void TDataCursor::SetProgressCallback(void* clientData, pProgressCallback callback) {
  FProgressCallback = {clientData, callback};
}
void TDataCursor::SetDataLostCallback(void* clientData, pDataLostCallback callback) {
  FDataLostCallback = {clientData, callback};
}

void TDataCursor::DoSteppedProgress(std::string_view step, uint16_t percentDone) {
  if (FSteppedProgressCallback.Callback != nullptr)
    FSteppedProgressCallback.Callback(FSteppedProgressCallback.ClientData, step, percentDone);
}
void TDataCursor::DoLog(std::string_view message) {
  if (FLogCallback.Callback != nullptr) FLogCallback.Callback(FLogCallback.ClientData, message);
}
void TDataCursor::DoProgress(uint16_t percentDone) {
  if (FProgressCallback.Callback != nullptr)
    FProgressCallback.Callback(FProgressCallback.ClientData, percentDone);
}
void TDataCursor::DoDataLost(TDataLossCause cause, std::string_view contextInfo, bool& continueWork,
                             bool& stopAsking) {
  if (FDataLostCallback.Callback != nullptr)
    FDataLostCallback.Callback(FDataLostCallback.ClientData, cause, contextInfo, continueWork,
                               stopAsking);
}

void TDataCursor::CheckCallbacks(void* newClientData) {
  // Only the callbacks that are set take the new client data.
  if (FSteppedProgressCallback.Callback != nullptr)
    FSteppedProgressCallback.ClientData = newClientData;
  if (FLogCallback.Callback != nullptr) FLogCallback.ClientData = newClientData;
  if (FProgressCallback.Callback != nullptr) FProgressCallback.ClientData = newClientData;
  if (FDataLostCallback.Callback != nullptr) FDataLostCallback.ClientData = newClientData;
}

// ---- Change detection and read locks ----

void TDataCursor::SynchLastUpdateStamps() {
  FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

bool TDataCursor::PerformChangeDetection() const {
  if (!Locked()) return false;
  return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::ForceRefresh() {
  SynchLastUpdateStamps();
  // The caches may have been dropped.
  FReadAheadFirst = 0;
  FReadAheadLast = -1;
  if (FIndexPos == kPhysicalOrder) ForgetPhysicalBitmap();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::CheckCursorChanges() {
  if (!FNoCursorChangeDetection && PerformChangeDetection()) ForceRefresh();
}

void TDataCursor::BeginCursorRead() {
  if (DataSession().FStrictChangeDetection)
    ReadLockTable();
  else
    CheckCursorChanges();
}

void TDataCursor::ReadLockTable() {
  if (!Locked()) return;
  const bool detected = FDataTable->ReadLockTable();
  if (detected || PerformChangeDetection()) ForceRefresh();
}

void TDataCursor::ReadUnlockTable() {
  if (Locked()) FDataTable->ReadUnlockTable();
}

void TDataCursor::YieldReadLock() {
  ReadUnlockTable();
  if (Locked()) FDataTable->ReadLockTable();
}

void TDataCursor::Refresh() {
  Reading([&] { ReadLockTable(); }, false);
}

bool TDataCursor::CacheMissReadLock() {
  return Locked() && FDataTable->ReadLockTable();
}

}  // namespace cairn
