// A change of the open table made for a cursor operation that writes many
// records (an import, a stream load): each change runs under the table write
// lock (or the lock of the transaction the table is in; nothing on an
// exclusive table), given back also when the change fails, so that other
// users get in between two records.
#pragma once

#include <exception>
#include <utility>

#include "engine/table/data_table.h"

namespace cairn {

template <class F>
void WithTableWriteLock(TDataTable& table, F&& change) {
  table.WriteLockTable();
  try {
    std::forward<F>(change)();
  } catch (...) {
    // The change's own error is passing on; a failure to give the lock
    // back too cannot replace it.
    try {
      table.WriteUnlockTable();
    } catch (const std::exception&) {
    }
    throw;
  }
  table.WriteUnlockTable();
}

}  // namespace cairn
