// TDataFile: the data file of a table, a buffered file whose units are the
// record slots (TRecord). It holds the header (in the buffered file's header
// image, the one copy of it), the field definitions and the two synthetic
// system field definitions, and hands out slots through the free-record
// chain.
//
// Every count and position read from the file is checked before it is used:
// a file that fails raises 8961 at open, a free chain that does not lead to a
// deleted slot raises 8962 when a slot is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/buffered_file.h"
#include "engine/storage/data_file_check.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/data_file_header.h"
#include "engine/storage/data_file_owner.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record.h"

namespace cairn {

class TDataFile : public TBufferedFile {
 public:
  explicit TDataFile(TTableFileOwner& owner, TDataEngine& engine = Engine());

  TTableFileOwner& TableOwner() const { return FTableOwner; }
  std::string ProperFileName() const override { return FTableOwner.FTableName; }

  // ---- Geometry ----
  int32_t IOBlockSize() const override { return RecordLength(); }
  int32_t BufferSize() const override { return RecordLength(); }
  int64_t HeaderSize() const override { return DataHeaderSize(FieldCount()); }

  // ---- File ----

  // A new file: header and definitions zero, VersionNum 6, the engine's
  // signature, NextEndingRecord 1, header dirty; the cache sized. All three
  // table files size their caches when they are created and when they are
  // opened.
  void CreateFile() override;
  // Reads and checks the header (12035, 12036, 8961), has the owner verify
  // the password of an encrypted table, reads the definitions and sizes the
  // cache.
  void OpenFile() override;

  // ---- Header ----

  TDataHeader GetHeader() const { return TDataHeader::Decode(Header().Data()); }
  // The stored dirty byte is cleared on read.
  void ReadHeader() override;
  // Records the time of writing in LastUpdated.
  bool WriteHeader(bool forceHeader) override;
  // Empties the table: the file is cut after the definitions and the
  // counters start again; LastBlobSignature and the definitions stay.
  void ClearHeader() override;
  // The full consistency check (15878, 8961).
  void CheckHeader();
  // Table verification: reports through log, fixes unless verifyOnly; true
  // when nothing was found.
  bool RepairHeader(const TLogFunction& log, bool verifyOnly);
  void UpdateHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                    bool newEncrypted, const TMD5Digest& newDigest, std::string_view newDescription,
                    int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID);

  // ---- Field definitions ----

  // Installs the field list of a table being created; offsets and sizes must
  // be set (ApplyFieldDefinitionRules). Raises 9498 past 128 blob fields and
  // 9477 when the record would exceed 65534 bytes. The cache is sized again
  // for the new record length.
  void SetFieldDefinitions(const TFieldDefinitions& definitions);
  void ReadFieldDefinitions();
  // False when nothing changed since the last read or write.
  bool WriteFieldDefinitions();
  const TFieldDefinitions& FieldDefinitions() const { return FFieldDefinitions; }
  bool FieldsAreDirty() const { return FFieldsAreDirty; }

