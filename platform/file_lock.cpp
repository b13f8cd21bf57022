#include "platform/file_lock.h"

#include <utility>

namespace cairn {
namespace {

using TFileKey = std::pair<dev_t, ino_t>;

std::mutex gTablesMutex;
std::map<TFileKey, std::weak_ptr<TRangeLockTable>> gTables;

}  // namespace

std::shared_ptr<TRangeLockTable> TRangeLockTable::ForFile(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> guard(gTablesMutex);
  std::weak_ptr<TRangeLockTable>& slot = gTables[{device, inode}];
  std::shared_ptr<TRangeLockTable> table = slot.lock();
  if (!table) {
    table = std::make_shared<TRangeLockTable>(device, inode);
    slot = table;
  }
  return table;
}

TRangeLockTable::~TRangeLockTable() {
  std::lock_guard<std::mutex> guard(gTablesMutex);
  auto it = gTables.find({FDevice, FInode});
  // A new table for the same file may already have taken the slot.
  if (it != gTables.end() && it->second.expired()) gTables.erase(it);
}

bool TLockRanges::Overlaps(int64_t first, int64_t last) const {
  auto next = FRanges.lower_bound(first);
  if (next != FRanges.end() && next->first <= last) return true;
  return next != FRanges.begin() && std::prev(next)->second.Last >= first;
}

bool TLockRanges::Add(int64_t first, int64_t last, const void* owner) {
  if (Overlaps(first, last)) return false;
  FRanges.emplace(first, TRange{last, owner});
  return true;
}

bool TLockRanges::Holds(int64_t first, int64_t last, const void* owner) const {
  auto it = FRanges.find(first);
  return it != FRanges.end() && it->second.Last == last && it->second.Owner == owner;
}

bool TLockRanges::Remove(int64_t first, int64_t last, const void* owner) {
  if (!Holds(first, last, owner)) return false;
  FRanges.erase(first);
  return true;
}

void TLockRanges::RemoveOwner(const void* owner) {
  std::erase_if(FRanges, [owner](const auto& entry) { return entry.second.Owner == owner; });
}

bool TLockRanges::OnlyWithin(int64_t first, int64_t last, const void* owner,
                             const std::function<bool(int64_t, int64_t)>& accept) const {
  auto it = FRanges.lower_bound(first);
  // A range that starts before first and reaches into it is not inside.
  if (it != FRanges.begin() && std::prev(it)->second.Last >= first) return false;
  for (; it != FRanges.end() && it->first <= last; ++it) {
    if (it->second.Last > last || it->second.Owner != owner || !accept(it->first, it->second.Last))
      return false;
  }
  return true;
}

void TLockRanges::RemoveWithin(int64_t first, int64_t last) {
  auto it = FRanges.lower_bound(first);
  while (it != FRanges.end() && it->first <= last && it->second.Last <= last)
    it = FRanges.erase(it);
}

}  // namespace cairn
