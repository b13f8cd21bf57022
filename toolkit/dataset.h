// The dataset base class: a record-buffered view of rows that a derived
// dataset fetches from its source, with the state machine, the fields, the
// data sources and links, and the Before/After events.
//
// The ring. The dataset keeps the rows it has read in a ring of record
// buffers, BufferCount of them (the largest buffer count its data links ask
// for, at least 1, or BlockReadSize while reading blocks) and one spare. The
// rows [0, RecordCount) of the ring are consecutive rows of the source; one
// of them is the active record, the one the fields read and write. Moving
// within the ring reads nothing; moving past its ends fetches the next or
// prior row into the spare buffer and turns the ring. The derived dataset's
// cursor (its own position in the source) stands on the row it fetched last,
// which need not be the active one; the base sets it back onto the active
// row (InternalSetToRecord) before every step that acts on "the current
// row": edit, post, cancel, delete and refresh.
//
// Fetching. GetRecord(buffer, mode, check) reads the row at the cursor
// (gmCurrent), after it (gmNext) or before it (gmPrior) into a buffer and
// moves the cursor there: grOK, or grBOF / grEOF at the ends (the cursor
// then stands before the first or after the last row), or grError. With
// check set, a failure raises instead of answering grError.
//
// Resync rebuilds the ring around the cursor's current row: exactly
// (rmExact: the row must exist, else "Record not found", or the dataset's own
// error) or, failing the current row, the next or the prior one; centred
// (rmCenter) or keeping the active record's place in the ring.
//
// States. Open goes through dsOpening to dsBrowse; Edit, Insert and Append
// enter dsEdit and dsInsert, and Post or Cancel return to dsBrowse (dsBlockRead
// while reading blocks). dsSetKey is entered by a derived dataset for its
// key searches and left by Post and Cancel, which hand the key buffer to
// PostKeyBuffer. The temporary states (dsCalcFields, dsFilter, dsNewValue,
// dsOldValue, dsCurValue, dsInternalCalc) are entered for one step with
// TTempState, which restores the state and the Modified flag afterwards; no
// data event leaves the dataset while it is in one.
//
// Events and errors. Each operation raises its Before event first (which
// may raise to refuse it) and its After event once done. A failure of the
// derived step of Edit, Post and Delete goes to OnEditError, OnPostError or
// OnDeleteError when assigned, whose action decides: daFail raises it again,
// daAbort ends silently (EAbort), daRetry runs the step again. A failed
// step leaves the state as it was: a refused Edit stays in dsBrowse, a
// refused Post in dsEdit or dsInsert with the values typed.
//
// Deriving. The guide in docs/architecture.md lists the steps a dataset
// provides (the pure virtual ones below) and the order the base calls them.
// A derived dataset's destructor calls CloseDestroying: the base cannot
// reach the derived steps from its own destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "toolkit/component.h"
#include "toolkit/db_types.h"
#include "toolkit/field.h"
#include "toolkit/field_defs.h"
#include "toolkit/stream.h"
#include "toolkit/value.h"