  // Position 1 ... FieldCount, or 0xFFFF / 0xFFFE for the system fields.
  TFieldDefinition* GetFieldDefinitionByPos(uint16_t fieldIndex);
  // Records the position found in FieldPos; nullptr when absent.
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum);
  TFieldDefinition* GetFieldDefinitionByName(std::string_view name);
  // The position (0xFFFF / 0xFFFE for the system fields), 0 when none.
  uint16_t GetFieldNumber(std::string_view name) const;
  // Takes FieldNum, FieldName, SubType, Description, Required, Minimum,
  // Maximum and Default from definition; the rest stays.
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& definition);

  // ---- Header values (setters mark the header dirty when they change it) ----

  int32_t GetRecordCount() const { return Header().Int32(kDhRecordCount); }
  void SetRecordCount(int32_t value) { SetInt32(kDhRecordCount, value); }
  void IncRecordCount() { SetRecordCount(GetRecordCount() + 1); }
  void DecRecordCount() { SetRecordCount(GetRecordCount() - 1); }
  // NextFreeRecord when the chain is not empty, otherwise NextEndingRecord.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t value) { SetInt32(THeaderImage::kNextFreeOffset, value); }
  int32_t GetLastRecordID() const { return Header().Int32(kDhLastRecordID); }
  void SetLastRecordID(int32_t value) { SetInt32(kDhLastRecordID, value); }
  // The identifier after the last one; becomes the last one.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return Header().Int32(kDhLastAutoIncID); }
  void SetLastAutoIncID(int32_t value) { SetInt32(kDhLastAutoIncID, value); }
  int32_t GetLastBlobSignature() const { return Header().Int32(kDhLastBlobSignature); }
  void SetLastBlobSignature(int32_t value) { SetInt32(kDhLastBlobSignature, value); }
  int32_t GetNextBlobSignature();

  uint16_t RecordLength() const { return Header().UInt16(kDhRecordLength); }
  uint16_t FieldCount() const { return Header().UInt16(kDhFieldCount); }
  uint16_t BlobFieldCount() const { return Header().UInt16(kDhBlobFieldCount); }
  int32_t BlobBlockSize() const { return Header().Int32(kDhBlobBlockSize); }
  int32_t IndexPageSize() const { return Header().Int32(kDhIndexPageSize); }
  int32_t GetLocaleID() const { return Header().Int32(kDhLocaleID); }
  uint16_t UserMajorVersion() const { return Header().UInt16(kDhUserMajorVersion); }
  uint16_t UserMinorVersion() const { return Header().UInt16(kDhUserMinorVersion); }
  uint8_t VersionNum() const { return Header().VersionNum(); }
  std::string Description() const { return GetHeader().Description; }
  // The floating date-time of the last header write.
  double LastUpdated() const { return GetHeader().LastUpdated + kDateDelta; }
  bool Encrypted() const { return Header().UInt8(kDhEncrypted) != 0; }
  TMD5Digest Digest() const { return Header().Digest(kDhDigest); }

  // ---- Record identifiers and auto-increment values ----

  // A record about to be stored: RecordID := the next identifier (the last
  // one stays until the record is stored).
  void PrepareRecordID(uint8_t* record) const;
  // After the record was stored: its RecordID becomes the last one when it is
  // the generated one, or when a caller's value is larger.
  void ConfirmRecordID(const uint8_t* record);
  // Blank auto-increment fields get the next value (the last one stays).
  void PrepareAutoIncFields(uint8_t* record) const;
  // After the record was stored: LastAutoIncID follows its auto-increment
  // values by the same rule; returns the resulting LastAutoIncID.
  int32_t ConfirmAutoIncFields(const uint8_t* record);

  // ---- Record slots ----

  TRecord* GetRecord(TCursorContext* cursor, int32_t number, bool readAhead = false,
                     TReadDirection direction = rdNone);
  void PutRecord(TRecord* record) { PutBuffer(record); }
  // A slot for a new record, from the free-record chain or appended at the
  // end (9479 when the table is full). Its record number field is set; the
  // caller fills it and puts it back. Raises 8962 when the chain does not
  // lead to a deleted slot inside the file.
  TRecord* AllocateRecord(TCursorContext* cursor);
  // Marks a record deleted and pushes its slot onto the free-record chain.
  // With cachedUpdates (a cursor on a cached-updates copy) only the status
  // changes.
  void FreeRecordSlot(TRecord& record, bool cachedUpdates = false);
  // A free-standing record buffer, in no cache.
  std::unique_ptr<TRecord> CreateRecord() { return std::make_unique<TRecord>(*this); }

  // The record hash of a record buffer of this table.
  TMD5Digest CalcRecordHash(const uint8_t* record) const;

  // ---- Locks (byte ranges at the engine's lock positions) ----

  bool LockRecord(int32_t recordToLock);
  bool UnlockRecord(int32_t recordToUnlock);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t semaphoreToLock);
  bool UnlockSemaphore(int32_t semaphoreToUnlock);

 protected:
  std::unique_ptr<TBuffer> CreateBuffer() override { return CreateRecord(); }
  // 9479 when the records or the file size reach the engine's limits.
  void CheckTableFull() override;
  // What the cursor expects to read next, within ReadAheadBuffers; 1 for
  // work outside a cursor.
  int32_t GetReadAheadCount(TCursorContext* cursor, TReadDirection direction) override;

 private:
  void SetInt32(size_t offset, int32_t value);
  void PutDecodedHeader(const TDataHeader& header);
  [[noreturn]] void RaiseCorrupt(uint16_t code) const;

  TTableFileOwner& FTableOwner;
  bool FFieldsAreDirty = false;
  TFieldDefinitions FFieldDefinitions;
  TFieldDefinition FRecordIDField;
  TFieldDefinition FRecordHashField;
};

}  // namespace cairn
