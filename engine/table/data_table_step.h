// The restart of a reading step of the open table (see data_table.h).
//
// A cache miss that takes the read lock and finds the table changed drops
// every cache: the units a step has read so far may no longer be the
// table's. The miss then raises TCachesDropped (buffered_file.h) instead of
// handing out a buffer; the step's pinned units are given back as the signal
// unwinds, and the step runs again from its beginning. The read lock is held
// from then on, so the second run cannot meet another change. Changing
// operations run under the write lock or a transaction lock, where a miss
// takes no read lock and detects nothing.
#pragma once

#include <utility>

#include "engine/core/buffered_file.h"
#include "engine/foundation/errors.h"
#include "engine/table/data_table.h"

namespace cairn {

template <class F>
decltype(auto) TDataTable::ReadStep(F&& step) {
  if (FReadDepth > 0) return step();
  struct TDepth {
    int& Depth;
    explicit TDepth(int& depth) : Depth(depth) { ++Depth; }
    ~TDepth() { --Depth; }
  };
  for (int run = 0;; ++run) {
    try {
      TDepth depth(FReadDepth);
      return step();
    } catch (const TCachesDropped&) {
      // A second change while the read lock is held: the locks do not
      // keep other writers out.
      if (run > 0) RaiseTableError(CAIRN_READLOCK, ProperTableName());
    }
  }
}

}  // namespace cairn