namespace cairn {

class TDataLink;
class TDataSource;

using TRecordBuffer = uint8_t*;
// A bookmark's bytes; empty is no bookmark.
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // Opening and closing. While loading, Active is remembered and applied
  // by Loaded.
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  TDataSetState State() const { return FState; }
  // A field was written since the record became active or the edit began.
  bool Modified() const { return FModified; }
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }

  // Fields.
  const TFields& Fields() const { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }
  TField* FieldByName(std::string_view name) const { return FFields.FieldByName(name); }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  // The fields were made by the dataset from its definitions at open.
  bool DefaultFields() const { return FDefaultFields; }
  // The fields named in "A;B" order; raises for a name that is no field.
  std::vector<TField*> GetFieldList(std::string_view fieldNames) const;
  // The value of one field, or an array of the values of several.
  TValue FieldValues(std::string_view fieldNames) const;
  void SetFieldValues(std::string_view fieldNames, const TValue& values);
  // Calculated fields are computed again after each field change in an
  // edit (default true).
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves the active record by distance rows (negative: back); returns the
  // rows moved. Stopping at an end sets Bof or Eof.
  int MoveBy(int distance);
  int RecordCount();
  int RecNo() const { return GetRecNo(); }
  // Makes the record of that number active; by default counts from the
  // first record.
  virtual void SetRecNo(int recNo);
  // Record numbers and counts are exact (a scroll bar may rely on them).
  virtual bool IsSequenced() const { return false; }

  // Bookmarks.
  // The active record's bookmark; empty when it has none (an empty dataset,
  // a record being inserted).
  TBookmark Bookmark() const;
  // Nothing happens for an empty bookmark.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) = 0;
  // An empty bookmark compares after any other (1 for (empty, b), -1 for (b,
  // empty), 0 for two empty ones); others compare by CompareBookmarkData.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Editing.
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();
  // Posts a pending edit when a field was written, else cancels it; posts
  // a key edit.
  void CheckBrowseMode();
  // Lets the controls write their pending values into the fields.
  void UpdateRecord();
  // Inserts or appends a record with the values for the first fields and
  // posts it.
  void InsertRecord(const std::vector<TValue>& values);
  void AppendRecord(const std::vector<TValue>& values);
  // Writes the values into the first fields in order (Null clears).
  void SetFields(const std::vector<TValue>& values);
  virtual bool CanModify() const { return true; }

  // Controls. While disabled the data links hear only state changes; when
  // enabled again they hear of any other change at once.
  void DisableControls() { ++FDisableCount; }
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // Filters. The base keeps the settings; a change while open posts a
  // pending edit first, tells the derived dataset (FilterChanged) and, when
  // it changed what is shown, goes to the first row. When FilterChanged
  // raises, the setting before is put back (and FilterChanged runs again
  // for it) and the error passes on.
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& filter);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool filtered);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions options);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  void SetOnFilterRecord(TFilterRecordEvent handler);
  bool FindFirst();
  bool FindNext();
  bool FindPrior();
  bool FindLast();
  // Whether the last Find step found a record.
  bool Found() const { return FFound; }

  // Searches. keyFields names the fields ("A;B"); keyValues holds one value
  // or an array of one per field. Locate moves to the first match and tells
  // whether there was one; Lookup leaves the position alone and gives the
  // value(s) of resultFields of the match, or Null.
  virtual bool Locate(const std::string& keyFields, const TValue& keyValues,
                      TLocateOptions options) = 0;
  virtual TValue Lookup(const std::string& keyFields, const TValue& keyValues,
                        const std::string& resultFields) = 0;

  // Blobs. The caller owns the stream.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) = 0;
  // Reads the whole value of field fieldNo of the active record into buffer,
  // growing it when it is shorter; returns the bytes read.
  virtual int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);

  // Block reading: a size above 0 puts an open dataset in dsBlockRead, in
  // which the ring holds that many rows, Next fetches a whole block once the
  // ring is used up, and the data links hear nothing. 0 ends it.
  int BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int size);

  // Writes what the dataset holds back to its store (posts a pending edit).
  virtual void FlushBuffers() { CheckBrowseMode(); }

  void Resync(TResyncMode mode);
  // The cursor has moved without the ring knowing: the next step that needs
  // it on a buffer's row sets it there again.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Sets the cursor onto the active record.
  void UpdateCursorPos();
  // The active record buffer; null when the ring is empty.
  TRecordBuffer ActiveBuffer() const;
  // The data source of this dataset's master (a detail table's master
  // source, a query's parameter source); null when none.
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // Tells the data sources and links, unless the controls are disabled or
  // the dataset reads blocks (state changes go out always). deFieldChange
  // also sets Modified for a data field and, outside the temporary states,
  // computes the calculated fields of an edited record and calls OnChange.
  void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // Enters a state for its lifetime and then restores the state and the
  // Modified flag. Meanwhile the data links hear nothing, and nothing of it
  // is told to them afterwards.
  class TTempState {
   public:
    TTempState(TDataSet& dataSet, TDataSetState state);
    ~TTempState();
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& FDataSet;
    TDataSetState FState;
    bool FModified;
    bool FChangedWhileDisabled;
  };

  // --- Steps a derived dataset provides.

  // Record buffers, of a size of the dataset's choosing. A buffer holds a
  // row, its calculated area, its bookmark and bookmark flag.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  // Fills FieldDefs from the source.
  virtual void InternalInitFieldDefs() = 0;
  // Opens the source: field definitions, then CreateFields (unless fields
  // were declared) and BindFields(true), then whatever the buffer layout
  // needs (CalcFieldsSize is known then), with the cursor before the first
  // row. InternalClose releases it all again, also after an InternalOpen
  // that failed half way; the base then unbinds and frees default fields.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Prepares a new record in the buffer (defaults).
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Writes the active record: in dsEdit the row at the cursor, in dsInsert a
  // new one (the buffer's bookmark flag tells where it was inserted:
  // bfInserted before the row of its bookmark, bfBOF into an empty dataset,
  // bfEOF at the end). Leaves the cursor on the written row.
  virtual void InternalPost() = 0;
  // Deletes the row at the cursor, leaving the cursor near it.
  virtual void InternalDelete() = 0;
  // Hooks around edits, with nothing to do by default: Edit reads the
  // cursor's row into the active buffer again (and locks it), Insert and
  // Append have made the new buffer, Cancel drops what the edit changed,
  // Refresh re-reads the source.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  // Sets the cursor onto the row held in the buffer.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* bookmark) const = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // -1, 0 or 1 for two bookmarks of BookmarkSize bytes.
  virtual int CompareBookmarkData(const TBookmark& a, const TBookmark& b) = 0;
  // The native value of the field in the buffer the state selects (a data
  // field's column, a calculated field's slot in the calculated area); false
  // when it has none. buffer may be null to ask for Null only.
  virtual bool GetFieldData(const TField& field, void* buffer) = 0;
  // Stores a native value (null clears), after field.Validate, and then
  // announces it (DataEvent(deFieldChange)) outside the temporary states.
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // Empties the calculated area of a buffer.
  virtual void ClearCalcFields(TRecordBuffer buffer) = 0;
  virtual int GetRecordCount() = 0;
  // The active record's number, from 1; -1 when the dataset numbers none.
  virtual int GetRecNo() const { return -1; }
  // Finds the first, next, prior or last record that the filter accepts
  // (restart: from the first or last record, else from the active one) and
  // makes it active; true when there was one.
  virtual bool FindRecord(bool restart, bool goForward) = 0;
  // Post (commit) or Cancel in dsSetKey: keep or drop the key being edited.
  virtual void PostKeyBuffer(bool commit);
  // A filter setting changed; the dataset applies it.
  virtual void FilterChanged() {}
  // Releases the active record's resources of a blob field (its open value).
  virtual void ReleaseBlob(TField& field);
  // Reading many rows: fill the ring forwards from its last row, or
  // backwards from its first; return the rows read.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  // An insert or append begins: the active record is still the one the
  // dataset was on (none when it is empty), before the ring makes room for
  // the new record. Raising refuses the insert.
  virtual void PrepareNewRecord() {}
  // Calls OnNewRecord.
  virtual void DoOnNewRecord();

  // --- Services for derived datasets.

  void CheckActive() const;
  void CheckInactive() const;
  void SetState(TDataSetState state);
  void SetModified(bool modified) { FModified = modified; }
  int BookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(int size) { FBookmarkSize = size; }
  int BufferCount() const { return FBufferCount; }
  // The buffer being calculated in dsCalcFields and dsInternalCalc.
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // Bytes of the calculated area: a flag byte and the native value for each
  // calculated and lookup field, at the field's Offset.
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  // Makes a field for each visible field definition, owned by the dataset.
  void CreateFields();
  // Binding gives data fields their numbers from the definitions (raising
  // for a field without one or of another type) and calculated fields their
  // offsets; unbinding clears them.
  void BindFields(bool binding);
  void DestroyFields();
  // Computes the calculated fields of a buffer when there are any: in
  // dsCalcFields its calculated area is cleared, the lookup fields take
  // their values, then OnCalcFields runs.
  void GetCalcFields(TRecordBuffer buffer);
  // Frees every record buffer and allocates them again, for a buffer layout
  // that changed before the call (FreeRecordBuffer gets buffers of the old
  // one); the ring is empty afterwards and a Resync fills it. When an
  // allocation fails, no buffer is left and the error is raised.
  void ReallocateRecordBuffers();
  // Lets the blob fields release what they hold of the active record
  // (ReleaseBlob for each modified one). The base does so after every post,
  // cancel and delete; a derived step that must release earlier (a delete
  // dropping an edit first) calls it itself.
  void FreeFieldBuffers();
  void DoBeforeScroll();
  void DoAfterScroll();
  // Closes from a destructor: marks the dataset destroying, closes it
  // without the close events, and hands a failure to the error report.
  void CloseDestroying();

  void Loaded() override;

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;
  friend class TFieldDefs;

  void UpdateFieldDefs();
  void OpenCursor();
  void CloseCursor();
  void DropPendingEdit();
  void AllocateRecordBuffers();
  void ReleaseRecordBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  // Sets the cursor onto the active record even when the ring believes it
  // is there: the source may have moved it.
  void SyncCursor();
  bool GetNextRecord();
  bool GetPriorRecord();
  void BlockReadNext();
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void BeginInsertAppend();
  void EndInsertAppend();
  void InitRecord(TRecordBuffer buffer);
  void CheckCanModify() const;
  void CheckRequiredFields();
  void CalculateFields(TRecordBuffer buffer);
  void RefreshInternalCalcFields(TRecordBuffer buffer);
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& onError);
  TDataSetState BrowseState() const { return FBlockReadSize > 0 ? dsBlockRead : dsBrowse; }
  void Notify(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void AddField(TField* field);
  void RemoveField(TField* field);
  bool FilterShownRows() const;
  template <class T>
  void ChangeFilterSetting(T& setting, T value);

  TDataSetState FState = dsInactive;
  bool FModified = false;
  bool FStreamedActive = false;
  TFields FFields;
  TFieldDefs FFieldDefs;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  int FCalcFieldsSize = 0;
  bool FInternalCalcFields = false;
  TRecordBuffer FCalcBuffer = nullptr;
  int FBookmarkSize = 0;

  // The ring: FBufferCount + 1 buffers while open; [0, FRecordCount) hold
  // rows; FCurrentRecord is the buffer whose row the cursor is on, -1 when
  // unknown. FBufferShift counts how far a fetch moved the buffers (towards
  // the end positive), for the data links' windows.
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  int FBufferShift = 0;
  bool FBOF = true;
  bool FEOF = true;
  int FBlockReadSize = 0;

  int FDisableCount = 0;
  bool FChangedWhileDisabled = false;
  std::vector<TDataSource*> FDataSources;

  std::string FFilter;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  bool FFound = false;
};

}  // namespace cairn
