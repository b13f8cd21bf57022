// The one-record dataset over a record buffer that the engine hands to a
// callback (a trigger, a record error), and TCairnRecord, the handle the
// callback's handler gets.
//
// The dataset always holds exactly one record: RecordCount 1, RecNo the
// bound record number, no bookmarks, no navigation, no locks. Its fields are
// the cursor's (its physical ones with usePhysicalFields) and read and write
// straight in the bound buffer, the old-record buffer in dsOldValue. Edit,
// Post and Cancel only switch the state: the values are in the buffer the
// engine goes on with. A read-only record refuses edits; its blob streams
// read only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/cairn_dataset.h"

namespace cairn {

class TCairnRecordDataSet : public TCairnBaseDataSet {
 public:
  explicit TCairnRecordDataSet(TComponent* owner) : TCairnBaseDataSet(owner) {}
  ~TCairnRecordDataSet() override;

  // Binds the dataset (opening it, or refreshing it when open already).
  void Bind(TDataCursor& cursor, uint8_t* record, const uint8_t* oldRecord, int32_t recordNumber,
            bool usePhysicalFields, bool readOnly);

  bool BookmarkValid(const TBookmark&) override { return false; }
  bool Locate(const std::string&, const TValue&, TLocateOptions) override { return false; }
  TValue Lookup(const std::string&, const TValue&, const std::string&) override { return {}; }
  bool CanModify() const override { return !FReadOnly; }
  bool UsePhysicalFields() const override { return FUsePhysicalFields; }
  bool RefusesWritesOutsideEdit() const override { return false; }
  TRecordBuffer GetActiveRecBuf() override;

  uint8_t* RecordBuffer() const { return FRecord; }
  // Ends an edit a handler left open: posted when a field changed, else
  // cancelled.
  void FinishEdit();
  int32_t RecordNumber() const { return FRecordNumber; }

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override {}
  void InternalFirst() override { FPosition = 0; }
  void InternalLast() override { FPosition = 2; }
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalPost() override {}
  void InternalDelete() override;
  void InternalGotoBookmark(const uint8_t*) override {}
  void InternalSetToRecord(TRecordBuffer) override { FPosition = 1; }
  void GetBookmarkData(TRecordBuffer, uint8_t*) const override {}
  void SetBookmarkData(TRecordBuffer, const uint8_t*) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  int CompareBookmarkData(const TBookmark&, const TBookmark&) override { return 0; }
  bool GetFieldData(const TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  int GetRecordCount() override { return 1; }
  int GetRecNo() const override { return FRecordNumber; }
  bool FindRecord(bool, bool) override { return false; }

 private:
  uint8_t* FRecord = nullptr;
  const uint8_t* FOldRecord = nullptr;
  int32_t FRecordNumber = 0;
  bool FUsePhysicalFields = false;
  bool FReadOnly = false;
  // 0 before the record, 1 on it, 2 after it.
  int FPosition = 0;
};

// What a callback's handler gets: the record's fields and blobs.
class TCairnRecord {
 public:
  TCairnRecord(TDataCursor& cursor, uint8_t* record, const uint8_t* oldRecord, int32_t recordNumber,
               bool usePhysicalFields, bool readOnly);
  ~TCairnRecord();
  TCairnRecord(const TCairnRecord&) = delete;
  TCairnRecord& operator=(const TCairnRecord&) = delete;

  TCairnRecordDataSet& DataSet() const { return *FDataSet; }
  TField* FieldByName(std::string_view name) const { return FDataSet->FieldByName(name); }
  TField* FindField(std::string_view name) const { return FDataSet->FindField(name); }
  const TFields& Fields() const { return FDataSet->Fields(); }
  int FieldCount() const { return FDataSet->FieldCount(); }
  std::vector<std::string> GetFieldNames() const;
  bool Modified() const { return FDataSet->Modified(); }
  int32_t RecNo() const { return FDataSet->RecordNumber(); }
  int32_t RecordID() const;
  std::string RecordHash() const;
  uint32_t RecordSize() const;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) const {
    return FDataSet->CreateBlobStream(field, mode);
  }
  int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) const {
    return FDataSet->GetBlobFieldData(fieldNo, buffer);
  }

 private:
  std::unique_ptr<TCairnRecordDataSet> FDataSet;
};

}  // namespace cairn
