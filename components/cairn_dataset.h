// The datasets over engine cursors.
//
// TCairnBaseDataSet holds the cursor (Handle) and what every dataset over
// engine records shares: field definitions made from the engine's, field
// values read and written through the cursor, and blob access through
// TCairnBlobStream (blob_stream.h).
//
// TCairnDataSet presents a cursor as a record-buffered dataset. A record
// buffer (RecordBufferSize bytes, zero-filled when allocated) holds
//   [0, RecordSize)             the engine record as the cursor reads and
//                               writes it, never interpreted here;
//   the calculated area         a flag byte and the value of each
//                               calculated and lookup field;
//   record info, 8 bytes        the record number (int32) and the bookmark
//                               flag (TBookmarkFlag), then zeros;
//   the bookmark                the cursor's BookmarkSize bytes.
// The layout, the old-record buffer and the key buffers are made at open
// and again at every index switch, and reused for every row.
//
// Steps. A fetch reads the cursor's current, next or prior record; the
// end-of-data answers 8705 and 8706 give BOF and EOF, every other code (an
// error raised inside the cursor included, counted as 11047 when it is no
// engine error) answers an error, raised through the cursor's CheckError
// when the base asks for it, so that it names this cursor's table. Edit
// reads the record again with a lock (10258 when another session holds it,
// 8708 when it changed; the dataset stays in browse). Post modifies or
// appends the active record; on failure the dataset keeps its state and
// the values typed. Cancel ends the edit and drops its blob changes;
// Delete drops a pending edit and deletes the active record. Each acts on
// the active record: the base sets the cursor back onto it first, wherever
// the ring's read-ahead left it.
//
// Field values use the buffer the state selects: the key being edited in
// dsSetKey, the calculation buffer in dsCalcFields, the record under test
// in dsFilter, the old record in dsOldValue, the active record in the edit
// states and (unless the dataset is empty) in browse; none in dsCurValue,
// dsInternalCalc and dsOpening. Writes need an edit state ("Table is not in
// edit or insert mode"); a read-only field refuses them ("Field '%s' cannot
// be modified") except while a key or a search value is written.
//
// Filters. The Filter text (with foCaseInsensitive and foNoPartialCompare)
// and OnFilterRecord become engine filters of the cursor, which hide the
// records either rejects while Filtered is set. The handler sees each
// candidate record in dsFilter; an error it raises goes to the error report
// and the record's acceptance is what Accept held then. FindFirst, FindNext,
// FindPrior and FindLast move to the first, next, prior or last record that
// passes them, also while Filtered is off: the filters then hold only for
// the search. A setting the engine refuses (a text that does not parse)
// raises and is not kept.
//
// Used by one thread at a time, its session's.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "toolkit/dataset.h"

namespace cairn {

// A field definition made from an engine field definition, which it keeps
// (character case, default, limits, description, compression, origin).
class TEngineFieldDef : public TFieldDef {
 public:
  TEngineFieldDef(const TFieldDefinition& engine, TFieldType type, int size, int fieldNo);
  const TFieldDefinition& Engine() const { return FEngine; }

 private:
  TFieldDefinition FEngine;
};

class TCairnBaseDataSet : public TDataSet {
 public:
  explicit TCairnBaseDataSet(TComponent* owner) : TDataSet(owner) {}

  // The cursor; null while closed.
  TDataCursor* Handle() const { return FHandle; }

  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  // Reads the whole value of a blob field of the active record: the buffer
  // grows to the value's size (never shrinks); returns the bytes read, 0
  // without an active record.
  int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) override;

  // The record buffer field access uses in the current state; null when
  // there is none.
  virtual TRecordBuffer GetActiveRecBuf() = 0;
  // Fields are the cursor's physical ones (the table's) rather than its
  // logical ones.
  virtual bool UsePhysicalFields() const { return false; }
  // A writing blob stream outside an edit state is refused; otherwise it
  // reads only.
  virtual bool RefusesWritesOutsideEdit() const { return true; }

 protected:
  // Frees the active record's engine blob of the field, when it holds one.
  void ReleaseBlob(TField& field) override;

  // Adds a definition per visible field of the cursor (logical or
  // physical), numbered by position.
  void AddFieldDefs(const TDataCursor& cursor, bool physical);
  // The engine definition of a dataset field number.
  const TFieldDefinition& EngineField(int fieldNo) const;
  // A data field's native value in a record (BCD converted to the
  // toolkit's amount); false when blank. value may be null.
  bool ReadField(const TField& field, const uint8_t* record, void* value);
  // Stores a native value (null: blank) into a record.
  void WriteField(const TField& field, uint8_t* record, const void* value);

