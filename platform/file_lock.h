// The byte ranges that this process holds locked on one physical file.
//
// Kernel locks of one open file description never conflict with each other:
// a second lock by the same descriptor silently merges with the first. The
// file layer's contract is stricter (any overlap is refused, also by the
// holder itself), so each physical file, identified by device and inode, has
// one table shared by every descriptor of the process on it. Its mutex is
// held across the kernel call and the table change, so that the table and
// the kernel always agree.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace cairn {

// Non-overlapping byte ranges, each with the owner that holds it. Bounds are
// inclusive. Not synchronised: the holder guards it. Kept sorted in one
// array, so that taking and giving back a lock allocates nothing once the
// array has grown to the number of ranges held.
class TLockRanges {
 public:
  bool Overlaps(int64_t first, int64_t last) const;
  // Adds the range unless it overlaps one already held.
  bool Add(int64_t first, int64_t last, const void* owner = nullptr);
  // Whether owner holds exactly this range.
  bool Holds(int64_t first, int64_t last, const void* owner = nullptr) const;
  // Removes exactly this range of owner; false when it holds no such range.
  bool Remove(int64_t first, int64_t last, const void* owner = nullptr);
  // Forgets every range of owner.
  void RemoveOwner(const void* owner);
  // Whether every range that meets first ... last lies inside it, is
  // owner's, and is one that accept takes (first and last bytes given).
  bool OnlyWithin(int64_t first, int64_t last, const void* owner,
                  const std::function<bool(int64_t, int64_t)>& accept) const;
  // Removes every range inside first ... last.
  void RemoveWithin(int64_t first, int64_t last);

 private:
  struct TRange {
    int64_t First;
    int64_t Last;
    const void* Owner;
  };
  // The range with the lowest first byte not below first.
  std::vector<TRange>::const_iterator LowerBound(int64_t first) const;
  std::vector<TRange> FRanges;  // by first byte
};

class TRangeLockTable {
 public:
  // The table of a physical file, made on first use and shared while any
  // descriptor on the file holds it.
  static std::shared_ptr<TRangeLockTable> ForFile(dev_t device, ino_t inode);

  TRangeLockTable(dev_t device, ino_t inode) : FDevice(device), FInode(inode) {}
  ~TRangeLockTable();
  TRangeLockTable(const TRangeLockTable&) = delete;
  TRangeLockTable& operator=(const TRangeLockTable&) = delete;

  // Held across a kernel lock call and the matching change of Ranges.
  std::mutex FMutex;
  TLockRanges FRanges;

 private:
  const dev_t FDevice;
  const ino_t FInode;
};

}  // namespace cairn
