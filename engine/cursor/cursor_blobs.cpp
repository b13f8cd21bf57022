#include "engine/cursor/cursor_blobs.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/errors.h"

namespace cairn {

namespace {

// The buffers kept for reuse, and the largest value memory one may keep.
constexpr size_t kSpareBlobs = 4;
constexpr size_t kSpareBytes = 64 * 1024;

}  // namespace

TBlobBuffer& TCursorBlobList::Add(int32_t& handle) {
  // A list that has handed out every identity can give out no new one
  // without reusing an old value.
  if (FBlobs.size() >= kMaxOpenBlobs || FNextIdentity > std::numeric_limits<int32_t>::max())
    RaiseTableError(CAIRN_OPENBLOBLIMIT, FErrorName);
  handle = -static_cast<int32_t>(FNextIdentity++);
  std::unique_ptr<TBlobBuffer> blob;
  if (FSpare.empty()) {
    blob = std::make_unique<TBlobBuffer>();
  } else {
    blob = std::move(FSpare.back());
    FSpare.pop_back();
  }
  FBlobs.push_back({handle, std::move(blob)});
  return *FBlobs.back().Blob;
}

TBlobBuffer* TCursorBlobList::Find(int32_t handle) const {
  if (handle >= 0) return nullptr;
  const auto it = std::find_if(FBlobs.begin(), FBlobs.end(),
                               [&](const TEntry& e) { return e.Handle == handle; });
  return it == FBlobs.end() ? nullptr : it->Blob.get();
}

TBlobBuffer& TCursorBlobList::Get(int32_t handle, uint16_t fieldNum) const {
  TBlobBuffer* blob = Find(handle);
  if (blob == nullptr || blob->FFieldDefinition.FieldNum != fieldNum)
    RaiseTableError(CAIRN_INVALIDBLOBHANDLE, FErrorName);
  return *blob;
}

void TCursorBlobList::Remove(int32_t handle) {
  const auto it = std::find_if(FBlobs.begin(), FBlobs.end(),
                               [&](const TEntry& e) { return e.Handle == handle; });
  if (it == FBlobs.end()) return;
  TBlobBuffer& blob = *it->Blob;
  if (FSpare.size() < kSpareBlobs && blob.FBuffer.capacity() <= kSpareBytes &&
      blob.FOldBuffer.capacity() <= kSpareBytes) {
    blob.Recycle();
    FSpare.push_back(std::move(it->Blob));
  }
  FBlobs.erase(it);
}

void TCursorBlobList::Clear(bool all) {
  std::erase_if(FBlobs, [&](const TEntry& e) { return all || e.Blob->FEngineAllocated; });
  if (all) FSpare.clear();
}

}  // namespace cairn