  TDataCursor* FHandle = nullptr;

 private:
  std::vector<uint8_t> FFieldBuffer;
};

// A key or range bound being written in dsSetKey: whether a value was
// assigned, how many leading index fields it uses, and a record holding the
// values in their fields.
struct TKeyBuffer {
  bool Modified = false;
  int FieldCount = 0;
  std::vector<uint8_t> Data;

  friend bool operator==(const TKeyBuffer&, const TKeyBuffer&) = default;
};

// The six key buffers: the lookup key, the range start and end being
// edited, the range start and end in effect, and the copy taken when
// dsSetKey is entered.
enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
constexpr int kKeyBufferCount = 6;

class TCairnRecord;

// How far the indexes answer the filters: not at all, in part (the
// candidates they give are tested one by one), or wholly.
enum TFilterOptimizeLevel { foNone, foPartial, foFull };

// A record of cached updates failed to apply: the record (of the copy, which
// the handler may change for a retry), the error, what was applied, and the
// answer: uaFail raises the error, uaAbort ends the applying silently,
// uaRetry applies the record again, uaSkip and uaApplied leave it out.
using TCachedUpdateErrorEvent =
    std::function<void(TDataSet& dataSet, TCairnRecord& currentRecord, const std::exception& e,
                       TUpdateKind updateKind, TUpdateAction& action)>;

class TCairnDataSet : public TCairnBaseDataSet {
 public:
  explicit TCairnDataSet(TComponent* owner) : TCairnBaseDataSet(owner) {}

  bool Locate(const std::string& keyFields, const TValue& keyValues,
              TLocateOptions options) override;
  TValue Lookup(const std::string& keyFields, const TValue& keyValues,
                const std::string& resultFields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  void SetRecNo(int recNo) override;
  bool IsSequenced() const override;
  bool CanModify() const override { return FCanModify && !ReadOnlyDataSet(); }
  // Posts a pending edit, then writes an exclusive table's caches outside
  // a transaction, and always asks the system to write its buffers.
  void FlushBuffers() override;

  // The active record's identifier, and its hash as 32 hexadecimal digits
  // (the record being calculated in dsCalcFields).
  int32_t RecordID();
  std::string RecordHash();

  // Data fields take the engine's field description as their label.
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool value) { FAutoDisplayLabels = value; }

