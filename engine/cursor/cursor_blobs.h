// The open blob buffers of one cursor and their handles.
//
// While a blob field of a record buffer is open, the field's first four
// bytes hold a handle instead of the chain's first block number: a negative
// number whose negation identifies the buffer in this list. Handle values
// are never given out twice within one list, so that a handle left behind in
// a copy of a record buffer (the record as it was before a change, say)
// names no buffer at all rather than another field's blob; each buffer also
// remembers its field, and a handle presented for another field is refused.
//
// Buffers that are given back are kept, a few of them, with the memory they
// hold, so that opening a blob of a usual size allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"

namespace cairn {

constexpr size_t kMaxOpenBlobs = 128;

class TCursorBlobList {
 public:
  // errorName: the table named by errors.
  explicit TCursorBlobList(std::string errorName = {}) : FErrorName(std::move(errorName)) {}
  void SetErrorName(std::string name) { FErrorName = std::move(name); }

  size_t Count() const { return FBlobs.size(); }

  // A new buffer with a handle of its own; 9494 when 128 are open.
  TBlobBuffer& Add(int32_t& handle);
  // The buffer of a handle (the negative value stored in a field), or null
  // when the value names none of this list's buffers.
  TBlobBuffer* Find(int32_t handle) const;
  // The buffer of a handle held by a field: 10030 when the value is no
  // handle of this list or names the blob of another field.
  TBlobBuffer& Get(int32_t handle, uint16_t fieldNum) const;
  void Remove(int32_t handle);
  // Discards the buffers the engine opened, or every buffer (and the kept
  // ones) when all.
  void Clear(bool all);

 private:
  struct TEntry {
    int32_t Handle;
    std::unique_ptr<TBlobBuffer> Blob;
  };
  std::vector<TEntry> FBlobs;
  std::vector<std::unique_ptr<TBlobBuffer>> FSpare;
  // The identity of the next buffer; never goes back.
  int64_t FNextIdentity = 1;
  std::string FErrorName;
};

}  // namespace cairn
