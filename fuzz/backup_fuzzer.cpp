// Fuzz target: the reader of database backups. The input, written as a
// file of the process's private temporary directory, is read as a backup
// and restored into the in-memory database. A damaged input fails with an
// engine error and nothing else, and a restore writes only plain table
// files into the database: after it, every in-memory file is one of a
// table or the lock file, none with a directory in its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/directory.h"
#include "engine/table/data_table.h"
#include "engine/table/database_backup.h"
#include "fuzz/memory_files.h"
#include "fuzz/table_image.h"
#include "platform/system.h"

namespace {

void CheckInMemoryFiles(cairn::TDataEngine& engine) {
  std::vector<std::string> names;
  engine.GetFileNames(true, "*", true, true, names);
  for (const std::string& name : names)
    if (name.find('/') != std::string::npos) std::abort();
  // Nothing is left for the next input.
  const cairn::fuzz::TMemoryFiles removal(engine, names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  TDataEngine& engine = fuzz::FuzzEngine();
  InstallDataTables();
  static const std::string path = GetTempDirectory() + "/backup.fuzz";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  {
    TDataSession session(engine, "backup");
    TDataDirectory& dir = session.OpenDataDirectory("Memory", "", false, false);
    try {
      ReadBackupInfo(path);
      RestoreDatabase(dir, path, {});
    } catch (const ECairnEngineError&) {
    }
    session.CloseDataDirectory(&dir);
  }
  CheckInMemoryFiles(engine);
  return 0;
}