  // A new record starts as a copy of the record the dataset was on when
  // the insert or append began (its blobs copied too, auto-increment
  // fields blank), rather than with the defaults.
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool value) { FCopyOnAppend = value; }
  // The records a remote cursor fetches per request (at least 1; values
  // of 0 or below are ignored). A local cursor sizes its read-ahead from
  // its order and its visible records and needs no figure. Setting
  // BlockReadSize above 0 sets it too.
  int RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(int value) {
    if (value > 0) FRemoteReadSize = value;
  }
  void SetBlockReadSize(int size) override;

  // The level of the filters on the cursor (foNone while closed or
  // unfiltered), and the seconds their last activation took.
  TFilterOptimizeLevel FilterOptimizeLevel() const;
  double FilterExecutionTime() const;

  TRecordBuffer GetActiveRecBuf() override;

  // Cached updates: the dataset works on a private copy of its table
  // (without the range and the master link) until ApplyCachedUpdates writes
  // the changes to the table or CancelCachedUpdates drops them; closing
  // drops them too.
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  bool CachingUpdates() const { return FCachingUpdates; }
  TCachedUpdateErrorEvent OnCachedUpdateError;

  uint32_t RecordSize() const { return FRecordSize; }
  uint32_t RecordBufferSize() const { return FRecBufSize; }

 protected:
  // The derived dataset's cursor: OpenHandle makes and opens it (or raises,
  // leaving none), CloseHandle frees it. Both hold the database as needed.
  virtual TDataCursor& OpenHandle() = 0;
  virtual void CloseHandle() = 0;
  // The derived dataset is read-only by its own setting.
  virtual bool ReadOnlyDataSet() const { return false; }

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* bookmark) const override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int CompareBookmarkData(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(const TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  int GetRecordCount() override;
  int GetRecNo() const override;
  bool FindRecord(bool restart, bool goForward) override;
  void PostKeyBuffer(bool commit) override;
  void FilterChanged() override;
  void PrepareNewRecord() override;
  void DoOnNewRecord() override;

  // Called while a new record is prepared, before OnNewRecord: a detail
  // table puts its master's link values into its index fields.
  virtual void InitNewRecord(TRecordBuffer) {}

  // Field definitions when no cursor is open: the derived dataset opens
  // one for the call.
  virtual void InitFieldDefsClosed() = 0;

  // The current index, read from the cursor: its fields as dataset field
  // numbers (RecordID 65535, RecordHash 65534), and whether it ignores case.
  void ReadIndexLayout();
  const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
  // The buffer layout from the cursor, with the old-record and key buffers
  // made anew (cleared).
  void BuildBufferLayout();

  // Key buffers.
  TKeyBuffer& KeyBuffer(TKeyIndex index) { return FKeyBuffers[index]; }
  void ClearKeyBuffer(TKeyBuffer& key);
  // Selects the key buffer field writes go to in dsSetKey.
  void SetKeyBuffer(TKeyIndex index) { FKeyBuffer = index; }
  TKeyIndex CurrentKeyBuffer() const { return FKeyBuffer; }

  // Makes the cursor's current record the active one, between the scroll
  // events; false when it is gone by then (8709).
  bool ResyncAt();
  // Hands a range to the cursor, a side without a value open.
  void ApplyKeyRange(const TKeyBuffer& start, const TKeyBuffer& end);
  // Cached updates begin (before the switch to the copy) or end (after the
  // switch back): a detail table lets go of its master and takes it again.
  virtual void CachedUpdatesBegin() {}
  virtual void CachedUpdatesEnd() {}

 private:
  struct TRecInfo {
    int32_t RecordNumber;
    uint8_t BookmarkFlag;
  };
  TRecInfo ReadRecInfo(TRecordBuffer buffer) const;
  // The record count is the table's: the engine does not count the visible
  // records of a filtered cursor (FilterRecordCounts off).
  bool CountsAllRecords() const;
  void WriteRecInfo(TRecordBuffer buffer, int32_t recordNumber, TBookmarkFlag flag) const;
  // The record of a Locate or Lookup from the key values, and the engine
  // numbers of its fields; the partial length of the last one.
  int PrepareLocate(const std::string& keyFields, const TValue& keyValues, TLocateOptions options,
                    std::vector<uint16_t>& fieldNumbers);
  // Filters (cairn_dataset_filters.cpp). The handles of the engine filters
  // made from the settings, on the current handle; 0 where none is made.
  void MakeFilters();
  void DropFilters();
  // Makes the filters and switches them on, or off.
  void ActivateFilters();
  void DeactivateFilters();
  // Makes the filters and switches them on when Filtered.
  void InstallFilters();
  static bool FilterRecordCallback(void* clientData, const uint8_t* record);
  // Back to the table's cursor, with the range restored.
  void EndCachedUpdates();
  static bool CacheErrorCallback(void* clientData, int32_t recordNumber, uint32_t recordSize,
                                 uint8_t* recordBuffer, const uint8_t* oldRecordBuffer,
                                 const std::exception& e, uint8_t operationType, bool retrying,
                                 uint8_t& response);

  uint32_t FRecordSize = 0;
  uint32_t FRecInfoOfs = 0;
  uint32_t FBookmarkOfs = 0;
  uint32_t FRecBufSize = 0;
  std::vector<uint8_t> FOldRecordBuffer;
  std::vector<uint8_t> FFilterBuffer;
  TFilterHandle FExprFilter = 0;
  TFilterHandle FFuncFilter = 0;
  TKeyBuffer FKeyBuffers[kKeyBufferCount];
  TKeyIndex FKeyBuffer = kiLookup;
  std::vector<uint16_t> FIndexFieldMap;
  bool FCaseInsIndex = false;
  bool FCanModify = false;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  // The bookmark of the record a new record copies; empty when none.
  TBookmark FCopySource;
  int FRemoteReadSize = 1;
  // Cached updates: the table's cursor while the copy is the handle, and
  // the range as it was.
  bool FCachingUpdates = false;
  TDataCursor* FCachedHandle = nullptr;
  TKeyBuffer FSaveKeyBuffers[kiSave];
  bool FSaveRangeInEffect = false;
};

}  // namespace cairn
