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
// Filters (up to 64) hide the records that do not pass them: while any
// filter is active, the visible records are those that pass every active
// filter (and lie within the range), RecordCount counts them and logical
// record numbers count only them. Navigation in index order goes through
// the keys of the visible records; in physical order through their bitmap.
//
// The table properties, the names and the guards work on a closed cursor
// too; everything else needs it open.
//
// Used by one thread at a time (its session's).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/cursor_context.h"
#include "engine/core/directory_table.h"
#include "engine/core/session.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/cursor_key_fill.h"
#include "engine/cursor/field_calculator.h"
#include "engine/cursor/field_limits.h"
#include "engine/cursor/field_text.h"
#include "engine/cursor/table_stream.h"
#include "engine/foundation/bitmap.h"
#include "engine/storage/data_file_header.h"
#include "engine/table/data_table.h"

namespace cairn {

class TDataDirectory;

// The current order of a cursor that reads records in slot order, and of a
// cursor that has chosen none yet.
constexpr int kPhysicalOrder = 255;
constexpr int kNoIndexChosen = 128;

// Open modes of blobs: reading only; reading and writing (what is written
// goes into the record with the next change of its buffer); a private copy,
// never written back.
constexpr uint8_t kBlobReadOnly = 1;
constexpr uint8_t kBlobReadWrite = 2;
constexpr uint8_t kBlobPrivateCopy = 3;

// Answers of the cache error callback (the engine's TAbortAction values,
// and one more).
enum TCacheErrorResponse : uint8_t {
  cePass = 0,   // the error is raised
  ceAbort = 1,  // the applying ends silently
  ceRetry = 2,  // the same record is applied again, as the callback left it
  ceSkip = 3    // the record is left out and the applying goes on
};

// A record of a cached-updates copy failed to apply to its table:
// operationType 0 insert, 1 update, 2 delete; retrying says that this
// record failed before. response starts at cePass.
using pCacheErrorCallback = bool (*)(void* ClientData, int32_t RecordNumber, uint32_t RecordSize,
                                     uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                     const std::exception& E, uint8_t OperationType, bool Retrying,
                                     uint8_t& Response);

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
  // Changes through this cursor call neither the trigger nor the error
  // callback (maintenance, cached-update copies).
  bool FSuppressTriggers = false;
  // Appended records keep the identifier they bring instead of getting the
  // table's next one (copies that keep record identities).
  bool FSuppressRecordIDs = false;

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
  // Runs work, which calls reading operations of this cursor, as one
  // reading operation: the change detection runs once at its start, and
  // the read lock that a cache miss takes is held until work returns, so
  // that a record and its blobs, or a block of records and theirs, cost one
  // lock cycle and come from one state of the table. work must not change
  // records: a change waits for the read locks to go. Returns what work
  // returns.
  template <class F>
  auto ReadTogether(F&& work) -> decltype(work()) {
    return Reading(std::forward<F>(work));
  }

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
  //
  // With lockIt the record is read for an edit, and record must hold the
  // caller's copy of the current record as it was read. Under the
  // pessimistic protocol the record is locked (10258 when it cannot be),
  // and stays locked until the edit is posted with unlockIt or cancelled.
  // Unless the table is exclusive, a copy that is no longer the stored
  // record (another identifier or hash, or the record deleted) raises 8708.
  // The end-of-data answers lock nothing, and a read that fails leaves no
  // lock behind.
  uint16_t GetCurrentRecord(uint8_t* record, bool lockIt = false);
  // 0 and a new record made from the current one in record: its values,
  // with the header of a new record (no number, identifier or hash), blank
  // auto-increment fields (the append numbers them) and every blob field
  // with a value open read-write as a value of its own, loaded from the
  // stored chain, so that the append writes it into the new record's own
  // chain. The end-of-data answers as GetCurrentRecord, record untouched.
  // A blob that cannot be opened frees those opened and raises.
  uint16_t CloneCurrentRecord(uint8_t* record);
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
  // Range positions for the current order; with filters in effect the
  // bitmaps of the range and of every active filter, built again for the
  // whole table, and the visible records.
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
  // another index is set): the first visible match in that index. Else the
  // first visible match in the current order, found through a filter of
  // the fields compared with the values as constants. When nothing matches
  // the cursor stays where it was.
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
  // highest (end) values. A null buffer leaves that side open: the lowest
  // (begin) or highest (end) key of the order.
  void SetRange(bool keysProvided, const uint8_t* beginBuffer, int beginFieldCount,
                const uint8_t* endBuffer, int endFieldCount);
  void ResetRange();
  bool RangeInEffect() const { return FRangeInEffect; }

