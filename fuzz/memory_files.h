// In-memory files of an engine for the fuzz targets: written from the
// bytes of an input, read back whole, and removed when their holder goes.
// A failure here is the harness's own, never the input's, and is raised as
// std::runtime_error so that it cannot pass for an engine error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace cairn::fuzz {

// Creates (or empties) the in-memory file and writes bytes into it.
void WriteMemoryFile(TDataEngine& engine, const std::string& name,
                     const std::vector<uint8_t>& bytes);
// The whole contents of an in-memory file.
std::vector<uint8_t> ReadMemoryFile(TDataEngine& engine, const std::string& name);

// Deletes the in-memory files of the names it was given when it goes, so
// that one input leaves nothing behind for the next.
class TMemoryFiles {
 public:
  TMemoryFiles(TDataEngine& engine, std::vector<std::string> names)
      : FEngine(engine), FNames(std::move(names)) {}
  ~TMemoryFiles();
  TMemoryFiles(const TMemoryFiles&) = delete;
  TMemoryFiles& operator=(const TMemoryFiles&) = delete;

 private:
  TDataEngine& FEngine;
  std::vector<std::string> FNames;
};

}  // namespace cairn::fuzz
