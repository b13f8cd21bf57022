// TDataTable: the one open-table object per table per directory of a
// session. Every cursor and statement of the session on that table shares
// it, and through it the table's three buffered files with their caches,
// its lock state, its password and its transaction state.
//
// The table opens, creates, closes, renames and deletes its files; checks
// the password of an encrypted table against its session; counts its users
// and keeps or releases the files when the last one leaves; runs its part of
// transactions; and offers the cursors two kinds of operation on the files:
//
// - Reading operations (index walks, record and blob reads). Each runs as one
//   step: when a cache miss on the way takes the table read lock and finds
//   the table changed by someone else, the caches are dropped and the step
//   starts again from its beginning, from the root of the index or the first
//   block of a blob, so that nothing read before the detection is used. The
//   read lock then stays held, so this happens at most once per step.
//   Outside strict change detection the read lock is taken by the first
//   cache miss only and stays held after the step: the caller gives it back
//   with ReadUnlockTable when its own operation ends. A step served from the
//   cache makes no kernel call and allocates nothing.
// - Changing operations (insert, modify, delete a record). Each is one
//   operation of the table: identifiers, blob chains, hash, slot, counters,
//   every index and the full-text keys, then the flush. The caller holds the
//   table write lock or a transaction lock (or the table is exclusive) and
//   the record lock.
//
// Used by its session's thread only. Other sessions and processes meet it
// only through the files and the locks.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory_table.h"
#include "engine/core/lock_file_data.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_owner.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_file_text.h"
#include "engine/storage/index_page_tree.h"
#include "engine/table/table_description.h"

namespace cairn {

class TDataDirectory;
class TDataSession;
class TTableCheck;
class TTableRepair;

// A place in an index as a reading walk leaves it.
struct TIndexPosition {
  // The entry's key, KeySize bytes of its index (sized by the walk).
  std::vector<uint8_t> Key;
  // The record the entry points to; 0 when the walk found no entry.
  int32_t RecordNumber = 0;
  // The entry's 1-based place in the index, or, when the walk found no
  // entry, the number of entries + 1. 0 for an index without key
  // statistics.
  int32_t Sequence = 0;

  // Where the entry was found; the table's, for the next step.
  int32_t FPageNumber = 0;
  int FEntry = 0;
  uint64_t FGeneration = 0;
  // The steps taken since the walk's first entry (a seek).
  int32_t FSteps = 0;
};

// The slots a walk in index order reads in one transfer on a miss: the
// records that follow each other on the leaf and in the data file, at least
// this many, at most as many as the walk has stepped over (and the data
// file's read-ahead). A walk that reads few records (a range, the first
// record after an open) so reads, and deciphers, about what it uses, while
// a long one soon reads the most a transfer may.
constexpr int32_t kWalkFirstReadAhead = 8;

// How a changing operation treats the values it is given.
struct TChangeOptions {
  // The record brings its own identifier (copies made by maintenance);
  // otherwise it gets the next one.
  bool KeepRecordID = false;
  // Auto-increment fields are stored as given; otherwise blank ones get the
  // next value.
  bool KeepAutoInc = false;
  // Bytes 1-4 (the record number field) are stored as given; otherwise 0.
  bool KeepRecordNo = false;
  // The record hash is computed and stored (an insert may leave it as
  // given; a modify always computes it).
  bool SetRecordHash = true;
  // No unique-key search before the change. A duplicate key is still
  // refused by the index itself, and the change is undone.
  bool SkipKeyChecks = false;
  // The table is a cached-updates copy: records are stored with status 3,
  // a modified or deleted slot keeps its bytes 1-4 (the number of the
  // record in the table the copy was made from) and a deleted slot stays
  // off the free chain.
  bool CachedUpdate = false;
};

// A set of index positions (0 ... 31).
using TIndexPositions = std::bitset<kIndexPositions>;

// What an index build asks of its caller, between records.
class TIndexBuildEvents {
 public:
  virtual ~TIndexBuildEvents() = default;
  // The record's key is in the unique index at indexPos already. True: the
  // record is left out and removed when the build ends; false: the build
  // stops.
  virtual bool KeyViolation(int indexPos) = 0;
  // After each slot: slots 1 ... recordNumber of recordsUsed are done.
  virtual void Progress(int32_t recordNumber, int32_t recordsUsed) = 0;
};

// What a changing operation did.
struct TChangeResult {
  int32_t RecordNumber = 0;
  bool KeysChanged = false;   // an index or the full-text index changed
  bool BlobsWritten = false;  // blob blocks were written
};

// Cache figures of one file of the table.
struct TFileStatistics {
  int32_t CacheHits = 0;
  int32_t CacheMisses = 0;
  int32_t Reads = 0;
  int64_t TotalReads = 0;  // bytes
  int32_t Writes = 0;
  int32_t UnitsUsed = 0;  // records, pages or blocks in the file
  int64_t FileSize = 0;
  int32_t CachedUnits = 0;
  int32_t ReadAheadLimit = 0;  // the most units one miss reads
};

struct TTableStatistics {
  TFileStatistics Data;
  TFileStatistics Index;
  TFileStatistics Blob;  // zero for a table without blob fields
};

class TDataTable final : public TTableFileOwner, public TDirectoryTable, public TTableLockClient {
 public:
  TDataTable(TDataDirectory& owner, std::string_view tableName, std::string_view errorTableName);
  // Closes the files (a temporary table without writing them).
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // The maker the directory installs with SetDataTableFactory.
  static std::unique_ptr<TDirectoryTable> Make(TDataDirectory& owner, std::string_view tableName,
                                               std::string_view errorTableName);

  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataSession& DataSession() const;

