// A buffered data file of plain fixed-size units after the 512-byte header,
// for tests and benchmarks of the cache that need no real table format.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/buffered_file.h"

namespace cairn::test {

class TPlainUnitFile : public TBufferedFile {
 public:
  TPlainUnitFile(TBufferedFileOwner& owner, TDataEngine& engine, int32_t blockSize)
      : TBufferedFile(owner, TUnitFileKind::Data, engine), FBlockSize(blockSize) {}
  int32_t IOBlockSize() const override { return FBlockSize; }
  int32_t BufferSize() const override { return FBlockSize; }
  int64_t HeaderSize() const override { return kFileHeaderSize; }

 protected:
  std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(*this); }

 private:
  int32_t FBlockSize;
};

}  // namespace cairn::test
