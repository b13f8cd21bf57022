#include "engine/storage/data_file.h"

#include <algorithm>
#include <vector>

#include "engine/core/lock_file_positions.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cairn {
namespace {

// The local time now as a floating date-time (days since 30 December 1899).
double NowDateTime() {
  TLocalDateTime t = LocalDateTime();
  const int32_t ms = EncodeTime(t.Hour, t.Minute, t.Second, t.Millisecond);
  return (EncodeDate(t.Year, t.Month, t.Day) - kDateDelta) +
         static_cast<double>(ms) / kMillisecondsPerDay;
}

}  // namespace

TDataFile::TDataFile(TTableFileOwner& owner, TDataEngine& engine)
    : TBufferedFile(owner, TUnitFileKind::Data, engine),
      FTableOwner(owner),
      FRecordIDField(RecordIDFieldDefinition()),
      FRecordHashField(RecordHashFieldDefinition()) {}

void TDataFile::RaiseCorrupt(uint16_t code) const {
  RaiseTableError(code, FTableOwner.FTableName);
}

void TDataFile::SetInt32(size_t offset, int32_t value) {
  if (Header().Int32(offset) == value) return;
  Header().SetInt32(offset, value);
  SetHeaderDirty();
}

void TDataFile::PutDecodedHeader(const TDataHeader& header) {
  header.Encode(Header().Data());
  SetHeaderDirty();
}

// ---- File ----

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  FFieldDefinitions.clear();
  FFieldsAreDirty = false;
  Header().InitializeNew(DataEngine().SignatureDigest());
  SetHeaderDirty();
  InitializeBuffers();
}

void TDataFile::OpenFile() {
  TBufferedFile::OpenFile();
  Header().Clear();
  FFieldDefinitions.clear();
  const int64_t fileSize = GetSize();
  if (fileSize < static_cast<int64_t>(kDataHeaderSize)) RaiseCorrupt(CAIRN_HEADERCORRUPT);
  ReadHeader();
  Header().CheckVersion(DataEngine(), FTableOwner.FTableName);
  ValidateDataHeaderCounts(GetHeader(), fileSize, FTableOwner.FTableName);
  if (Encrypted()) FTableOwner.VerifyDigest(Digest());
  ReadFieldDefinitions();
  ValidateDataHeaderLayout(GetHeader(), FFieldDefinitions, FTableOwner.FTableName);
  InitializeBuffers();
}

// ---- Header ----

void TDataFile::ReadHeader() {
  TBufferedFile::ReadHeader();
  Header().SetUInt8(kDhIsDirty, 0);
}

bool TDataFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !HeaderDirty()) return false;
  TDataHeader h = GetHeader();
  h.LastUpdated = NowDateTime() - kDateDelta;
  h.Encode(Header().Data());
  return TBufferedFile::WriteHeader(forceHeader);
}

void TDataFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  for (size_t offset : {kDhLastRecordID, kDhLastAutoIncID, kDhRecordCount})
    Header().SetInt32(offset, 0);
}

void TDataFile::CheckHeader() {
  TDataHeader h = GetHeader();
  CheckDataHeader(h, FFieldDefinitions, GetSize(), FTableOwner.FTableName);
}

bool TDataFile::RepairHeader(const TLogFunction& log, bool verifyOnly) {
  TDataHeader h = GetHeader();
  int64_t truncateTo = -1;
  const bool valid = RepairDataHeader(h, FFieldDefinitions, GetSize(), verifyOnly, log, truncateTo);
  if (verifyOnly) return valid;
  PutDecodedHeader(h);
  FFieldsAreDirty = true;
  if (truncateTo >= 0) {
    FreeBuffers();
    WriteAt(truncateTo, nullptr, 0);
    if (FTableOwner.ForceBufferFlush()) Flush();
    FTableOwner.FWrittenTo = true;
  }
  return valid;
}

void TDataFile::UpdateHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                             uint16_t newUserMinorVersion, bool newEncrypted,
                             const TMD5Digest& newDigest, std::string_view newDescription,
                             int32_t newIndexPageSize, int32_t newBlobBlockSize,
                             int32_t newLastAutoIncID) {
  TDataHeader h = GetHeader();
  h.LocaleID = newLocaleID;
  h.UserMajorVersion = newUserMajorVersion;
  h.UserMinorVersion = newUserMinorVersion;
  h.Encrypted = newEncrypted;
  h.Digest = newDigest;
  h.Description = std::string(newDescription);
  h.IndexPageSize = newIndexPageSize;
  h.BlobBlockSize = newBlobBlockSize;
  h.LastAutoIncID = newLastAutoIncID;
  PutDecodedHeader(h);
}

