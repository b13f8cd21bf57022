#include "engine/cursor/cursor_blobs.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/errors.h"

namespace cairn {

TBlobBuffer& TCursorBlobList::Add(int32_t& handle) {
  // A list that has handed out every identity can give out no new one
  // without reusing an old value.
  if (FBlobs.size() >= kMaxOpenBlobs || FNextIdentity > std::numeric_limits<int32_t>::max())
    RaiseTableError(CAIRN_OPENBLOBLIMIT, FErrorName);
  handle = -static_cast<int32_t>(FNextIdentity++);
  FBlobs.push_back({handle, std::make_unique<TBlobBuffer>()});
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
  std::erase_if(FBlobs, [&](const TEntry& e) { return e.Handle == handle; });
}

void TCursorBlobList::Clear(bool all) {
  std::erase_if(FBlobs, [&](const TEntry& e) { return all || e.Blob->FEngineAllocated; });
}

}  // namespace cairn
