// Fuzz target: the table list of a directory's lock file. Opening the
// directory reads the list; a list that breaks its rules is refused with
// 8961 and nothing else may escape. A list that is accepted takes one more
// table, and a second session that reads the rewritten list must find every
// table under the identifier the first one knows it by.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "fuzz/memory_files.h"
#include "fuzz/table_image.h"

namespace {

std::vector<std::string> TableNames(cairn::TDataDirectory& dir) {
  std::vector<std::string> names;
  for (const auto& entry : dir.Locks().DataTables()) names.push_back(entry->TableName());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  TDataEngine& engine = fuzz::FuzzEngine();
  const fuzz::TMemoryFiles removal(engine, {engine.FLockFileName});
  fuzz::WriteMemoryFile(engine, engine.FLockFileName, fuzz::TBytes(data, data + size));
  try {
    TDataSession first(engine, "first");
    TDataDirectory& dir = first.OpenDataDirectory("Memory", "", false, false);
    const int32_t id = dir.Locks().AddDataTable("fuzzed").TableID();
    TDataSession second(engine, "second");
    TDataDirectory& again = second.OpenDataDirectory("Memory", "", false, false);
    if (again.Locks().AddDataTable("fuzzed").TableID() != id) std::abort();
    if (TableNames(again) != TableNames(dir)) std::abort();
  } catch (const ECairnEngineError& e) {
    if (e.ErrorCode() != CAIRN_HEADERCORRUPT) std::abort();
  }
  return 0;
}
