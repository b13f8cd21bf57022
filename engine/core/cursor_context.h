// What the core and the storage layer need of the cursor on whose behalf
// they work. The cursor lives in a layer above both and implements this
// interface; the lower layers only pass it along, or ask it the two
// questions below, and never learn more about it.
//
// A null TCursorContext* is allowed wherever one is taken: it stands for
// work done outside any cursor (table maintenance, tests), which reads one
// unit at a time and takes no read lock on a cache miss.
#pragma once

#include <cstdint>

namespace cairn {

// The direction in which a cursor moves through a file, which decides the
// side a read-ahead extends to.
enum TReadDirection : uint8_t { rdNone = 0, rdForward = 1, rdBackward = 2 };

class TCursorContext {
 public:
  virtual ~TCursorContext() = default;

  // How many consecutive records the cursor expects to read next in
  // Direction, counting the one asked for (at least 1). The data file reads
  // that many in one transfer on a miss, within its own read-ahead limit
  // and the end of the file.
  virtual int32_t ReadAheadCount(TReadDirection direction) = 0;

  // Called on a cache miss. Takes the table read lock for the cursor's
  // running operation when its session does not use strict change
  // detection and the lock is not yet held; taking it runs change
  // detection. False when the cursor's table is exclusive or marked
  // read-only. True when a change by someone else was detected and the
  // caches were dropped: the miss then raises TCachesDropped, and the
  // operation starts again, now under the lock.
  virtual bool CacheMissReadLock() = 0;
};

}  // namespace cairn
