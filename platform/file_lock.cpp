#include "platform/file_lock.h"

#include <algorithm>
#include <map>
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

std::vector<TLockRanges::TRange>::const_iterator TLockRanges::LowerBound(int64_t first) const {
  return std::lower_bound(FRanges.begin(), FRanges.end(), first,
                          [](const TRange& range, int64_t value) { return range.First < value; });
}

bool TLockRanges::Overlaps(int64_t first, int64_t last) const {
  const auto next = LowerBound(first);
  if (next != FRanges.end() && next->First <= last) return true;
  return next != FRanges.begin() && std::prev(next)->Last >= first;
}

bool TLockRanges::Add(int64_t first, int64_t last, const void* owner) {
  if (Overlaps(first, last)) return false;
  FRanges.insert(LowerBound(first), TRange{first, last, owner});
  return true;
}

bool TLockRanges::Holds(int64_t first, int64_t last, const void* owner) const {
  const auto it = LowerBound(first);
  return it != FRanges.end() && it->First == first && it->Last == last && it->Owner == owner;
}

bool TLockRanges::Remove(int64_t first, int64_t last, const void* owner) {
  if (!Holds(first, last, owner)) return false;
  FRanges.erase(LowerBound(first));
  return true;
}

void TLockRanges::RemoveOwner(const void* owner) {
  std::erase_if(FRanges, [owner](const TRange& range) { return range.Owner == owner; });
}

bool TLockRanges::OnlyWithin(int64_t first, int64_t last, const void* owner,
                             const std::function<bool(int64_t, int64_t)>& accept) const {
  auto it = LowerBound(first);
  // A range that starts before first and reaches into it is not inside.
  if (it != FRanges.begin() && std::prev(it)->Last >= first) return false;
  for (; it != FRanges.end() && it->First <= last; ++it) {
    if (it->Last > last || it->Owner != owner || !accept(it->First, it->Last)) return false;
  }
  return true;
}

void TLockRanges::RemoveWithin(int64_t first, int64_t last) {
  const auto begin = LowerBound(first);
  auto end = begin;
  while (end != FRanges.end() && end->First <= last && end->Last <= last) ++end;
  FRanges.erase(begin, end);
}

}  // namespace cairn