  // ---- Life cycle (TDirectoryTable) ----

  const std::string& TableName() const override { return FName; }
  // The error name when one was given, else the table name.
  std::string ProperTableName() const override;
  void SetTableName(std::string_view newName) override;

  uint16_t UseCount() const override { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount();
  uint16_t ClientUseCount() const { return FClientUseCount; }
  void IncClientUseCount() override { ++FClientUseCount; }
  void DecClientUseCount() override;

  bool Exclusive() const override { return FExclusive; }
  void SetExclusive(bool value) override { FExclusive = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) override { FTemporary = value; }
  void SetOpenReadOnly(bool value) override { FOpenReadOnly = value; }
  bool InTransaction() const override { return FInTransaction; }
  const TDataTableLocks* DataTableLocks() const override;

  bool IsOpen() const { return FIsOpen; }
  // Opened for reading only: by request, by the directory, a file or its
  // attribute.
  bool ReadOnly() const { return FReadOnly; }
  // A file carries the read-only attribute (no lock entry then).
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  // The index file was missing at open and was recreated empty: its
  // indexes must be rebuilt (RebuildIndexes). Until then nobody else can
  // open the table.
  bool MissingIndex() const { return FMissingIndex; }

  // Unless systemOpen, one more user. Opening reads the data header,
  // checks the password of an encrypted table (the session's passwords in
  // list order, then its password callback until a password fits or the
  // callback gives up: 10498), opens the index and blob files, takes the
  // lock-file entry and, under the read lock, reads and (with
  // doHeaderChecks) checks the three headers. An index file that does not
  // exist is recreated empty only when nobody else has the table open (an
  // exclusive open, or this handle alone holds the data file anywhere);
  // otherwise, and for any other failure of the index file, the open fails
  // naming the index file. A failed open leaves nothing open or locked.
  void OpenTable(bool systemOpen, bool doHeaderChecks) override;
  // Unless systemOpen, one user less. The last user releases every record,
  // table and semaphore lock and the read and write lock; an exclusive table
  // is flushed first (a temporary one with freeIfTemporary is dropped
  // without writing). A shared table in a directory that keeps tables open
  // keeps its files and lock-file entry; otherwise the files are closed.
  void CloseTable(bool freeIfTemporary, bool systemOpen) override;
  // Creates the three files from a normalised description
  // (ApplyTableDescriptionRules); the table is then open with one more
  // user. An encrypted table's password is added to the session. Files of
  // the name that exist are replaced; a blob file is deleted when the new
  // table has no blob fields. When a step fails, the files this call
  // created are deleted, and no other.
  void CreateTable(const TTableDescription& description);
  // Renames the files that exist into newDirectory under newTableName, with
  // the normal or the backup extensions. With the normal extensions no
  // target may exist (11013, naming the target); backup targets are deleted
  // first. A rename that fails moves back what was already moved.
  void RenameTable(TDataDirectory& newDirectory, std::string_view newTableName,
                   bool backupExtensions) override;
  // Deletes the data file (11010 when there is none) and the index and blob
  // files that exist.
  void DeleteTable() override;
  // Empties every file: records, index trees and blob chains are gone, the
  // counters start again; the definitions and full-text parameters stay.
  void EmptyTable();
  // Empties the index trees only.
  void EmptyIndex();
  // Flushes, then copies the index file into tempDirectory under a name of
  // its own, created there exclusively (no other session's copy is ever
  // written over); returns that name.
  std::string InternalBackupIndex(TDataDirectory& tempDirectory);
  // Unless removeOnly, copies that copy back over the index file (which is
  // then read again). Then the copy is deleted (removeBackup), or becomes
  // the table's index backup file beside it, in place of an older one.
  void InternalRestoreIndex(TDataDirectory& tempDirectory, const std::string& copy, bool removeOnly,
                            bool removeBackup);

  // ---- Password and cipher ----

  bool Encrypted() const { return FDataFile.Encrypted(); }
  // The text of the password the table was opened with (empty when none).
  const std::string& GetPassword() const { return FDataPassword.Password(); }
  // The password search of OpenTable; raises 10498 when nothing fits.
  void VerifyDigest(const TMD5Digest& storedDigest) override;

  // ---- Headers and definitions ----

  // Copies of the headers as they are in memory (the index and blob
  // headers as images; see index_definition.h and blob_file_header.h for
  // their offsets).
  TDataHeader GetDataHeader() const { return FDataFile.GetHeader(); }
  THeaderImage GetIndexHeader() const;
  THeaderImage GetBlobHeader() const { return FBlobFile.Header(); }
  // Re-reads the three headers (and the index definitions).
  void ReadHeaders();
  // The consistency checks of opening with header checks (8961, 15878).
  void CheckHeaders();
  // Table verification of the three headers: reports through log, fixes
  // unless verifyOnly. The blob header counts as valid for a table without
  // blob fields.
  void RepairHeaders(const TLogFunction& log, bool verifyOnly, bool& dataValid, bool& indexValid,
                     bool& blobValid);
  // New table properties without a rebuild: the stored digest becomes that
  // of newPassword when newEncrypted, else zero.
  void UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                        uint16_t newUserMinorVersion, bool newEncrypted,
                        std::string_view newPassword, std::string_view newDescription,
                        int32_t newIndexPageSize, int32_t newBlobBlockSize,
                        int32_t newLastAutoIncID);

