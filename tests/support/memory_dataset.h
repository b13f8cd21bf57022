// A dataset over rows kept in memory, for the toolkit's tests, and an
// example of what a dataset derived from TDataSet provides.
//
// Columns are declared before the first open (AddColumn). A row holds, per
// column, a flag byte (1: has a value) and the column's native value (a blob
// column: a 4-byte blob handle, 0 in stored rows, with the value kept apart).
// A record buffer is the row's bytes, the calculated area, then the row's
// identifier (its bookmark, int32) and the bookmark flag.
//
// Blobs behave like the engine's: a stream that writes opens a handle whose
// value lives in the dataset until the post stores it and ReleaseBlob frees
// the handle; ReleaseBlob on a buffer without a handle raises, and
// OpenBlobCount counts the handles not yet released.
//
// The cursor is a row position (-1 before the first row, RowCount() after
// the last). Calls() lists the steps the base called, for tests of the order
// of the protocol; RowCount and Row give the stored rows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/dataset.h"

namespace cairn::test {

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(TComponent* owner);
  ~TMemoryDataSet() override;

  void AddColumn(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Rows whose value in that column another row has already are refused at
  // post with "Duplicate value in '<column>'".
  void SetUniqueColumn(const std::string& name) { FUniqueColumn = name; }
  // Appends a stored row directly: one value per column, Null for none;
  // blob columns take their text. For filling before or while open.
  void AddRow(const std::vector<TValue>& values);
  // Edit of the row with that identifier (1 for the first added) is
  // refused with "Record is locked".
  void LockRow(int32_t id) { FLockedRows.insert(id); }
  // The next fetch of a row answers grError (or raises, when checked).
  void FailNextFetch() { FFailNextFetch = true; }
  // Enters dsSetKey, as a dataset with key searches does.
  void EditKey();

  int RowCount() const { return static_cast<int>(FRows.size()); }
  // The stored value of a column of row index, as text (blobs: their value).
  std::string RowText(int index, const std::string& column) const;
  int OpenBlobCount() const { return static_cast<int>(FOpenBlobs.size()); }
  int FetchCount() const { return FFetchCount; }
  // The cursor's row index.
  int Position() const { return FPosition; }
  std::vector<std::string>& Calls() { return FCalls; }

  bool BookmarkValid(const TBookmark& bookmark) override;
  bool Locate(const std::string& keyFields, const TValue& keyValues,
              TLocateOptions options) override;
  TValue Lookup(const std::string& keyFields, const TValue& keyValues,
                const std::string& resultFields) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool IsSequenced() const override { return !Filtered(); }

 protected:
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
  void ReleaseBlob(TField& field) override;

 private:
  class TBlobStream;
  struct TColumn {
    std::string Name;
    TFieldType Type;
    int Size;
    bool Required;
    int Offset;  // of the flag byte in a row
    int DataSize;
  };
  struct TRow {
    int32_t Id;
    std::vector<uint8_t> Data;
    std::map<int, std::string> Blobs;  // by column
  };

  // The buffer that field reads and writes use in the current state.
  TRecordBuffer StateBuffer() const;
  const TColumn& ColumnOf(const TField& field) const;
  int32_t BlobHandle(TRecordBuffer buffer, const TColumn& column) const;
  static void SetBlobHandle(TRecordBuffer buffer, const TColumn& column, int32_t handle);
  int32_t IdOf(TRecordBuffer buffer) const;
  int RowIndex(int32_t id) const;
  void Fill(TRecordBuffer buffer, const TRow& row);
  // The row passes the filter (forced: also while not Filtered).
  bool Accepts(int index, bool forced);
  // Makes the row at index active, between the scroll events.
  void MoveTo(int index);
  // The first row from index on (step +1 or -1) whose keyFields match.
  int FindMatch(const std::string& keyFields, const TValue& keyValues, TLocateOptions options);
  void Log(const char* step) { FCalls.emplace_back(step); }

  std::vector<TColumn> FColumns;
  int FRowSize = 0;
  std::vector<TRow> FRows;
  int32_t FLastId = 0;
  int FPosition = -1;
  std::string FUniqueColumn;
  std::set<int32_t> FLockedRows;
  bool FFailNextFetch = false;
  int FFetchCount = 0;
  std::vector<uint8_t> FFilterBuffer;
  std::vector<uint8_t> FOldBuffer;
  std::map<int32_t, std::string> FOpenBlobs;
  int32_t FLastBlobHandle = 0;
  std::vector<std::string> FCalls;
};

}  // namespace cairn::test
