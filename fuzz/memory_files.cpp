#include "fuzz/memory_files.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace cairn::fuzz {

void WriteMemoryFile(TDataEngine& engine, const std::string& name,
                     const std::vector<uint8_t>& bytes) {
  std::shared_ptr<TBaseFile> file;
  const int32_t handle = engine.CreateFile(name, true, file, false, false);
  if (handle < 0) throw std::runtime_error("cannot create the in-memory file " + name);
  const auto size = static_cast<int32_t>(bytes.size());
  const int32_t written = size == 0 ? 0 : file->Write(handle, bytes.data(), size);
  engine.CloseFile(file, true, handle);
  if (written != size) throw std::runtime_error("cannot write the in-memory file " + name);
}

std::vector<uint8_t> ReadMemoryFile(TDataEngine& engine, const std::string& name) {
  std::shared_ptr<TBaseFile> file;
  bool markedReadOnly = false;
  bool readOnly = true;
  const int32_t handle =
      engine.OpenFile(name, true, file, markedReadOnly, readOnly, false, false, false);
  if (handle < 0) throw std::runtime_error("cannot open the in-memory file " + name);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(file->FileSize(), 0)));
  const auto size = static_cast<int32_t>(bytes.size());
  const int32_t read = size == 0 ? 0 : file->Read(handle, bytes.data(), size);
  engine.CloseFile(file, true, handle);
  if (read != size) throw std::runtime_error("cannot read the in-memory file " + name);
  return bytes;
}

TMemoryFiles::~TMemoryFiles() {
  for (const std::string& name : FNames) FEngine.DeleteFile(name, true);
}

}  // namespace cairn::fuzz