// ---- Field definitions ----

void TDataFile::SetFieldDefinitions(const TFieldDefinitions& definitions) {
  if (definitions.size() > kMaxFieldCount) RaiseCorrupt(CAIRN_FLDLIMIT);
  uint16_t blobs = 0;
  for (const auto& f : definitions) {
    if (f.DataType != dtBlob) continue;
    if (blobs == kMaxBlobFieldCount) RaiseCorrupt(CAIRN_BLOBLIMIT);
    ++blobs;
  }
  const uint32_t length = RecordLengthFor(definitions);
  if (length > kMaxRecordLength) RaiseCorrupt(CAIRN_RECTOOBIG);
  FFieldDefinitions = definitions;
  Header().SetUInt16(kDhFieldCount, static_cast<uint16_t>(definitions.size()));
  Header().SetUInt16(kDhBlobFieldCount, blobs);
  Header().SetUInt16(kDhRecordLength, static_cast<uint16_t>(length));
  SetHeaderDirty();
  FFieldsAreDirty = true;
  InitializeBuffers();
}

void TDataFile::ReadFieldDefinitions() {
  const size_t size = kFieldDefinitionSize * FieldCount();
  std::vector<uint8_t> run(size);
  ReadAt(kDataHeaderSize, run.data(), static_cast<int32_t>(size));
  if (Encrypted()) FTableOwner.Decrypt(run.data(), size);
  FFieldDefinitions.clear();
  for (size_t i = 0; i < FieldCount(); ++i)
    FFieldDefinitions.push_back(TFieldDefinition::Decode(run.data() + i * kFieldDefinitionSize));
  FFieldsAreDirty = false;
}

bool TDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  const size_t size = kFieldDefinitionSize * FFieldDefinitions.size();
  std::vector<uint8_t> run(size);
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    FFieldDefinitions[i].Encode(run.data() + i * kFieldDefinitionSize);
  if (Encrypted()) FTableOwner.Encrypt(run.data(), size);
  WriteAt(kDataHeaderSize, run.data(), static_cast<int32_t>(size));
  if (FTableOwner.ForceBufferFlush()) Flush();
  FTableOwner.FWrittenTo = true;
  FFieldsAreDirty = false;
  return true;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByPos(uint16_t fieldIndex) {
  if (fieldIndex == kRecordIDFieldNum) return &FRecordIDField;
  if (fieldIndex == kRecordHashFieldNum) return &FRecordHashField;
  if (fieldIndex < 1 || fieldIndex > FFieldDefinitions.size()) return nullptr;
  return &FFieldDefinitions[fieldIndex - 1u];
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(uint16_t fieldNum) {
  if (fieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (fieldNum == kRecordHashFieldNum) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i].FieldNum != fieldNum) continue;
    FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
    return &FFieldDefinitions[i];
  }
  return nullptr;
}

uint16_t TDataFile::GetFieldNumber(std::string_view name) const {
  if (SameText(name, kRecordIDFieldName)) return kRecordIDFieldNum;
  if (SameText(name, kRecordHashFieldName)) return kRecordHashFieldNum;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameText(FFieldDefinitions[i].FieldName, name)) return static_cast<uint16_t>(i + 1);
  return 0;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(std::string_view name) {
  const uint16_t pos = GetFieldNumber(name);
  return pos == 0 ? nullptr : GetFieldDefinitionByPos(pos);
}

void TDataFile::UpdateFieldDefinitionByPos(uint16_t fieldIndex,
                                           const TFieldDefinition& definition) {
  TFieldDefinition* f = GetFieldDefinitionByPos(fieldIndex);
  if (!f || f->IsSystemField()) return;
  f->FieldNum = definition.FieldNum;
  f->FieldName = definition.FieldName;
  f->SubType = definition.SubType;
  f->Description = definition.Description;
  f->Required = definition.Required;
  f->Minimum = definition.Minimum;
  f->Maximum = definition.Maximum;
  f->Default = definition.Default;
  FFieldsAreDirty = true;
}

// ---- Header values ----

int32_t TDataFile::GetNextFreeRecordNumber() const {
  const int32_t next = Header().NextFree();
  return next != 0 ? next : Header().NextEnding();
}

int32_t TDataFile::GetNextRecordID() {
  const int32_t id = NextIdentifier(GetLastRecordID());
  SetLastRecordID(id);
  return id;
}

