// The stream over one blob value of a dataset's record: every read and
// write of a blob or memo field goes through it, straight into the engine's
// blob buffer of that record (the stream keeps no copy).
//
// Creating it binds it to the record buffer the dataset's state selects
// (without one, the stream stays unopened: it reads and writes nothing and
// its size is 0). A writing stream requires a field that can be modified
// ("Field '%s' cannot be modified") and a table or query in an edit state
// ("Table is not in edit or insert mode"); a one-record dataset outside an
// edit state opens the value read-only instead. A value that an earlier
// stream changed is open already and bound to again; otherwise the value
// is opened, read-write for a writing stream. A bmWrite stream empties the
// value first.
//
// Writes go into the open value, which grows as needed (a gap reads as
// zero bytes), and mark the stream modified. On a value open read-only
// nothing is written: Write reports 0 bytes (so WriteBuffer raises its
// stream error), size changes do nothing, and nothing counts as modified.
//
// Freeing the stream: a modified value marks the field modified and stays
// open in the record until the post or cancel releases it, and the dataset
// announces the field change (an error of that notice goes to the error
// report); an unchanged value opened by this stream is freed.
#pragma once

#include <cstdint>

#include "toolkit/binary_fields.h"
#include "toolkit/dataset.h"
#include "toolkit/stream.h"

namespace cairn {

class TCairnBaseDataSet;

class TCairnBlobStream : public TStream {
 public:
  TCairnBlobStream(TBlobField& field, TBlobStreamMode mode);
  ~TCairnBlobStream() override;
  TCairnBlobStream(const TCairnBlobStream&) = delete;
  TCairnBlobStream& operator=(const TCairnBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;
  // Cuts the value at the position.
  void Truncate();

  bool Opened() const { return FOpened; }
  bool Modified() const { return FModified; }

 private:
  // The dataset's state leaves the value open in the record after a change.
  bool KeepsValueOpen() const;

  TBlobField& FField;
  TCairnBaseDataSet& FDataSet;
  TRecordBuffer FBuffer = nullptr;
  uint16_t FFieldNo = 0;
  bool FOpened = false;
  // This stream opened the value (it frees it again when unchanged).
  bool FOpenedHere = false;
  bool FWritable = false;
  bool FModified = false;
  int64_t FPosition = 0;
};

}  // namespace cairn
