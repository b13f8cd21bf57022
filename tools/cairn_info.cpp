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
  std::printf("\nLock layout, large-file support %s:\n", largeFileSupport ? "on" : "off");
  const struct {
    const char* Name;
    long long Byte;
    long long Range;
  } rows[] = {
      {"file lock", engine.FFileLockByte, engine.FFileLockRange},
      {"transaction lock", engine.FTransLockByte, engine.FTransLockRange},
      {"read lock", engine.FReadLockByte, engine.FReadLockRange},
      {"write lock", engine.FWriteLockByte, engine.FWriteLockRange},
      {"transaction write lock", engine.FTransWriteLockByte, engine.FTransWriteLockRange},
      {"record lock", engine.FRecordLockByte, engine.FRecordLockRange},
      {"semaphore lock", engine.FSemaphoreLockByte, engine.FSemaphoreLockRange},
  };
  for (const auto& row : rows) {
    std::printf("  %-24s byte %20lld  range %12lld\n", row.Name, row.Byte, row.Range);
  }
  std::printf("  maximum file size %lld bytes, maximum records %d\n",
              static_cast<long long>(engine.FMaximumFileSize), engine.FMaximumNumRecords);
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