int32_t TDataFile::GetNextBlobSignature() {
  const int32_t signature = NextIdentifier(GetLastBlobSignature());
  SetLastBlobSignature(signature);
  return signature;
}

// ---- Identifiers ----

void TDataFile::PrepareRecordID(uint8_t* record) const {
  PutRecordID(record, NextIdentifier(GetLastRecordID()));
}

void TDataFile::ConfirmRecordID(const uint8_t* record) {
  SetLastRecordID(StoredIdentifier(GetLastRecordID(), GetRecordID(record)));
}

void TDataFile::PrepareAutoIncFields(uint8_t* record) const {
  uint8_t value[4];
  StoreLE<int32_t>(value, NextIdentifier(GetLastAutoIncID()));
  for (const auto& f : FFieldDefinitions)
    if (f.IsAutoInc() && !GetFieldValue(f, record, nullptr)) PutFieldValue(f, record, value);
}

int32_t TDataFile::ConfirmAutoIncFields(const uint8_t* record) {
  int32_t last = GetLastAutoIncID();
  uint8_t value[4];
  for (const auto& f : FFieldDefinitions)
    if (f.IsAutoInc() && GetFieldValue(f, record, value))
      last = StoredIdentifier(last, LoadLE<int32_t>(value));
  SetLastAutoIncID(last);
  return last;
}

// ---- Record slots ----

TRecord* TDataFile::GetRecord(TCursorContext* cursor, int32_t number, bool readAhead,
                              TReadDirection direction) {
  return static_cast<TRecord*>(GetBuffer(cursor, 0, number, readAhead, direction));
}

TRecord* TDataFile::AllocateRecord(TCursorContext* cursor) {
  const int32_t number = GetNextFreeRecordNumber();
  const int32_t ending = Header().NextEnding();
  TRecord* record = nullptr;
  if (number == ending) {
    record = static_cast<TRecord*>(AppendBuffer(0));
  } else {
    if (number < 1 || number > ending) RaiseCorrupt(CAIRN_FILECORRUPT);
    record = GetRecord(cursor, number);
    if (record->Status() != rsDeleted) {
      PutRecord(record);
      RaiseCorrupt(CAIRN_FILECORRUPT);
    }
  }
  SetNextFreeRecordNumber(record->NextFree());
  record->SetRecordNo(number);
  return record;
}

void TDataFile::FreeRecordSlot(TRecord& record, bool cachedUpdates) {
  record.SetStatus(rsDeleted);
  if (cachedUpdates) return;
  record.SetNextFree(Header().NextFree());
  SetNextFreeRecordNumber(record.Number());
}

TMD5Digest TDataFile::CalcRecordHash(const uint8_t* record) const {
  return cairn::CalcRecordHash(record, RecordLength(), FFieldDefinitions, BlobFieldCount() > 0);
}

void TDataFile::CheckTableFull() {
  if (IOBlocksUsed() >= DataEngine().LockLayout().FMaximumNumRecords) RaiseCorrupt(CAIRN_TABLEFULL);
  TBufferedFile::CheckTableFull();
}

int32_t TDataFile::GetReadAheadCount(TCursorContext* cursor, TReadDirection direction) {
  if (cursor == nullptr) return 1;
  return std::clamp(cursor->ReadAheadCount(direction), 1, ReadAheadBuffers());
}

// ---- Locks ----

namespace {

bool LockRange(TEngineFile& file, const TLockRange& range, bool lockIt) {
  return file.LockRegion(range.Offset, range.Length, lockIt);
}

}  // namespace

bool TDataFile::LockRecord(int32_t recordToLock) {
  return LockRange(*this, RecordLock(DataEngine().LockLayout(), recordToLock), true);
}

bool TDataFile::UnlockRecord(int32_t recordToUnlock) {
  return LockRange(*this, RecordLock(DataEngine().LockLayout(), recordToUnlock), false);
}

bool TDataFile::LockTable() {
  return LockRange(*this, TableLock(DataEngine().LockLayout()), true);
}

bool TDataFile::UnlockTable() {
  return LockRange(*this, TableLock(DataEngine().LockLayout()), false);
}

bool TDataFile::LockSemaphore(int32_t semaphoreToLock) {
  return LockRange(*this, SemaphoreLock(DataEngine().LockLayout(), semaphoreToLock), true);
}

bool TDataFile::UnlockSemaphore(int32_t semaphoreToUnlock) {
  return LockRange(*this, SemaphoreLock(DataEngine().LockLayout(), semaphoreToUnlock), false);
}

}  // namespace cairn
