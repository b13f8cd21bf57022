// Prints the engine version and the byte-range lock layout of both
// large-file settings.
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/engine_version.h"

namespace {

void PrintLayout(bool largeFileSupport) {
  cairn::TDataEngine& engine = cairn::Engine();
  engine.Reset();
  engine.FLargeFileSupport = largeFileSupport;
  engine.Initialize(engine.FLockFileName);
  const cairn::TLockLayout& layout = engine.LockLayout();
  std::printf("\nLock layout, large-file support %s:\n", largeFileSupport ? "on" : "off");
  const struct {
    const char* Name;
    long long Byte;
    long long Range;
  } rows[] = {
      {"file lock", layout.FFileLockByte, layout.FFileLockRange},
      {"transaction lock", layout.FTransLockByte, layout.FTransLockRange},
      {"read lock", layout.FReadLockByte, layout.FReadLockRange},
      {"write lock", layout.FWriteLockByte, layout.FWriteLockRange},
      {"transaction write lock", layout.FTransWriteLockByte, layout.FTransWriteLockRange},
      {"record lock", layout.FRecordLockByte, layout.FRecordLockRange},
      {"semaphore lock", layout.FSemaphoreLockByte, layout.FSemaphoreLockRange},
  };
  for (const auto& row : rows) {
    std::printf("  %-24s byte %20lld  range %12lld\n", row.Name, row.Byte, row.Range);
  }
  std::printf("  maximum file size %lld bytes, maximum records %d\n",
              static_cast<long long>(layout.FMaximumFileSize), layout.FMaximumNumRecords);
  engine.Reset();
}

}  // namespace

int main() {
  std::printf("Cairn engine %s (file format %s)\n", cairn::EngineVersion(),
              cairn::TDataEngine::VersionToStr(cairn::TDataEngine::kCurrentVersion).c_str());
  PrintLayout(false);
  PrintLayout(true);
  return 0;
}