  // ---- Filters ----

  // Makes a filter (inactive) and returns its handle. A text is parsed and
  // verified against the physical fields (10051 for its errors, and for a
  // tree that is not a condition: "filter expression must be a boolean
  // expression"), its string comparisons take the case and partial-match
  // settings, and its conditions are rated against the indexes and
  // reordered. Neither text, tree nor callback: 10051 "invalid filter
  // specified". A 65th filter: 9482.
  TFilterHandle AddFilter(TFilterParams params);
  // Switch one filter (kAllFilters: every filter) on or off; activating
  // builds its bitmap. The cursor stays on its record when that is still
  // visible, else moves to the next visible one. A filter that used the
  // bitmaps of one that goes off is built again. An unknown handle: 10050.
  void ActivateFilter(TFilterHandle handle);
  void DeactivateFilter(TFilterHandle handle);
  // Frees one filter (kAllFilters: every filter), then as DeactivateFilter.
  // An unknown handle: 10050.
  void DropFilter(TFilterHandle handle);
  // For a filter whose tree holds parameter nodes with an expression in
  // FParamExpToken (conditions against another table's record): each such
  // parameter takes the value of its expression, evaluated through values
  // (null: the parameters keep the values the caller set) with the locale
  // given; then the tree is rated again and, when active, its bitmap built
  // again.
  void ResetFilter(TFilterHandle handle, TExpressionSource* values, int32_t localeId);
  // The AND combination of the levels of all filters; olNone without any.
  TOptimizeLevel FilterOptimizeLevel() const;
  // A filter of this cursor; 10050 for an unknown handle.
  const TFilter& GetFilter(TFilterHandle handle) const;
  bool FiltersInEffect() const { return FFiltersInEffect; }
  // Seconds the last activation took.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // After the cursor inserted (oldRecord null) or changed the record
  // recordUpdated, whose values are now record (a record buffer of the
  // cursor): the range positions, or, with filters in effect, the record
  // tested again by every active filter (its bit in each bitmap, the range
  // and the visible records; its key among the visible keys, the old one
  // built from oldRecord); in physical order it is among the live records.
  // An evaluation error raises 10051 and leaves the record hidden.
  void RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* record,
                                   const uint8_t* oldRecord);
  // After the cursor deleted recordDeleted (record: its values before): its
  // bits are cleared everywhere and its key leaves the visible keys.
  void RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* record);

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

  // ---- Import, export and table streams ----
  //
  // Delimited text (field_text.h, delimited_text_reader.h) and the table
  // stream image (table_stream.h). An import appends through AppendRecord;
  // a stream load, which keeps identities and writes blobs of its own,
  // through the open table's changes, one change under the table write lock
  // each (nothing on an exclusive table). A failure keeps the records
  // written before it.
  // Progress, when asked for, goes to the progress callback under the
  // session's step.

  // Writes the visible records of the current order from its start, one
  // line each, with a header line of the field names first when asked.
  // fields: the cursor's fields to write, by name. Strings are quoted, and
  // so is every other value or name that holds the delimiter or a quote or
  // starts with a blank; blobs are written empty. Refused (11310): no
  // fields; a string holding CR or LF (naming record and field); a value
  // without text; a delimiter that is CR, LF, NUL or a quote; a decimal
  // separator equal to the delimiter; a target that is one of the engine's
  // open files or has a table file's extension or the lock file's name.
  // The text goes into a new file beside the target, which replaces the
  // target only when complete; on failure the target is as it was. Returns
  // the number of records written.
  int32_t ExportTable(std::string_view fileName, const TTextFormat& format, bool writeHeaders,
                      std::span<const TFieldDefinition> fields, bool sendProgress = false);
  // Appends one record per line of the file (opened read-only and
  // exclusively; a record the error callback aborts is left out), each
  // value into the field of its column: the fields given (an empty name
  // skips its column) or, with readHeaders, those the first line names
  // (9985 for an unknown name; duplicates refused).
  // Fields without a value are blank or keep their defaults; blobs are not
  // imported. Refused (11309, naming line and column): a value beyond the
  // list, a value its field cannot hold (longer than the field, out of the
  // type's range, not of the type), the reader's own faults; a read-only
  // cursor (11013). Returns the number of records added.
  int32_t ImportTable(std::string_view fileName, const TTextFormat& format,
                      std::span<const TFieldDefinition> fields, bool readHeaders,
                      bool sendProgress = false);
  // The stream image of the table: modes 0 and 1 the visible records of
  // the current order from its start; mode 2 every slot of the table, in
  // slot order, whose status is not 0, with bytes 1-4 as stored.
  std::vector<uint8_t> SaveToStream(uint8_t mode, bool sendProgress = false);
  // Reads an image into the table. Stream fields go to the table's fields
  // of their names (9985 for a name the table lacks), converted when their
  // types differ (field_conversion.h), and checked as every change checks
  // its fields (CheckRecordValidity) but for a copy that keeps identities.
  // Mode 0 appends new records; mode 1 appends keeping record numbers,
  // identifiers and hashes, status 0; mode 2 deletes, rewrites or appends.
  // A rewrite or delete goes only to a live slot that still holds the
  // stream's record (the same identifier and, from version 41800, hash):
  // 8708 otherwise. A rewritten record keeps its fields that the stream
  // lacks; an appended one gets a new identifier.
  // In mode 2 a failing record goes to the cache error callback (CacheError:
  // raise, end the load, retry the record as the callback left it, or skip
  // it and go on). Every length is bounded by the bytes left, and every
  // record must use some.
  // A read-only cursor is refused (11013).
  void LoadFromStream(std::span<const uint8_t> source, uint8_t mode, bool sendProgress = false);

  // Makes current the record of this cursor's table that source (a cursor
  // of the same table) is on: in index order by the current index's key
  // of source's record, in physical order by its slot. 8710 unless a
  // record with exactly that key (or that identifier) is found.
  void SetToDataCursor(TDataCursor& source);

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

  // ---- Changes ----
  //
  // Records are given in the cursor's layout. Each change is one step:
  // the before-trigger; the table write lock (inside a transaction only the
  // comparison of the table's stamps, the transaction holding the table);
  // the record lock; the checks, all before anything is written (validity
  // of the fields, unique keys, a concurrent change); the table's change of
  // its data, index and blob files with their flush; the record's place in
  // the cursor; the locks given back in the opposite order, also on
  // failure; the after-trigger. A refused change leaves the files as they
  // were and consumes no identifier.
  //
  // A failure before the after-trigger goes to the engine's error callback
  // (unless FSuppressTriggers), whose answer raises it, ends the change
  // silently (abort), or runs it again from the before-trigger (retry). The
  // change is done once the after-trigger runs: its failure is raised as
  // it is. Each change returns true when it was done, false when the error
  // callback aborted it.
  //
  // Blob fields: a field holding the handle of a blob open read-write on
  // this cursor gives the value to write. An append writes every such blob
  // (changed or not) into the new record's own chain: the chain the slot
  // kept from a deleted record, or a new one, never the chain the value was
  // loaded from; other blob fields are stored blank. A modify writes the
  // blobs changed through PutBlob or TruncateBlob and keeps the stored value
  // of every other blob field, whatever the caller's copy holds. Private
  // copies are never written. After the change the caller's buffer holds
  // the record number in bytes 1-4 and the written blobs' new signatures;
  // its handles stay open.
  //
  // Every change refuses a read-only cursor (11013).

  // 9732 for a blank Required field, 9730 / 9731 for a value below the
  // Minimum or above the Maximum (field_limits.h), for the first field in
  // position order.
  void CheckRecordValidity(const uint8_t* record) const;
  // Inserts a record. Unless skipAutoInc, blank auto-increment fields get
  // the next values (an explicit value is kept and moves the counter up);
  // unless copyRecordNo bytes 1-4 are stored as 0; with setRecordHash the
  // record hash is computed, otherwise kept as given; skipKeyChecks leaves
  // a duplicate key to the index itself (still refused). The new record
  // becomes current; refreshFilter brings the range up to date first.
  bool AppendRecord(uint8_t* record, bool refreshFilter = true, bool setRecordHash = true,
                    bool skipKeyChecks = false, bool skipAutoInc = false,
                    bool copyRecordNo = false);
  // Replaces the current record (8709 when there is none). Its identifier
  // stays. The record is compared with the copy the edit began from (the
  // one read with GetCurrentRecord and lockIt; without such a read, the
  // caller's copy): 8708 when it was changed or deleted since, or when a
  // blob written now was rewritten since. Under the pessimistic protocol
  // the edit's lock stays unless unlockIt; under the optimistic one the
  // record is locked for the write only. A post that fails under the
  // pessimistic protocol keeps the edit's lock.
  bool ModifyRecord(uint8_t* record, bool unlockIt = true, bool refreshFilter = true,
                    bool skipKeyChecks = false);
  // Deletes the current record; record is the caller's copy of it (8708
  // when the stored record is no longer that copy). 8709 when the cursor is
  // on no record (before the first or after the last included); nothing is
  // locked then, and record is cleared. The cursor goes on to the record
  // after it.
  bool DeleteRecord(uint8_t* record, bool refreshFilter = true);
  // Runs work, which appends, modifies and deletes records through this
  // cursor, as one change of the table (TDataTable::ChangeTogether): what
  // a table nobody else has open needs, filled or emptied in bulk, such as
  // a query's result. 10253 unless the cursor is exclusive. A failure
  // undoes every change of work and brings the cursor up to date.
  void ChangeTogether(const std::function<void()>& work);
  // Ends an edit: gives back the pessimistic edit lock, forgets the record
  // the edit began from.
  void CancelRecord();
  // The record the edit in progress began from (zero when none).
  const uint8_t* LastRecord() const { return FLastRecord.data(); }
  // The cursor works on a cached-updates copy of a table: its records are
  // stored with status 3, its deletes only mark the slot, and record
  // hashes stay those of the original.
  bool CachedUpdates() const { return FCachedUpdates; }

  // ---- Batch changes ----
  //
  // The values of one record come in a parameter record that packs, for
  // each logical field in order, an indicator byte (1 value, 0 blank) and
  // then the field's DataSize value bytes or, for a blob field, an int32
  // length and the address of that many bytes (kParamBlobReferenceSize in
  // all with the indicator). Blob values are written through blobs the
  // change opens and releases again; a blank blob is stored empty.
  // Each call reports its outcome in the record buffer: status 0 (done),
  // or 2 with the error code in bytes 1-4; a record that is gone gives
  // status 1 with 8708. The read lock is held only while moving and
  // reading, never across a change.

  static constexpr size_t kParamBlobReferenceSize = 1 + 4 + sizeof(const uint8_t*);
  size_t ParamRecordSize() const;
  // Appends a record made from a new record (InitRecord) and the
  // parameters; on success the bookmark of the new record and one more
  // added.
  void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecord, uint8_t* record,
                      uint8_t* bookmark);
  // Goes to the bookmarked record, reads it for an edit, applies the
  // parameters and posts it (unlocking it); on success the bookmark of the
  // record and one more updated.
  void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecord, uint8_t* record,
                         uint8_t* bookmark);
  // Deletes the bookmarked records, each compared with its record buffer
  // (the caller's copy), stepping back one record after each; a deleted
  // record's buffer gets status 1 and counts.
  void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* records,
                         const uint8_t* bookmarks);

  // ---- Cached updates ----
  //
  // A cursor can work on a private copy of its table and apply the changes
  // later. The copy lives in an in-memory directory of a session of its
  // own: a temporary, exclusive table with the table's locale, versions,
  // description, page and block sizes, last auto-increment value and
  // full-text parameters, its visible fields, the indexes whose key fields
  // are all among them, and the current index of this cursor when it has
  // one. Its cursor calls no triggers; its records keep the identifiers and
  // hashes they had in the table, records written in it are marked
  // (status 3) and its deletes only mark the slot, so that applying knows
  // what changed. Closing this cursor frees the copy with its session.

  // The copy, made on first use and filled afresh from the table on every
  // call.
  TDataCursor& GetCachedUpdatesCursor();
  // Fills the copy again with every record of the table (what was changed
  // in it is dropped) and takes over the last auto-increment value.
  void PopulateCachedUpdates();
  // Called on a copy: applies what was changed in it to dest, the cursor it
  // was made from, record by record in slot order. A record added in the
  // copy is appended (with a new identifier, the checks applied); a changed
  // one is read for an edit and rewritten, and a deleted one deleted, both
  // only while the table's record is still the one copied (8708 otherwise).
  // A record that fails goes to dest's cache error callback (CacheError);
  // without one, or with the answer cePass, its error is raised.
  void ApplyCachedUpdatesToCursor(TDataCursor& dest);
  void SetCacheErrorCallback(void* clientData, pCacheErrorCallback callback);
  // The callback's answer for a record that failed to apply (cePass when no
  // callback is set): record is the copy's record (recordSize bytes), which
  // the callback may change for a retry; oldRecord the table's, when there
  // is one.
  uint8_t CacheError(int32_t recordNumber, uint32_t recordSize, uint8_t* record,
                     const uint8_t* oldRecord, const std::exception& error, uint8_t operationType,
                     bool retrying);

  // ---- Locks and flushing ----
  //
  // Nothing is locked on an exclusive or marked read-only table. Taking a
  // lock that finds the table changed by someone else, or changed through
  // another cursor of the session, refreshes the cursor. A lock call that
  // takes the table read lock for its detection gives it back before it
  // returns.

  void WriteLockTable();
  void WriteUnlockTable();
  // Record numbers are slot numbers; 0 names the current record.
  void LockRecord(int32_t recordToLock = 0);
  void UnlockRecord(int32_t recordToUnlock = 0);
  // Whether this session's table holds a lock on the current record (not
  // whether somebody else does).
  bool RecordIsLocked() const;
  void LockTable();
  void UnlockTable();
  bool TableIsLocked() const;
  // Semaphores 1 ... 1,024, also on an exclusive table; false when refused.
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);
  // Writes what the caches hold (forceFlush, or a shared table); an
  // exclusive table without forceFlush only moves the header stamps, its
  // changes staying in the caches. Either way the cursor then counts the
  // table as seen.
  void FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader,
                    bool forceIndexHeader, bool forceBlobHeader);
  void FlushOSBuffers();
  // Drops the caches without writing (optionally re-reading headers and
  // index definitions).
  void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);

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

  // ---- Blobs (writing) ----
  //
  // Writes change the open value only (a blob open read-write; otherwise
  // they are ignored); the record's next change writes it into the blob
  // file. Positions run from 0 to 2^31 - 1 (10029 beyond). 10030 for a field
  // that holds no handle of this cursor.

  // Copies writeBytes bytes at offset, growing the value (with zero bytes
  // between its old end and offset); the field's indicator then says
  // whether the value is empty.
  void PutBlob(uint16_t fieldNum, uint8_t* record, int64_t offset, const uint8_t* buffer,
               int64_t writeBytes, bool usePhysicalFields);
  // Cuts (or grows with zeros) the value to newBytes.
  void TruncateBlob(uint16_t fieldNum, uint8_t* record, int64_t newBytes, bool usePhysicalFields);
  // Opens every blob field of the record buffer as a private copy, so that
  // the buffer keeps its values whatever is written later.
  void CreateBlobCopies(uint8_t* record, bool usePhysicalFields);
  // Copies each blob field's reference (block number or handle, and
  // signature) from source to dest; indicators stay.
  void CopyBlobBlocks(const uint8_t* source, uint8_t* dest, bool usePhysicalFields) const;
  // Frees the blobs of the record buffer that are unchanged, or that the
  // engine opened.
  void CancelAllBlobs(uint8_t* record);

 private:
  explicit TDataCursor(TDataDirectory& owner);

  // A reading operation: BeginCursorRead, the work, ReadUnlockTable, also
  // on failure; nested operations run inside the outer one's.
  template <class F>
  auto Reading(F&& work, bool detect = true) -> decltype(work());
  void BeginCursorRead();
  bool Locked() const { return !(FExclusive || FMarkedReadOnly); }
  // Gives the read lock back and takes it again, so that a long scan lets
  // writers in. A change by others seen then drops the table's caches, and
  // the scan goes on with the files as they are now; the cursor brings its
  // range and filters up to date at its next operation, by the stamps.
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
  // Drops the set of live records of physical order; the next move in that
  // order reads the slots again. Opening a cursor does not read every slot:
  // a statement that only changes or seeks never needs the set.
  void ForgetPhysicalBitmap();
  void BuildPhysicalBitmap();

  // Moves; each lands on a visible record (read into the current record)
  // or reports that there is none and leaves the position as it was.
  bool MoveFirst();
  // Before the set of live records is built, the first (last) live slot,
  // read from that end: landing at an end needs no set.
  bool LandAtPhysicalEnd(bool first);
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
  // Before the first (after the last) visible record: BOF (EOF), with EOF
  // (BOF) too when there is none.
  void RestAtEnd(bool begin);
  // The same on no record, whatever the order.
  void RestOnNoRecord(bool begin);

  // The records navigation in physical order visits: the visible ones.
  // The set of live records is built on first use.
  TDataBitmap& PhysicalSet();
  // The live records as the cursor last knew them, when it has built the
  // set: a change the cursor makes is marked in it; without the set there
  // is nothing to mark, as building it reads the table as it is then.
  TDataBitmap* KnownPhysicalSet() { return FPhysicalSetBuilt ? &FPhysicalBitmap : nullptr; }
  // The run of records of a set from recordNumber on that one read brings
  // in: runs of set bits with gaps of at most gapLimit clear ones between
  // them, within the largest read-ahead.
  int32_t ReadAheadRun(const TDataBitmap& records, int32_t recordNumber, TReadDirection direction,
                       int32_t gapLimit) const;
  // The range positions alone (no filter in effect).
  void RefreshRangePositions();

  // Filters (cursor_filters.cpp).
  TFilter& FilterOrRaise(TFilterHandle handle) const;
  [[noreturn]] void RaiseFilterError(std::string_view message) const;
  TExpressionErrors FilterErrors() const;
  std::unique_ptr<TExpToken> PrepareFilterTree(std::string_view text) const;
  // Rates (and, the first time, reorders) an expression filter's tree.
  void RateFilter(TFilter& filter, bool rewrite);
  // Builds a filter's bitmap from the range and, when it uses them, the
  // active filters before it in the list (all, for a filter not in it).
  void UpdateFilter(TFilter& filter);
  // Builds again the active filters from place `from` on that use the
  // bitmaps of those before them; a filter that fails goes off.
  void UpdateLaterFilters(size_t from);
  // Reads a record of a set visited forward into the filter record, asking
  // for a read-ahead at the first record past the last run (runEnd, 0 at
  // the start); false for a deleted slot.
  bool ReadInRuns(const TDataBitmap& records, int32_t recordNumber, int32_t& runEnd);
  // The range bitmap of index order with a range (nothing otherwise).
  void BuildRangeBitmap();
  bool RangeBase() const { return IndexOrder() && FRangeInEffect; }
  // The visible records: the intersection of the active filters' bitmaps;
  // the count, the visible keys and the range positions follow.
  void CombineFilters();
  void BuildFilterKeys();
  // Every active filter built again (a filter that fails goes off).
  void RebuildFilters();
  // The logical position of the current record in the order as it is now.
  void Resequence();
  // Switching filters: the work, then the cursor on its record or the next
  // visible one.
  template <class F>
  void ChangeFilters(F&& work);

  // Search.
  // 10022 in physical order: keys need an index.
  void RequireIndexOrder() const;
  // Seeks the first entry within the range not below key (KeySize bytes)
  // into the scratch position and record; true when there is one.
  bool SeekScratch(const uint8_t* key);
  // The bytes of the partial last field of a Locate (0: the whole field).
  int PartialBytes(const TFieldDefinition& field, const uint8_t* record,
                   int lastPartialLength) const;
  int SearchKey(bool keyProvided, const uint8_t* buffer, int searchFieldCount, int partialLength);
  bool LocateByIndex(int indexPos, std::span<const uint16_t> fields, const uint8_t* record,
                     int lastPartialLength);
  // The condition of a Locate without an index: the fields equal to the
  // record's values, as constants, joined with AND.
  std::unique_ptr<TExpToken> LocateCondition(std::span<const uint16_t> fields,
                                             const uint8_t* record, bool caseInsensitive,
                                             int lastPartialLength);
  bool LocateByFilter(std::span<const uint16_t> fields, const uint8_t* record, bool caseInsensitive,
                      int lastPartialLength);
  // Lands on the visible key at place i, or the next (previous) one whose
  // entry is still there, into the scratch position and record.
  bool SeekFilterKey(size_t i, bool forward);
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
  void OpenBlobField(const TFieldDefinition& field, uint8_t* record, uint8_t mode, bool systemBlob,
                     uint32_t& newSize);
  void FreeBlobField(const TFieldDefinition& field, uint8_t* record);
  // The blob a field of a record buffer holds open, or null when it holds
  // none; 10030 for a handle that names no blob of the field.
  TBlobBuffer* OpenBlobOf(const TFieldDefinition& field, const uint8_t* record) const;
  // The writable blobs of a record buffer that a change writes: all of them
  // for an append, the changed ones otherwise.
  void CollectWrittenBlobs(const uint8_t* record, bool all);
  // After a change: the signatures of the written blobs into the caller's
  // buffer.
  void PutWrittenSignatures(uint8_t* record) const;

  // Changes.
  // Runs a change with the error callback's answers: true when it was
  // done, false when the callback aborted it.
  template <class F>
  bool Changing(uint8_t errorType, int32_t recordNumber, const uint8_t* record, F&& attempt);
  void DoTrigger(uint8_t triggerType, int32_t recordNumber, const uint8_t* record,
                 const uint8_t* oldRecord);
  // The write lock of a change outside a transaction, the cursor's change
  // detection inside one.
  void BeginChangeLock();
  void EndChangeLock();
  // Whether a copy of the current record is still what is stored: the
  // record live, the same identifier and hash.
  bool IsCurrentCopy(const uint8_t* copy) const;
  // 8708 unless the written blobs still hold the values they were loaded
  // from (nobody rewrote them meanwhile).
  void CheckWrittenBlobsCurrent() const;
  [[noreturn]] void RaiseChanged() const;
  // The prepared record of an append or modify, in FChangeRecord.
  void PrepareRecord(const uint8_t* record, bool append, bool skipAutoInc);
  // Makes a stored record current: found again in the current order, or,
  // outside the range, current by its number.
  void MakeCurrent(int32_t recordNumber);
  // Gives back the lock of a pessimistic edit that the cursor holds.
  void ReleaseEditLock();
  // The read of the current record for an edit (GetCurrentRecord with
  // lockIt): the lock, the comparison with the caller's copy, the copy the
  // edit begins from.
  void ReadForEdit(const uint8_t* record);
  // Batch changes.
  void PutParamFields(const uint8_t* paramRecord, uint8_t* record);
  void ReleaseParamBlobs(uint8_t* record);
  // Cached updates.
  void CreateCachedUpdatesCopy();
  void FreeCachedUpdatesCopy();
  // The fields of a record of source's table into a record of this
  // cursor's, by name; blob values through blobs opened on record, which
  // the caller frees.
  void TakeFieldsOf(TDataCursor& source, const uint8_t* sourceRecord, uint8_t* record);
  // One changed slot of this copy applied to dest; operationType 0 insert,
  // 1 update, 2 delete.
  void ApplyCachedRecord(TDataCursor& dest, uint8_t operationType, int32_t origin,
                         const uint8_t* copyRecord, uint8_t* record, uint8_t* current);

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
  // The record an edit or delete began from; the record a change prepares.
  std::vector<uint8_t> FLastRecord;
  std::vector<uint8_t> FChangeRecord;
  // The record this cursor holds locked for a pessimistic edit, 0 when none.
  int32_t FEditLock = 0;
  bool FCachedUpdates = false;
  TFieldLimits FFieldLimits;
  // The blobs the change in progress writes.
  std::vector<TBlobBuffer*> FWrittenBlobs;

  // Cached updates: the copy and its session; on the copy, the record
  // number in the table of each of its slots (0: added in the copy).
  TDataSession* FCacheSession = nullptr;
  TDataCursor* FCacheCursor = nullptr;
  std::vector<int32_t> FCacheOrigins;
  TCursorCallback<pCacheErrorCallback> FCacheErrorCallback;

  // Order and position.
  int FIndexPos = kNoIndexChosen;
  std::string FIndexName;
  TIndexPosition FAt;         // index order: the current entry
  TIndexPosition FScratchAt;  // where a move that may not land goes first
  int32_t FCurRecordNumber = 0;
  // The current record's place among the visible records (1 = first); in
  // physical order kUncountedSequence until RecordNumber asks for it, as
  // counting it means counting the records before it.
  int32_t FSequenceNumber = 0;
  static constexpr int32_t kUncountedSequence = -1;
  bool FBOF = false;
  bool FEOF = false;
  // Physical order: the live records, once built.
  TDataBitmap FPhysicalBitmap;
  bool FPhysicalSetBuilt = false;

  // Range.
  std::vector<uint8_t> FBeginKey;
  std::vector<uint8_t> FEndKey;
  int32_t FBeginSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;
  bool FRangeInEffect = false;
  // Search work buffers, kept so that searches allocate nothing.
  std::vector<uint8_t> FSearchKey;
  std::vector<uint8_t> FCompareKey;

  // Blobs.
  TCursorBlobList FBlobs;

  // Filters, in the order they were added.
  std::vector<std::unique_ptr<TFilter>> FFilters;
  TFilterHandle FLastFilterHandle = 0;
  bool FFiltersInEffect = false;
  // While filters are in effect: the visible records, their count and keys
  // (index order), and the records of the range (index order with a range).
  TDataBitmap FFilterBitmap;
  int32_t FFilterRecordCount = 0;
  TFilterKeys FFilterKeys;
  TDataBitmap FRangeBitmap;
  double FFilterExecutionTime = 0;
  // Where candidate records are read to be tested.
  std::vector<uint8_t> FFilterRecord;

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
  struct TReadOperation {
    TDataCursor& Cursor;
    bool Ended = false;
    explicit TReadOperation(TDataCursor& cursor) : Cursor(cursor) { ++Cursor.FReadDepth; }
    void End() {
      Ended = true;
      --Cursor.FReadDepth;
      Cursor.ReadUnlockTable();
    }
    ~TReadOperation() {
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
