// TDataCursor: one user's handle on one table. Many cursors, of one session
// or several, may be open on a table; those of a session share its open
// table (TDataTable) with the three files and their caches, while each
// cursor has its own field list, current order, position, range, record
// buffers and open blobs.
//
// Life cycle: Create (the directory keeps the cursor in its list and frees
// it with itself) -> OpenCursor -> CloseCursor -> Free. A failed open leaves
// the cursor closed.
//
// Order and position. The current order is an index (position 0 primary,
// 1 ... IndexCount secondary, 31 full text) or physical order (255: the
// live records in slot order). The cursor is on one record of its order,
// before the first (BOF), after the last (EOF), or, when no record is
// visible, on nothing (both). A range limits an index order to the entries
// between two keys. Logical record numbers count from 1 at the first
// visible record.
//
// Reading operations run under the table read lock: with strict change
// detection they take it at their start (which detects changes by others);
// otherwise the first cache miss takes it. Either way it is given back when
// the operation ends, also on failure, and a change seen by the cursor (the
// open table's header stamps differ from those it saw last) brings range
// and position up to date first. The end-of-data answers 8705 (BOF), 8706
// (EOF) and 8709 (no current record) are returned, not raised.
//
// Record buffers exchanged with a cursor have its layout: the table's
// record (record_layout.h) followed by the room of computed fields,
// RecordSize bytes in all.
//
// Bookmarks name a place in one order: an int32 tag of the order (the index
// position, or 255) followed by the entry's whole key, or by the record
// number in physical order; BookmarkSize bytes. A bookmark of another order
// is recognised as such even when the keys of the two indexes have the same
// layout.
//
// The table properties, the names and the guards work on a closed cursor
// too; everything else needs it open.
//
// Used by one thread at a time (its session's).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/cursor_context.h"
#include "engine/core/directory_table.h"
#include "engine/core/session.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_key_fill.h"
#include "engine/cursor/field_calculator.h"
#include "engine/foundation/bitmap.h"
#include "engine/storage/data_file_header.h"
#include "engine/table/data_table.h"

namespace cairn {

class TDataDirectory;

// The current order of a cursor that reads records in slot order, and of a
// cursor that has chosen none yet.
constexpr int kPhysicalOrder = 255;
constexpr int kNoIndexChosen = 128;

// The open mode of a blob opened for reading only.
constexpr uint8_t kBlobReadOnly = 1;

template <class T>
struct TCursorCallback {
  void* ClientData = nullptr;
  T Callback = nullptr;
};

class TDataCursor final : public TDirectoryMember, public TCursorContext {
 public:
  // A new closed cursor in the directory's list; the directory frees it
  // with itself unless it is freed first (Free).
  static TDataCursor& Create(TDataDirectory& owner);
  // Leaves the directory's list, then Reset.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;
  void Free();

  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataSession& DataSession() const;
  // The open table; the cursor must be open.
  TDataTable& DataTable() const { return *FDataTable; }

  // ---- Life cycle ----

  // Closes the cursor (a temporary table is dropped) and frees its blobs.
  void Reset() override;
  void CheckCallbacks(void* newClientData) override;

  // Only while closed (10031). The data extension is removed and the name
  // cut to 60 bytes.
  void SetTableName(std::string_view name);
  const std::string& TableName() const { return FTableName; }
  void SetErrorTableName(std::string_view name);
  // The error name when set, else the table name.
  std::string ProperTableName() const;

  // Opening flags, set while closed.
  bool FExclusive = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;

  // Opens or shares the table through the directory (unless initializeOnly:
  // the caller attached the table with AttachTable), builds the field list,
  // rebuilds the indexes of a table opened with a missing index file, and
  // goes to the start of the primary index (physical order for a query's
  // source table; no order at all when repairing). Nothing when open.
  void OpenCursor(bool initializeOnly = false);
  // Frees the blobs, ends the range, releases the table to the directory.
  // Nothing when closed.
  void CloseCursor(bool freeIfTemporary = true);
  // The table an initializeOnly open works on.
  void AttachTable(TDataTable& table) { FDataTable = &table; }
  bool IsOpen() const { return FIsOpen; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }

  // ---- Guards (raising with the table and database names) ----

  void CheckNotOpen() const;      // 10031
  void CheckNotReadOnly() const;  // 11013
  void CheckExclusive() const;    // 10253
  // Commits an active transaction of the directory (not for query results
  // that are not source tables).
  void CheckTransaction();
  // Raises errorCode, with errorMessage as its extra text, unless it is 0.
  void CheckError(uint16_t errorCode, std::string_view errorMessage = {}) const;

  // ---- Fields ----

  uint16_t FieldCount() const { return static_cast<uint16_t>(FFieldDefinitions.size()); }
  // Bytes of a record buffer of this cursor.
  uint32_t RecordSize() const { return FRecordSize; }
  const TFieldDefinitions& FieldDefinitions() const { return FFieldDefinitions; }
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }

  // Logical fields; 9985 when nothing matches. GetFieldDefinition goes by
  // position, or by number while the structure is being changed.
  const TFieldDefinition& GetFieldDefinitionByPos(uint16_t fieldIndex) const;
  const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t fieldNum) const;
  const TFieldDefinition& GetFieldDefinition(uint16_t fieldNum) const;
  const TFieldDefinition& GetFieldDefinitionByName(std::string_view name) const;
  bool FieldExists(std::string_view name) const;
  // Physical fields, those of the table.
  const TFieldDefinition& GetPhysicalFieldDefinitionByPos(uint16_t fieldIndex) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByNumber(uint16_t fieldNum) const;
  const TFieldDefinition& GetPhysicalFieldDefinition(uint16_t fieldNum) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByName(std::string_view name) const;
  // The position of a physical field (0 when none).
  uint16_t GetPhysicalFieldNumber(std::string_view name) const;
  // The physical field a logical one comes from; null when it comes from
  // none (a computed field).
  const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view name) const;
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& definition);
  void UpdatePhysicalFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& definition);
  const TIndexDefinition& GetIndexDefinition(int indexPos) const;

  // Replaces the logical field list (query results): the definitions are
  // checked by the field rules (offsets kept, computed fields allowed),
  // computed fields are placed after the record, and their values come from
  // calculator, which must outlive the cursor's use of the list and is
  // required when any field is computed.
  void SetFieldMapping(const TFieldDefinitions& fields, TFieldCalculator* calculator);
  // The same placement for the current list.
  void SetDefaultFieldMapping();

  // Field values of record buffers of this cursor (field_value.h rules).
  // GetField: true when the field has a value; value receives DataSize bytes.
  bool GetField(uint16_t fieldNum, const uint8_t* record, uint8_t* value) const;
  // Writes a logical field (computed ones only with writeToExpressions);
  // then, unless a computed field was written, the computed fields are
  // calculated again.
  void PutField(uint16_t fieldNum, uint8_t* record, const uint8_t* value,
                bool writeToExpressions = false, bool blobEmpty = false);
  bool GetPhysicalField(uint16_t fieldNum, const uint8_t* record, uint8_t* value) const;
  void PutPhysicalField(uint16_t fieldNum, uint8_t* record, const uint8_t* value,
                        bool blobEmpty = false);
  // The field reader of computed fields: a field's bytes (a blob field's
  // whole value, a memo's with a terminating zero); false when blank.
  bool ReadFieldValue(const TFieldDefinition& field, const uint8_t* record,
                      std::vector<uint8_t>& value);
  // Recomputes the computed fields of a record buffer.
  void CalculateFields(uint8_t* record);

  // Record buffer helpers.
  void ClearRecord(uint8_t* record) const;
  void InitRecord(uint8_t* record) const;
  TMD5Digest CalcRecordHash(const uint8_t* record) const;

  // ---- Table properties ----

  // Read from the table when open; from the data file alone when closed
  // (an encrypted table then asks the session for its password).
  int32_t LocaleID();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncID();
  // "1.00" ... "4.00".
  std::string VersionNum();
  // The data header, and the text of the password of an encrypted table
  // (the session's password that fits).
  TDataHeader GetDataHeader(std::string& password);
  // Open cursor only.
  THeaderImage GetIndexHeader() const { return FDataTable->GetIndexHeader(); }
  THeaderImage GetBlobHeader() const { return FDataTable->GetBlobHeader(); }
  int32_t IndexPageBufferSize() { return IndexPageSize() - 13; }
  int32_t BlobBlockBufferSize() { return BlobBlockSize() - 18; }

  int32_t LastRecordID() const { return FDataTable->LastRecordID(); }
  int32_t NextRecordID() { return FDataTable->NextRecordID(); }
  int32_t LastBlobSignature() const { return FDataTable->LastBlobSignature(); }
  int32_t NextBlobSignature() { return FDataTable->NextBlobSignature(); }
  int32_t NextFreeRecordNumber() const { return FDataTable->NextFreeRecordNumber(); }
  int32_t TotalRecordCount() const { return FDataTable->RecordCount(); }
  int32_t PhysicalRecordsUsed() const;
  int32_t PhysicalPagesUsed() const;
  int32_t PhysicalBlocksUsed() const;
  uint16_t PhysicalRecordSize() const { return FDataTable->RecordLength(); }
  uint16_t PhysicalFieldCount() const { return FDataTable->FieldCount(); }
  uint16_t BlobFieldCount() const { return FDataTable->BlobFieldCount(); }
  int IndexCount() const { return FDataTable->IndexCount(); }
  bool AutoPrimaryIndex() const { return FDataTable->AutoPrimaryIndex(); }
  // The sum of the three file sizes; 0 when closed.
  int64_t TableSize() const;

  // Full-text parameters, read once per open; setting them writes them.
  const TTextIndexParams& GetTextIndexParams();
  void SetTextIndexParams(const TTextIndexParams& params);

  // ---- Callbacks ----

  void SetSteppedProgressCallback(void* clientData, pSteppedProgressCallback callback);
  void SetLogCallback(void* clientData, pLogCallback callback);
  void SetProgressCallback(void* clientData, pProgressCallback callback);
  void SetDataLostCallback(void* clientData, pDataLostCallback callback);
  void DoSteppedProgress(std::string_view step, uint16_t percentDone);
  void DoLog(std::string_view message);
  void DoProgress(uint16_t percentDone);
  // The callback may clear continueWork or set stopAsking.
  void DoDataLost(TDataLossCause cause, std::string_view contextInfo, bool& continueWork,
                  bool& stopAsking);

  // ---- Change detection and read locks ----

  // The session's strict change detection is off and this is set: the
  // cursor does not compare stamps at the start of an operation.
  bool FNoCursorChangeDetection = false;
  // Copies the open table's three header stamps as seen.
  void SynchLastUpdateStamps();
  // Whether the open table's stamps differ from those seen (never on an
  // exclusive or marked read-only table).
  bool PerformChangeDetection() const;
  // The refresh: stamps, range positions, position.
  void ForceRefresh();
  void CheckCursorChanges();
  // The table read lock for the running operation, refreshing the cursor
  // when the table changed (nothing on an exclusive or read-only table).
  void ReadLockTable();
  void ReadUnlockTable();
  // Takes and gives back the read lock: the disk state, whatever the mode.
  void Refresh();

  // TCursorContext: the records the cursor reads next in physical order,
  // and the read lock of a cache miss (no refresh).
  int32_t ReadAheadCount(TReadDirection direction) override;
  bool CacheMissReadLock() override;
  // Read-ahead statistics: the records of the last read-ahead, how many
  // read-aheads brought more than one record, and their records in all.
  int32_t RecordsToRead() const { return FRecordsToRead; }
  int32_t TotalReadAheads() const { return FTotalReadAheads; }
  int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // ---- Order ----

  int IndexPos() const { return FIndexPos; }
  const std::string& IndexName() const { return FIndexName; }
  // Nothing when that order is current already. Ends the range, then finds
  // the current record again in the new order. An unknown position or name
  // raises 10022.
  void SetIndexPos(int indexPos);
  void SetIndexName(std::string_view name);
  // The key layout of the current index (index order only).
  const TKeyLayout& KeyLayout() const { return FDataTable->KeyLayout(FIndexPos); }
  uint16_t KeySize() const { return IndexOrder() ? KeyLayout().KeySize() : 0; }

  // ---- Position ----

  bool IsBOF() const { return FBOF; }
  bool IsEOF() const { return FEOF; }
  // The visible records: the entries of the range, or every record.
  int32_t RecordCount() const;
  // The logical number of the current record (1 = first visible), 0 when
  // none.
  int32_t RecordNumber() const;
  // The slot number of the current record, 0 when none is visible.
  int32_t PhysicalRecordNumber() const;
  // The current record as last read.
  const uint8_t* CurrentRecord() const { return FCurrentRecord.data(); }

  void SetToBegin();
  void SetToEnd();
  // 0 and the record copied (when record is given), or 8706 / 8705 with the
  // buffer zero-filled.
  uint16_t GetNextRecord(uint8_t* record);
  uint16_t GetPriorRecord(uint8_t* record);
  // 0 and a copy of the current record; 8709 with no current record, 8705
  // at BOF, 8706 at EOF (the buffer zero-filled).
  uint16_t GetCurrentRecord(uint8_t* record);
  // Goes to the value-th visible record; true when that is where the cursor
  // is then.
  bool SetToRecordNumber(int32_t value);
  // Makes the record with that slot number current; a number that names no
  // live record clears the current record copy.
  void SetCurrentRecord(int32_t recordNumber);
  // Reads the current record again (nothing current: the copy is cleared).
  void RefreshCurrentRecord();
  // Finds the current record again after a change of order, range or table.
  void RepositionCurrentRecord();
  // Range positions for the current order.
  void RefreshRangeAndFilters();

  // ---- Search ----

  // Finds a key of the current index: key given (keyProvided, KeySize
  // bytes) or built from a record buffer. Partial when searchFieldCount is
  // 1 ... KeyFieldCount - 1, when the index is not unique, or when
  // partialLength is not 0 (then the first partialLength bytes of the field
  // after the search fields count too). A whole-key search with softSeek
  // lands on the next entry when there is no equal one. True when an equal
  // entry was found; the cursor is then on it, otherwise on the next entry
  // (or the last visible record). newRecord receives the current record.
  bool Find(bool keyProvided, const uint8_t* buffer, int searchFieldCount, bool softSeek,
            int partialLength, uint8_t* newRecord);
  // A whole-key search for the key of a record buffer.
  bool ExactFind(const uint8_t* record, uint8_t* newRecord);
  // Whether a search of the key reached an entry within the range.
  bool CompareFind(const uint8_t* record, int searchFieldCount);
  // Whether the key of the current record equals key over compareLength.
  bool CompareCurrentRecordToKey(const uint8_t* key, int compareLength);
  // Finds the first record in the current order whose fields (by number)
  // equal those of record: blank matches blank only, strings compare
  // ignoring case when caseInsensitive, the last field, when a string, on
  // its first lastPartialLength bytes (cut to a whole character). Uses an
  // index that starts with the fields when one fits (and no range of
  // another index is set), else scans the visible records in order. When
  // nothing matches the cursor stays where it was.
  bool Locate(std::span<const uint16_t> fields, const uint8_t* record, bool caseInsensitive,
              int lastPartialLength, uint8_t* newRecord);
  // The first index 0 ... IndexCount whose key starts with these fields in
  // order (with the case flag when a string field is among them).
  bool IndexAvailableForFields(std::span<const uint16_t> fields, bool caseInsensitive,
                               bool matchDescending, int& availableIndexPos) const;
  static bool CompareIndexDefinitions(const TIndexDefinition& first, const TIndexDefinition& second,
                                      bool partialFieldsMatch, bool descendingFieldsMatch,
                                      const TFieldDefinitions& fields);

  // ---- Ranges (index order only) ----

  // Begin and end keys given (keysProvided) or built from record buffers;
  // the key after the given fields is filled with the lowest (begin) or
  // highest (end) values. A null buffer gives an all-zero key.
  void SetRange(bool keysProvided, const uint8_t* beginBuffer, int beginFieldCount,
                const uint8_t* endBuffer, int endFieldCount);
  void ResetRange();
  bool RangeInEffect() const { return FRangeInEffect; }

  // ---- Bookmarks ----

  uint16_t BookmarkSize() const { return static_cast<uint16_t>(4 + PayloadSize()); }
  // The current place (a zero payload when no record is visible).
  void GetBookmark(uint8_t* bookmark) const;
  void ClearBookmark(uint8_t* bookmark) const;
  // Goes to the bookmarked place, or near it. True when nearSet or when the
  // cursor is then on the bookmarked record; a bookmark of another order
  // moves nothing and answers nearSet. suppressChangeDetection skips the
  // detection before the move.
  bool SetToBookmark(std::span<const uint8_t> bookmark, bool nearSet,
                     bool suppressChangeDetection = false);
  // -1, 0, 1 in the order of the bookmarks' order (tags first).
  int CompareBookmarks(std::span<const uint8_t> first, std::span<const uint8_t> second) const;

  // ---- Record blocks ----

  // Each fills up to numRecords consecutive record buffers (RecordSize
  // bytes each) and, when bookmarks is given, bookmarks (BookmarkSize
  // each), all under one read lock. At the end of the visible records
  // numRecords becomes the count read, the rest of the buffers is cleared
  // and 8706 (8705 backwards) is returned; otherwise 0.
  uint16_t ReadFirstRecordBlock(int32_t& numRecords, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadLastRecordBlock(int32_t& numRecords, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadNextRecordBlock(int32_t& numRecords, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadPriorRecordBlock(int32_t& numRecords, uint8_t* records, uint8_t* bookmarks);
  // From the readOffset-th visible record forward.
  uint16_t ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* records,
                                   uint8_t* bookmarks);
  // From readOffset records after (before, when negative) the bookmarked
  // place (or the place near it) forward; with resetPosition the cursor
  // goes back to where it was.
  uint16_t ReadBookmarkRecordBlock(int32_t readOffset, std::span<const uint8_t> bookmark,
                                   bool resetPosition, int32_t& numRecords, uint8_t* records,
                                   uint8_t* bookmarks);
  // Reads each bookmarked record again: status 0 and the bookmark updated;
  // status 1 with 8708 in bytes 1-4 when the record is gone; status 2 with
  // the error code in bytes 1-4 when reading failed. The position stays.
  void RefreshRecordBlock(int32_t numRecords, uint8_t* records, uint8_t* bookmarks);

  // ---- Blobs (reading) ----

  // Loads a blob field of a record buffer (under the read lock) and puts a
  // handle into the field; a field holding a handle of this cursor already
  // counts one more use. Out-of-date values are re-read from the stored
  // record when it is the same one, else 8708. 9998 for a negative value
  // that is no handle here, 10030 for another field's handle, 9494 past
  // 128 open blobs. newSize: the value's size.
  void OpenBlob(uint16_t fieldNum, uint8_t* record, uint8_t mode, bool usePhysicalFields,
                bool systemBlob, uint32_t& newSize);
  // One use less; the last puts the block number back into the field.
  void FreeBlob(uint16_t fieldNum, uint8_t* record, bool usePhysicalFields);
  // Copies readBytes bytes from offset (fewer at the end of the value, none
  // outside it). A negative offset or length, or an end beyond 2^31 - 1,
  // is refused with 10029 (actualBytes 0).
  void GetBlob(uint16_t fieldNum, const uint8_t* record, int64_t offset, uint8_t* buffer,
               int64_t readBytes, uint32_t& actualBytes, bool usePhysicalFields);
  uint32_t GetBlobSize(uint16_t fieldNum, const uint8_t* record, bool usePhysicalFields) const;
  bool ValidBlobHandle(uint16_t fieldNum, const uint8_t* record, bool usePhysicalFields) const;
  size_t OpenBlobCount() const { return FBlobs.Count(); }
  // Discards the blobs the engine opened, or all of them.
  void FreeAllBlobs(bool forceFree);

 private:
  explicit TDataCursor(TDataDirectory& owner);

  // A reading operation: BeginCursorRead, the work, ReadUnlockTable, also
  // on failure; nested operations run inside the outer one's.
  template <class F>
  auto Reading(F&& work, bool detect = true) -> decltype(work());
  void BeginCursorRead();
  bool Locked() const { return !(FExclusive || FMarkedReadOnly); }
  // Gives the read lock back and takes it again, with detection: a long
  // scan lets writers in.
  void YieldReadLock();

  std::string ErrorDatabaseName() const;
  [[noreturn]] void RaiseCursorError(uint16_t code, std::string_view field = {},
                                     std::string_view index = {}) const;
  const TFieldDefinition& FieldOrRaise(const TFieldDefinition* field, std::string_view name) const;
  void BuildFieldList();
  void PlaceComputedFields();
  void AllocateBuffers();
  TDataHeader ClosedHeader(std::string& password);

  // Order.
  bool IndexOrder() const { return FIndexPos != kPhysicalOrder && FIndexPos != kNoIndexChosen; }
  // A cursor opened for repairing has no order: it lands nowhere.
  bool NoOrder() const { return FIndexPos == kNoIndexChosen; }
  void SelectIndex(int indexPos);
  int IndexPosOf(std::string_view name) const;
  void BuildPhysicalBitmap();

  // Moves; each lands on a visible record (read into the current record)
  // or reports that there is none and leaves the position as it was.
  bool MoveFirst();
  bool MoveLast();
  bool MoveStep(bool forward);
  // Lands on the first visible entry not below key (over KeySize bytes);
  // false when there is none. found: the entry equals key over
  // compareLength.
  bool MoveToKey(const uint8_t* key, int compareLength, bool& found);
  // In physical order: the live record numbered recordNumber or the next
  // one after it.
  bool MoveToRecord(int32_t recordNumber);
  void TakeScratch();
  void LandPhysical(int32_t recordNumber, int32_t sequence);
  // The place of a live record in physical order.
  int32_t PhysicalSequenceOf(int32_t recordNumber) const;
  // The read-ahead of a read of recordNumber in physical order.
  int32_t ReadAheadFrom(int32_t recordNumber, TReadDirection direction);
  bool ReadPhysical(int32_t recordNumber, TReadDirection direction);
  bool WithinRange(const uint8_t* key) const;
  void SetEmptyPosition();
  void AfterRead();
  // Lands at the last visible record (after a search past the end).
  void SettleAtEnd();

  // Search.
  // 10022 in physical order: keys need an index.
  void RequireIndexOrder() const;
  // Seeks the first entry within the range not below key (KeySize bytes)
  // into the scratch position and record; true when there is one.
  bool SeekScratch(const uint8_t* key);
  // The bytes of the partial last field of a Locate (0: the whole field).
  int PartialBytes(const TFieldDefinition& field, const uint8_t* record,
                   int lastPartialLength) const;
  bool FieldsMatch(std::span<const uint16_t> fields, const uint8_t* candidate,
                   const uint8_t* record, bool caseInsensitive, int lastPartialLength);
  int SearchKey(bool keyProvided, const uint8_t* buffer, int searchFieldCount, int partialLength);
  bool LocateByIndex(int indexPos, std::span<const uint16_t> fields, const uint8_t* record,
                     int lastPartialLength);
  bool LocateByScan(std::span<const uint16_t> fields, const uint8_t* record, bool caseInsensitive,
                    int lastPartialLength);
  void BuildRangeKey(bool keysProvided, const uint8_t* buffer, int fieldCount, bool highest,
                     std::vector<uint8_t>& key);

  // Bookmarks.
  size_t PayloadSize() const { return IndexOrder() ? KeySize() : 4; }
  bool BookmarkFits(std::span<const uint8_t> bookmark) const;
  bool OnBookmark(std::span<const uint8_t> bookmark) const;
  bool MoveToBookmark(std::span<const uint8_t> bookmark, bool nearSet);

  // Record blocks.
  enum TBlockStart { bsFirst, bsLast, bsNext, bsPrior };
  uint16_t ReadBlock(TBlockStart start, int32_t& numRecords, uint8_t* records, uint8_t* bookmarks);
  // Copies the current record and those after it (before it) into the
  // block; started: the cursor is on the first of them; fromEnd: it started
  // from an end of the order, so reading nothing means nothing is visible.
  uint16_t FillBlock(bool started, bool fromEnd, bool forward, int32_t& numRecords,
                     uint8_t* records, uint8_t* bookmarks);
  // The whole position, to go back to.
  struct TSavedPosition {
    TIndexPosition At;
    int32_t CurRecordNumber = 0;
    int32_t SequenceNumber = 0;
    bool BOF = false;
    bool EOF_ = false;
    std::vector<uint8_t> Record;
  };
  TSavedPosition SavePosition() const;
  void RestorePosition(const TSavedPosition& saved);

  // Blobs.
  const TFieldDefinition& BlobField(uint16_t fieldNum, bool usePhysicalFields) const;

  TDataDirectory& FDataDirectory;
  TDataTable* FDataTable = nullptr;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  // Reading operations in progress (an operation may call others).
  int FReadDepth = 0;

  // Fields.
  TFieldDefinitions FFieldDefinitions;
  uint32_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  bool FCalculatingFields = false;
  TFieldCalculator* FCalculator = nullptr;
  std::vector<uint8_t> FCalculatedValue;
  int32_t FLocaleID = 0;
  std::unique_ptr<TKeyFill> FKeyFill;

  // Record buffers: the current record; where a move that may not land
  // reads its record first; the copy a blob field is read from for a
  // computed field or a comparison.
  std::vector<uint8_t> FCurrentRecord;
  std::vector<uint8_t> FScratchRecord;
  std::vector<uint8_t> FBlobRecord;

  // Order and position.
  int FIndexPos = kNoIndexChosen;
  std::string FIndexName;
  TIndexPosition FAt;         // index order: the current entry
  TIndexPosition FScratchAt;  // where a move that may not land goes first
  int32_t FCurRecordNumber = 0;
  int32_t FSequenceNumber = 0;
  bool FBOF = false;
  bool FEOF = false;
  // Physical order: the live records.
  TDataBitmap FPhysicalBitmap;

  // Range.
  std::vector<uint8_t> FBeginKey;
  std::vector<uint8_t> FEndKey;
  int32_t FBeginSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;
  bool FRangeInEffect = false;
  // Search work buffers, kept so that searches allocate nothing.
  std::vector<uint8_t> FSearchKey;
  std::vector<uint8_t> FCompareKey;
  std::array<std::vector<uint8_t>, 4> FLocateValues;

  // Blobs.
  TCursorBlobList FBlobs;

  // Read-ahead totals.
  int32_t FRecordsToRead = 1;
  int32_t FReadAheadFirst = 0;  // the records the last read-ahead brought in
  int32_t FReadAheadLast = -1;
  int32_t FTotalReadAheads = 0;
  int64_t FTotalSizeReadAheads = 0;

  // Change detection.
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;

  TCursorCallback<pSteppedProgressCallback> FSteppedProgressCallback;
  TCursorCallback<pLogCallback> FLogCallback;
  TCursorCallback<pProgressCallback> FProgressCallback;
  TCursorCallback<pDataLostCallback> FDataLostCallback;
};

template <class F>
auto TDataCursor::Reading(F&& work, bool detect) -> decltype(work()) {
  if (FReadDepth > 0) return work();
  struct TOperation {
    TDataCursor& Cursor;
    bool Ended = false;
    explicit TOperation(TDataCursor& cursor) : Cursor(cursor) { ++Cursor.FReadDepth; }
    void End() {
      Ended = true;
      --Cursor.FReadDepth;
      Cursor.ReadUnlockTable();
    }
    ~TOperation() {
      if (Ended) return;
      --Cursor.FReadDepth;
      // The operation's own error is passing on; a failure to give the
      // lock back too cannot replace it.
      try {
        Cursor.ReadUnlockTable();
      } catch (const std::exception&) {
      }
    }
  } operation(*this);
  if (detect) BeginCursorRead();
  if constexpr (std::is_void_v<decltype(work())>) {
    work();
    operation.End();
  } else {
    auto result = work();
    operation.End();
    return result;
  }
}

}  // namespace cairn