  int32_t RecordCount() const { return FDataFile.GetRecordCount(); }
  // The record slots of the data file, live or free: Statistics().Data's
  // UnitsUsed without the rest of the statistics.
  int32_t RecordSlotsUsed() const { return FDataFile.IOBlocksUsed(); }
  void SetRecordCount(int32_t value) { FDataFile.SetRecordCount(value); }
  uint16_t FieldCount() const { return FDataFile.FieldCount(); }
  uint16_t BlobFieldCount() const { return FDataFile.BlobFieldCount(); }
  uint16_t RecordLength() const { return FDataFile.RecordLength(); }
  int32_t BlobBlockSize() const { return FDataFile.BlobBlockSize(); }
  int32_t IndexPageSize() const { return FDataFile.IndexPageSize(); }
  int32_t LocaleID() const { return FDataFile.GetLocaleID(); }
  uint16_t UserMajorVersion() const { return FDataFile.UserMajorVersion(); }
  uint16_t UserMinorVersion() const { return FDataFile.UserMinorVersion(); }
  uint8_t VersionNum() const { return FDataFile.VersionNum(); }
  std::string Description() const { return FDataFile.Description(); }
  double LastUpdated() const { return FDataFile.LastUpdated(); }

  // Fields by position (1 ... FieldCount, or the system fields 0xFFFF and
  // 0xFFFE), by number and by name; nullptr when absent.
  const TFieldDefinitions& FieldDefinitions() const { return FDataFile.FieldDefinitions(); }
  const TFieldDefinition* GetFieldDefinitionByPos(uint16_t fieldIndex);
  const TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum);
  const TFieldDefinition* GetFieldDefinitionByName(std::string_view name);
  uint16_t GetFieldNumber(std::string_view name) const { return FDataFile.GetFieldNumber(name); }
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& definition);

  // Identifier counters.
  int32_t LastRecordID() const { return FDataFile.GetLastRecordID(); }
  void SetLastRecordID(int32_t value) { FDataFile.SetLastRecordID(value); }
  int32_t NextRecordID() { return FDataFile.GetNextRecordID(); }
  int32_t LastAutoIncID() const { return FDataFile.GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) { FDataFile.SetLastAutoIncID(value); }
  int32_t LastBlobSignature() const { return FDataFile.GetLastBlobSignature(); }
  int32_t NextBlobSignature() { return FDataFile.GetNextBlobSignature(); }
  // The slot the next inserted record will take (the record to lock first).
  int32_t NextFreeRecordNumber() const { return FDataFile.GetNextFreeRecordNumber(); }
  // Blank auto-increment fields of a record get the values an insert would
  // give them now (the counter moves only when the record is stored).
  void PrepareAutoIncFields(uint8_t* record) const { FDataFile.PrepareAutoIncFields(record); }

  // Indexes: 0 the primary, 1 ... IndexCount the secondary ones, 31 the
  // full-text index.
  int IndexCount() const;
  bool AutoPrimaryIndex() const;
  const TIndexDefinition& GetIndexDefinition(int indexPos) const;
  // The position of the index of that name (trimmed, any case; the primary
  // index has the empty name), -1 when none.
  int FindIndex(std::string_view name) const;
  bool IndexExists(std::string_view name) const { return FindIndex(name) >= 0; }
  // The key layout of an index, built from its definition: the one way to
  // build, compare and fill keys of that index.
  const TKeyLayout& KeyLayout(int indexPos) const;
  int32_t GetRootPageNumber(int indexPos) const;
  // Visits the pages of an index's tree level by level from the root (0),
  // each level left to right along the sibling links. A link that leaves
  // the file or comes back to a page met before ends its level, so the
  // walk ends on a damaged tree too. The caller holds the read lock of a
  // shared table.
  void WalkIndexPages(int indexPos, const std::function<void(const TPage& page, int level)>& visit);
  int32_t NextFreePageNumber() const;
  int32_t NextFreeBlockNumber() const;
  // Structure changes of the index definitions (an exclusive table). The
  // trees of changed positions are empty until the caller rebuilds them.
  void SetIndexDefinition(int indexPos, const TIndexDefinition& definition);
  void UpdateIndexDefinition(int indexPos, const TIndexDefinition& definition);
  void AddPrimaryIndex(const TIndexDefinition& definition);
  void AddSecondaryIndex(const TIndexDefinition& definition);
  // Removes an index and frees the pages of its tree.
  void DeleteIndex(int indexPos, bool adjustIndexDefinitions);

  // The full-text parameters, read once per open (the engine's defaults
  // when the table stores none); setting them writes them.
  const TTextIndexParams& TextIndexParams();
  void SetTextIndexParams(const TTextIndexParams& params);

  // Sizes and statistics.
  TTableStatistics Statistics() const;

  // ---- Caches and change detection ----

  // Writes what the caches hold (inside a transaction only the header
  // stamps move); the data header is written whenever anything else was,
  // so that its stamp tells others of every change.
  void FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                    bool forceBlobHeader, bool forceOSFlush);
  void UpdateHeaderStamps(bool dataHeader, bool indexHeader, bool blobHeader);
  // Drops the caches without writing, optionally re-reading the headers and
  // the index definitions.
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
  void FlushOSBuffers();
  // Re-reads the data header; when its stamp moved, drops every cache and
  // re-reads the other headers. True when it moved.
  bool PerformChangeDetection() override;
  int32_t LastDataUpdateStamp() const { return FDataFile.LastUpdateStamp(); }
  int32_t LastIndexUpdateStamp() const;
  int32_t LastBlobUpdateStamp() const { return FBlobFile.LastUpdateStamp(); }

  // ---- Locks (nothing happens without a lock-file entry, see
  // lock_file_data.h; semaphores work on every table) ----

  bool ReadLockTable();
  void ReadUnlockTable();
  bool WriteLockTable();
  void WriteUnlockTable();
  bool LockRecord(int32_t recordNumber);
  void UnlockRecord(int32_t recordNumber);
  void UnlockAll(bool transactionLocks);
  bool RecordIsLocked(int32_t recordNumber) const;
  bool LockTable();
  void UnlockTable();
  bool TableIsLocked() const;
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);
  void UnlockAllSemaphores();

  // ---- Transactions (the directory decides which tables take part) ----

  // Nothing when read-only or already in one. An exclusive table is flushed
  // first. In a restricted transaction the table takes its transaction
  // lock; in an unrestricted one the directory holds the database-wide lock.
  // Then the table detects changes by others. From now on nothing is written
  // until commit.
  void StartTransaction() override;
  // Writes the transaction's changes. With releaseLocks the transaction
  // ends (a restricted one under the table's write lock, which then goes
  // with the transaction lock); without, it goes on with its locks. During
  // an unrestricted commit the directory write-locks every table, so the
  // table takes and releases no write lock of its own.
  void CommitTransaction(bool forceFlush, bool releaseLocks) override;
  // Drops the caches (the files still hold the state from before) and
  // releases the locks kept for the transaction.
  void RollbackTransaction() override;

  // ---- Reading ----

  // The walks of an index: the first or last entry, the first entry not
  // below key over its first length bytes (or, with after, the first above
  // it), the entry at a 1-based place (key statistics only; places below 1
  // give the first entry), and one step from a position a walk left (a
  // position past the end steps back to the last entry). Each returns whether it landed on an entry
  // and fills `at`; with a record buffer (RecordLength bytes) the entry's
  // record is read into it as by ReadRecord, in the same step. A failed step
  // leaves `at` as it was. A position whose index changed since is found
  // again by its key, also when its entry is gone.
  bool SeekFirst(int indexPos, TIndexPosition& at, uint8_t* record = nullptr);
  bool SeekLast(int indexPos, TIndexPosition& at, uint8_t* record = nullptr);
  bool SeekKey(int indexPos, const uint8_t* key, int length, bool after, TIndexPosition& at,
               uint8_t* record = nullptr);
  bool SeekSequence(int indexPos, int32_t sequence, TIndexPosition& at, uint8_t* record = nullptr);
  bool Step(int indexPos, TIndexPosition& at, bool forward, uint8_t* record = nullptr);
  // The number of entries of an index (key statistics only).
  int32_t IndexEntryCount(int indexPos);
  // The most records one read of the data file brings in.
  int32_t RecordReadAheadLimit() const { return FDataFile.ReadAheadBuffers(); }

  // Copies the slot of a record (RecordLength bytes) with its number in
  // bytes 1-4; false, with the bytes copied, when the slot is deleted. A
  // miss reads up to readAhead slots in the direction in one transfer.
  bool ReadRecord(int32_t recordNumber, uint8_t* record, TReadDirection direction = rdNone,
                  int32_t readAhead = 1);
  // The same, with bytes 1-4 as the slot stores them (in a cached-updates
  // copy: the number of the record in the table the copy was made from).
  bool ReadStoredRecord(int32_t recordNumber, uint8_t* record);
  // Loads the value of a blob field of a record copy into blob (its field,
  // chain, signature and record number taken from the copy). When the
  // chain no longer carries the copy's signature, the record's slot is read
  // again: still the same record (live, same identifier), the copy takes
  // the slot's blob reference and the load is repeated; otherwise 8708.
  void LoadBlob(const TFieldDefinition& field, uint8_t* record, TBlobBuffer& blob);
  // Reads a record and loads blobs of it (each blob's FFieldDefinition set
  // by the caller) in one step, under one read lock; false when the slot is
  // deleted (nothing loaded then).
  bool ReadRecordAndBlobs(int32_t recordNumber, uint8_t* record,
                          std::span<TBlobBuffer* const> blobs);

  // ---- Changing ----

  // Inserts a record (record: RecordLength bytes in the table's layout) in
  // the slot NextFreeRecordNumber names. blobs: the blob buffers of the
  // record's written blob fields; each takes the chain the slot left behind
  // or a new one, never the chain it was loaded from. Blob fields without a
  // buffer are stored blank with the slot's chain. The stored record is
  // copied back into record and the blobs carry their chains and
  // signatures. A failure in any step (a duplicate key in any index, a full
  // table, ...) undoes every earlier step.
  TChangeResult InsertRecord(uint8_t* record, std::span<TBlobBuffer* const> blobs,
                             const TChangeOptions& options = {});
  // Replaces a live record. The identifier stays; the old keys are those of
  // the stored slot. Written blobs go into the slot's chains; blob fields
  // without a written buffer keep the slot's reference.
  TChangeResult ModifyRecord(int32_t recordNumber, uint8_t* record,
                             std::span<TBlobBuffer* const> blobs,
                             const TChangeOptions& options = {});
  // Deletes a live record: its keys and full-text keys go, its blobs are
  // emptied (the slot keeps their chains for the next record in it), the
  // slot goes onto the free chain. The deleted slot is copied into record.
  TChangeResult DeleteRecord(int32_t recordNumber, uint8_t* record,
                             const TChangeOptions& options = {});
  // Runs work, which inserts, modifies and deletes records of this table, as
  // one change: each unit of the files is kept once for all of its steps
  // instead of once per record, the flush comes once at the end, and a
  // failure anywhere undoes everything work did (the blob buffers of the
  // failing step keep what it left in them). The cache holds every unit
  // changed until the end, so a caller keeps each call to a bounded number
  // of records. Nested calls run inside the outer one.
  void ChangeTogether(const std::function<void()>& work);
  // Fills every index, the full-text index included, from the live records
  // (the trees must be empty), as one change under the table's write lock
  // (9729 and nothing changed when the records hold a duplicate key). Ends
  // the sole use kept for a missing index.
  void RebuildIndexes();
  // Fills the trees of the positions given (each empty; 31 the full-text
  // index) from the live records in slot order, as one change. A record
  // whose key is in one of those unique indexes already is put to the
  // events: it is then left out of the new trees and, once every record has
  // been seen, removed from the table (its keys in the other indexes, its
  // blobs, its slot), or the build stops. Without events such a record
  // raises 9729. True when the build ran to its end; false when it stopped,
  // and nothing is changed then. A failure undoes every step and passes
  // on. The caller holds the write lock of a shared table.
  bool BuildIndexes(const TIndexPositions& positions, TIndexBuildEvents* events = nullptr);

 private:
  // The structural check reads the files and trees directly (table_check.h).
  friend class TTableCheck;
  // So do verification and repair (table_repair_scan.h).
  friend class TTableRepair;

  // Runs a reading step, again from its beginning when a cache miss on the
  // way detected a change (data_table_step.h).
  template <class F>
  decltype(auto) ReadStep(F&& step);

  TDataEngine& DataEngine() const;
  bool HasLockEntry() const { return FLocks.has_value() && FLocks->DataTableLocks() != nullptr; }
  // Every miss of the table's files, whoever asks, takes the read lock as
  // the session wants it.
  bool CacheMissReadLock(TCursorContext* cursor) override;
  bool ForceBufferFlush() const override;

  // A file name of the table in a directory: the table name with the data
  // extension replaced by, or extended with, the extension given.
  std::string FileNameOf(const TDataDirectory& directory, std::string_view tableName,
                         const std::string& extension) const;
  // The name and flags of a file (0 data, 1 index, 2 blob): the table's,
  // with the temporary extensions for a temporary table.
  void AssignFile(TEngineFile& file, int kind);
  void AssignTableParams();
  void OpenDataFile();
  void OpenIndexFile();
  // The definitions and parameters of a new index file, written.
  void WriteIndexStructure(const TIndexDefinitions& indexes, int indexCount,
                           const TTextIndexParams& params);
  void EmptyIndexFile();
  void CloseFiles();
  void BuildTrees();
  TIndexTree& Tree(int indexPos);

  // Reading inside a step.
  void TouchFiles();
  // storedNumber: bytes 1-4 as stored, not the slot number.
  bool ReadSlot(int32_t recordNumber, uint8_t* record, TReadDirection direction, int32_t readAhead,
                bool storedNumber = false);
  TIndexTree& WalkTree(int indexPos);
  // Makes the entry the position (steps: those taken since the walk's
  // seek) and reads its record, the slots after it with it in a walk.
  bool Settle(int indexPos, bool found, const TIndexTree::TEntry& entry, TIndexPosition& at,
              uint8_t* record, TReadDirection direction, int32_t steps = 0);

  // Changing.
  using TKeys = std::vector<std::vector<uint8_t>>;
  // 9729 when a unique index holds the key of record already (and, on an
  // update, the key differs from that of oldRecord). newRecordID: the
  // record has an identifier just generated, which the automatic primary
  // index is not searched for (should the counter have wrapped onto a
  // stored one, the index refuses the insert itself).
  void CheckUniqueKeys(const uint8_t* record, const uint8_t* oldRecord, bool newRecordID = false);
  // The fields of the full-text index.
  std::vector<const TFieldDefinition*> TextFields();
  // The full-text keys of one field of a record: a memo's text is the
  // written value when given, else the value of the record's chain.
  void AddTextKeys(const TFieldDefinition& field, const uint8_t* record, const TBlobBuffer* written,
                   TKeys& keys);
  // Writes a blob value into the chain starting at firstBlock (0: a new
  // chain) and puts the reference into record; true when blocks were
  // written.
  bool WriteBlobValue(TBlobBuffer& blob, int32_t firstBlock, int32_t recordNumber, uint8_t* record);
  void InsertKeys(int32_t recordNumber, const uint8_t* record, const TKeys& textKeys);
  // The flush that ends a change.
  void FlushChange(bool indexHeader, bool blobHeader);
  // Runs a change so that a failure in any step undoes all of them, then
  // flushes it.
  template <class F>
  TChangeResult Change(std::span<TBlobBuffer* const> blobs, F&& change);
  TChangeResult Insert(uint8_t* record, std::span<TBlobBuffer* const> blobs,
                       const TChangeOptions& options);
  TChangeResult Modify(int32_t recordNumber, uint8_t* record, std::span<TBlobBuffer* const> blobs,
                       const TChangeOptions& options);
  // keyless: the indexes that do not hold the record's keys (being built).
  TChangeResult Delete(int32_t recordNumber, uint8_t* record, const TChangeOptions& options,
                       const TIndexPositions& keyless);
  // The first of the unique indexes among positions that holds the key of
  // record already, or -1.
  int FirstKeyViolation(const TIndexPositions& positions, const uint8_t* record);

  TDataDirectory& FDataDirectory;
  std::string FName;
  std::string FErrorTableName;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  // Asked for by the opener: the files are opened for reading only.
  bool FOpenReadOnly = false;
  bool FMissingIndex = false;
  // The data file's share lock is held alone (a recreated index file
  // waits for its rebuild).
  bool FSoleUse = false;

  TDataFile FDataFile;
  TIndexFile FIndexFile;
  TBlobFile FBlobFile;
  std::optional<TDataFileLocks> FLocks;

  std::array<std::unique_ptr<TIndexTree>, kIndexPositions> FTrees;
  std::optional<TTextIndexParams> FTextIndexParams;
  // Moves whenever index pages may have changed under a position: a walk
  // position of another generation is found again by its key.
  uint64_t FIndexGeneration = 1;
  // Inside ChangeTogether: each step's change is part of the outer one.
  bool FChangingTogether = false;
  // Reading steps in progress (a step may call others).
  int FReadDepth = 0;
  // What the data file asks a cursor on a miss: how many slots to read in
  // one transfer. A record read gives the count; a walk gives its entry,
  // whose leaf is looked at only when the record is not cached. The read
  // lock of a miss is the table's own (CacheMissReadLock above).
  class TReadAhead : public TCursorContext {
   public:
    int32_t ReadAheadCount(TReadDirection direction) override {
      return FTree != nullptr ? FTree->ConsecutiveRecords(*FEntry, direction == rdForward, FMost)
                              : FCount;
    }
    bool CacheMissReadLock() override { return false; }
    int32_t FCount = 1;
    TIndexTree* FTree = nullptr;
    const TIndexTree::TEntry* FEntry = nullptr;
    int32_t FMost = 1;
  };
  TReadAhead FReadAhead;
  // Work buffers, kept so that walks and changes allocate nothing after
  // their first use.
  std::vector<uint8_t> FScratchKey;
  std::vector<uint8_t> FOldKey;
  std::vector<uint8_t> FOldRecord;
  std::vector<uint8_t> FNewRecord;
};

// Installs TDataTable::Make as the directories' table maker. Whoever starts
// the engine for cursors calls it once.
void InstallDataTables();

// The open table behind a directory's table object.
TDataTable& AsDataTable(TDirectoryTable& table);

}  // namespace cairn
