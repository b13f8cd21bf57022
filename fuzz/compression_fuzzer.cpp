// Fuzz target: the readers of compressed bytes. The input is taken as one
// compressed buffer (the stored value of a compressed blob) and as a
// compressed copy of a file, read back through the engine's copy into an
// in-memory file. Damaged input fails with 15002 and nothing else; what
// inflates compresses and inflates back to itself, and a copy without the
// signature is the input as it stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/engine_file.h"
#include "engine/foundation/compression.h"
#include "fuzz/memory_files.h"
#include "fuzz/table_image.h"

namespace {

// The most one buffer may inflate to here: enough for every stream an input
// of the fuzzer's length can hold but a pathological one.
constexpr size_t kMostPlain = size_t{1} << 24;

void ExpectDamaged(const cairn::ECairnEngineError& e) {
  if (e.ErrorCode() != cairn::CAIRN_UNCOMPRESS) std::abort();
}

void CheckBuffer(const uint8_t* data, size_t size) {
  using namespace cairn;
  std::vector<uint8_t> plain;
  try {
    Decompress(data, size, plain, kMostPlain);
  } catch (const ECairnEngineError& e) {
    ExpectDamaged(e);
    return;
  }
  std::vector<uint8_t> packed;
  std::vector<uint8_t> back;
  Compress(plain.data(), plain.size(), 6, packed);
  Decompress(packed.data(), packed.size(), back);
  if (back != plain) std::abort();
}

void CheckCopy(const uint8_t* data, size_t size) {
  using namespace cairn;
  TDataEngine& engine = fuzz::FuzzEngine();
  const std::string source = "copy.cmp";
  const std::string target = "copy.out";
  const fuzz::TMemoryFiles removal(engine, {source, target});
  fuzz::WriteMemoryFile(engine, source, fuzz::TBytes(data, data + size));
  {
    TEngineFile file(engine);
    file.FInMemory = true;
    file.FFileName = target;
    file.CreateFile();
    try {
      file.CopyFromFile(source, nullptr, nullptr, 0);
    } catch (const ECairnEngineError& e) {
      ExpectDamaged(e);
      return;
    }
  }
  const fuzz::TBytes copied = fuzz::ReadMemoryFile(engine, target);
  uint8_t signature[16];
  CompressedCopySignature().ToBytes(signature);
  const bool compressed = size >= sizeof signature && std::memcmp(data, signature, 16) == 0;
  if (!compressed && copied != fuzz::TBytes(data, data + size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBuffer(data, size);
  CheckCopy(data, size);
  return 0;
}
