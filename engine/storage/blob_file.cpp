#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/foundation/compression.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"

namespace cairn {

// ---- TBlock ----

TBlock::TBlock(TBlobFile& owner) : TBuffer(owner), FBlobFile(owner) {}

void TBlock::RaiseBlobLength() const {
  RaiseTableError(CAIRN_INVALIDBLOBLEN, FBlobFile.TableOwner().FTableName);
}

void TBlock::Initialize(int32_t definitionPos) {
  TBuffer::Initialize(definitionPos);
  FHeader = TBlockHeader{};
}

void TBlock::Copy(const TBuffer& other) {
  TBuffer::Copy(other);
  FHeader = static_cast<const TBlock&>(other).FHeader;
}

void TBlock::Decode(const uint8_t* unit) {
  const auto size = static_cast<size_t>(FBlobFile.IOBlockSize());
  const uint8_t* plain = unit;
  if (FBlobFile.Encrypted()) {
    std::vector<uint8_t>& copy = FBlobFile.FPlain;
    copy.assign(unit, unit + size);
    FBlobFile.TableOwner().Decrypt(copy.data(), size);
    plain = copy.data();
  }
  FHeader = TBlockHeader::Decode(plain);
  std::memcpy(Data(), plain + kBlockHeaderSize, static_cast<size_t>(Size()));
}

void TBlock::Encode(uint8_t* unit) const {
  const auto size = static_cast<size_t>(FBlobFile.IOBlockSize());
  FHeader.Encode(unit);
  std::memcpy(unit + kBlockHeaderSize, Data(), static_cast<size_t>(Size()));
  if (FBlobFile.Encrypted()) FBlobFile.TableOwner().Encrypt(unit, size);
}

namespace {

template <class T>
void SetField(TBlock& block, T& field, T value) {
  if (field == value) return;
  field = value;
  block.SetDirty();
}

}  // namespace

void TBlock::SetPrevNumber(int32_t value) {
  SetField(*this, FHeader.PrevNumber, value);
}
void TBlock::SetNextNumber(int32_t value) {
  SetField(*this, FHeader.NextNumber, value);
}
void TBlock::SetLength(uint16_t value) {
  SetField(*this, FHeader.Length, value);
}
void TBlock::SetSignature(int32_t value) {
  SetField(*this, FHeader.Signature, value);
}
void TBlock::SetTotalLength(int32_t value) {
  SetField(*this, FHeader.TotalLength, value);
}

uint16_t TBlock::GetBlockData(size_t offset, size_t lengthToGet, uint8_t* out) const {
  const auto capacity = static_cast<size_t>(Size());
  if (lengthToGet > capacity) RaiseBlobLength();
  const size_t used = std::min<size_t>(FHeader.Length, capacity);
  const size_t n = offset < used ? std::min(lengthToGet, used - offset) : 0;
  if (n > 0) std::memcpy(out, Data() + offset, n);
  return static_cast<uint16_t>(n);
}

uint16_t TBlock::PutBlockData(size_t offset, size_t lengthToSet, const uint8_t* in) {
  const auto capacity = static_cast<size_t>(Size());
  if (lengthToSet > capacity || offset > capacity - lengthToSet) RaiseBlobLength();
  if (lengthToSet > 0) std::memcpy(Data() + offset, in, lengthToSet);
  FHeader.Length = static_cast<uint16_t>(offset + lengthToSet);
  SetDirty();
  return static_cast<uint16_t>(lengthToSet);
}

void TBlock::TruncateBlockData(size_t offset) {
  const auto capacity = static_cast<size_t>(Size());
  if (offset >= capacity) RaiseBlobLength();
  std::memset(Data() + offset, 0, capacity - offset);
  SetLength(static_cast<uint16_t>(offset));
  SetDirty();
}

void TBlock::Clear() {
  FHeader = TBlockHeader{};
  std::memset(Data(), 0, static_cast<size_t>(Size()));
  SetDirty();
}

// ---- TBlobBuffer ----

void TBlobBuffer::Recycle() {
  FDataCursor = nullptr;
  FIsDirty = false;
  FSignature = 0;
  FFieldDefinition.FieldNum = 0;
  FBlockNumber = 0;
  FRecordNumber = 0;
  FBuffer.clear();
  FOldBuffer.clear();
  FOpenMode = 0;
  FUseCount = 0;
  FEngineAllocated = false;
}

void TBlobBuffer::SetSize(size_t size) {
  if (size == FBuffer.size()) return;
  FBuffer.resize(size);
  FIsDirty = true;
}

// ---- TBlobFile ----

TBlobFile::TBlobFile(TTableFileOwner& owner, TDataFile& dataFile, TDataEngine& engine)
    : TBufferedFile(owner, TUnitFileKind::Blob, engine), FTableOwner(owner), FDataFile(dataFile) {}

void TBlobFile::RaiseCorrupt(uint16_t code) const {
  RaiseTableError(code, FTableOwner.FTableName);
}

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
  return std::make_unique<TBlock>(*this);
}

void TBlobFile::DecipherHeader(THeaderImage& header) {
  if (Encrypted()) FTableOwner.Decrypt(header.Data(), THeaderImage::Size());
}

void TBlobFile::EncipherHeader(THeaderImage& header) const {
  if (Encrypted()) FTableOwner.Encrypt(header.Data(), THeaderImage::Size());
}

void TBlobFile::CreateFile() {
  FScratchBlock.reset();  // made again for this file's block size
  TBufferedFile::CreateFile();
  Header().InitializeNew(DataEngine().SignatureDigest());
  SetHeaderDirty();
  InitializeBuffers();
}

void TBlobFile::OpenFile() {
  FScratchBlock.reset();  // made again for this file's block size
  TBufferedFile::OpenFile();
  Header().Clear();
  if (GetSize() < static_cast<int64_t>(kBlobHeaderSize)) RaiseCorrupt(CAIRN_HEADERCORRUPT);
  ReadHeader();
  Header().CheckVersion(DataEngine(), FTableOwner.FTableName);
  const int32_t ending = NextEndingBlock();
  const int32_t head = Header().NextFree();
  if (ending < 1 || head < 0 || head >= ending) RaiseCorrupt(CAIRN_HEADERCORRUPT);
  InitializeBuffers();
}

void TBlobFile::ReadHeader() {
  TBufferedFile::ReadHeader();
  Header().SetUInt8(kBhIsDirty, 0);
}

void TBlobFile::CheckHeader() {
  const int32_t head = Header().NextFree();
  const int64_t blocksInFile = (GetSize() - HeaderSize()) / IOBlockSize();
  if (head < 0 || head > IOBlocksUsed() || IOBlocksUsed() > blocksInFile)
    RaiseCorrupt(CAIRN_HEADERCORRUPT);
}

bool TBlobFile::RepairHeader(const TLogFunction& log, bool verifyOnly) {
  const std::string fixed = verifyOnly ? "" : ", error fixed";
  const int64_t size = GetSize();
  const int64_t body = size > HeaderSize() ? size - HeaderSize() : 0;
  const int64_t blocks = body / IOBlockSize();
  bool valid = true;
  auto found = [&](const char* message) {
    valid = false;
    if (log) log(message + fixed);
    return !verifyOnly;
  };
  if (body % IOBlockSize() != 0 && found("BLOB blocks not aligned on even block size boundaries")) {
    FreeBuffers();
    WriteAt(HeaderSize() + blocks * IOBlockSize(), nullptr, 0);
    if (FTableOwner.ForceBufferFlush()) Flush();
    FTableOwner.FWrittenTo = true;
  }
  if (NextEndingBlock() != blocks + 1 && found("Physical BLOB block count not correct"))
    Header().SetNextEnding(static_cast<int32_t>(blocks + 1));
  const int32_t head = Header().NextFree();
  if ((head < 0 || head > blocks) && found("Invalid free BLOB block pointer in header"))
    Header().SetNextFree(0);
  if (!verifyOnly) {
    Header().SetVersionNum(TDataEngine::kCurrentVersion);
    SetHeaderDirty();
  }
  return valid;
}

int32_t TBlobFile::GetNextFreeBlockNumber() const {
  const int32_t head = Header().NextFree();
  return head != 0 ? head : NextEndingBlock();
}

void TBlobFile::SetNextFreeBlockNumber(int32_t value) {
  if (Header().NextFree() == value) return;
  Header().SetNextFree(value);
  SetHeaderDirty();
}

TBlock* TBlobFile::GetBlock(TCursorContext* cursor, int32_t number, bool readAhead) {
  return static_cast<TBlock*>(GetBuffer(cursor, 0, number, readAhead, rdForward));
}

TBlock* TBlobFile::TakeBlock(TCursorContext* cursor) {
  const int32_t number = GetNextFreeBlockNumber();
  TBlock* block = nullptr;
  if (number == NextEndingBlock()) {
    block = static_cast<TBlock*>(AppendBuffer(0));
  } else {
    if (number < 1 || number > IOBlocksUsed()) RaiseCorrupt(CAIRN_MEMOCORRUPT);
    block = GetBlock(cursor, number);
    // Every block of a chain has a previous block or, as the first one, a
    // signature (never 0): such a block is live and must not be taken.
    if (block->PrevNumber() != 0 || block->Signature() != 0) {
      PutBlock(block);
      RaiseCorrupt(CAIRN_MEMOCORRUPT);
    }
  }
  SetNextFreeBlockNumber(block->NextNumber());
  block->Clear();
  return block;
}

void TBlobFile::CheckLink(int32_t number) const {
  if (number < 1 || number > IOBlocksUsed()) RaiseCorrupt(CAIRN_MEMOCORRUPT);
}

TBlock* TBlobFile::FollowLink(TCursorContext* cursor, int32_t number,
                              std::unordered_set<int32_t>& seen) {
  CheckLink(number);
  if (!seen.insert(number).second) RaiseCorrupt(CAIRN_MEMOCORRUPT);
  return GetBlock(cursor, number, true);
}

int32_t TBlobFile::GetReadAheadCount(TCursorContext* /*cursor*/, TReadDirection /*direction*/) {
  return FChainReadAhead;
}

namespace {

// The bytes of one block that belong to a value of `total` bytes of which
// `stored` holds the first ones.
void TakeData(const TBlock& block, size_t total, size_t blockData, std::vector<uint8_t>& stored) {
  const size_t n = std::min(total - stored.size(), blockData);
  stored.insert(stored.end(), block.Data(), block.Data() + n);
}

}  // namespace

bool TBlobFile::LoadChain(TCursorContext* cursor, const TBlobBuffer& blob, int32_t recordSignature,
                          std::vector<uint8_t>& stored) {
  const auto blockData = static_cast<size_t>(BufferSize());
  CheckLink(blob.FBlockNumber);
  // A chain that begins right after the last one loaded is read on from
  // there: values written one after the other, met in that order (a scan),
  // then come a read-ahead at a time instead of a miss each. The read-ahead
  // grows with the walk: as many blocks as the walk has loaded since it
  // began, up to the cache's read-ahead. A long walk soon reads the most a
  // transfer may; a short one (a range of rows) reads, and deciphers, at
  // most about twice the blocks it uses.
  struct TReset {
    int32_t& Count;
    ~TReset() { Count = 1; }
  } reset{FChainReadAhead};
  const bool onwards = blob.FBlockNumber == FLastChainEnd + 1;
  if (onwards) {
    FChainReadAhead = std::min({ReadAheadBuffers(), IOBlocksUsed() - blob.FBlockNumber + 1,
                                std::max(1, blob.FBlockNumber - FWalkStart)});
  } else {
    FWalkStart = blob.FBlockNumber;
  }
  TBlock* block = GetBlock(cursor, blob.FBlockNumber, onwards);
  FChainReadAhead = 1;
  int32_t last = blob.FBlockNumber;
  if (block->Signature() != recordSignature) {
    PutBlock(block);
    return false;
  }
  if (block->TotalLength() < 0) {
    PutBlock(block);
    RaiseCorrupt(CAIRN_MEMOCORRUPT);
  }
  // The value grows block by block as the chain is read: TotalLength is only
  // a claim, and a chain shorter than it is 8711 however much it claims, so
  // nothing beyond what the blocks read hold is allocated.
  const auto total = static_cast<size_t>(block->TotalLength());
  stored.clear();
  stored.reserve(std::min<size_t>(total, size_t{1} << 20));
  FVisited.clear();
  FVisited.push_back(blob.FBlockNumber);
  TakeData(*block, total, blockData, stored);
  int32_t next = block->NextNumber();
  PutBlock(block);
  // The rest in as few transfers as the chain allows: blocks that follow
  // each other in the file come in one read, through the cache when they
  // fit a read-ahead, past it when there are more.
  while (stored.size() < total) {
    if (next == 0) RaiseCorrupt(CAIRN_ENDOFBLOB);
    CheckLink(next);
    // A walk that has met more blocks than the file has met one of them
    // twice: it loops, and would go on until its length claim is met.
    if (FVisited.size() > static_cast<size_t>(IOBlocksUsed())) RaiseCorrupt(CAIRN_MEMOCORRUPT);
    const size_t wanted = (total - stored.size() + blockData - 1) / blockData;
    const auto run = static_cast<int32_t>(
        std::min<size_t>(wanted, static_cast<size_t>(IOBlocksUsed() - next + 1)));
    if (run <= ReadAheadBuffers()) {
      FChainReadAhead = run;
      block = GetBlock(cursor, next, true);
      FChainReadAhead = 1;
      last = next;
      FVisited.push_back(next);
      TakeData(*block, total, blockData, stored);
      next = block->NextNumber();
      PutBlock(block);
      continue;
    }
    const uint8_t* bytes = ReadThrough(cursor, next, run);
    if (!FScratchBlock) FScratchBlock = std::make_unique<TBlock>(*this);
    for (int32_t i = 0; i < run && stored.size() < total; ++i) {
      const int32_t number = next;
      const TBlock* unit = static_cast<const TBlock*>(PeekCached(number));
      if (unit == nullptr) {
        FScratchBlock->Decode(bytes + static_cast<size_t>(i) * static_cast<size_t>(IOBlockSize()));
        unit = FScratchBlock.get();
      }
      FVisited.push_back(number);
      last = number;
      TakeData(*unit, total, blockData, stored);
      next = unit->NextNumber();
      if (next != number + 1) break;
    }
  }
  // A chain that meets a block twice loops.
  std::sort(FVisited.begin(), FVisited.end());
  if (std::adjacent_find(FVisited.begin(), FVisited.end()) != FVisited.end())
    RaiseCorrupt(CAIRN_MEMOCORRUPT);
  FLastChainEnd = last;
  return true;
}

bool TBlobFile::LoadBlob(TCursorContext* cursor, TBlobBuffer& blob, int32_t recordSignature) {
  const bool compressed = blob.FFieldDefinition.Compression != 0;
  std::vector<uint8_t>& stored = compressed ? FStored : blob.FBuffer;
  if (blob.FBlockNumber == 0) {
    stored.clear();
  } else if (!LoadChain(cursor, blob, recordSignature, stored)) {
    return false;
  }
  blob.FSignature = recordSignature;
  if (compressed) {
    blob.FBuffer.clear();
    if (!stored.empty())
      Decompress(stored.data(), stored.size(), blob.FBuffer,
                 static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  }
  blob.FIsDirty = false;
  return true;
}

TBlock* TBlobFile::GetChainBlock(TCursorContext* cursor, int32_t number,
                                 std::unordered_set<int32_t>& seen) {
  return FollowLink(cursor, number, seen);
}

void TBlobFile::WriteBlob(TCursorContext* cursor, TBlobBuffer& blob) {
  std::vector<uint8_t> compressed;
  const std::vector<uint8_t>* value = &blob.FBuffer;
  if (blob.FFieldDefinition.Compression != 0 && !blob.FBuffer.empty()) {
    Compress(blob.FBuffer.data(), blob.FBuffer.size(), blob.FFieldDefinition.Compression,
             compressed);
    value = &compressed;
  }
  if (value->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    RaiseCorrupt(CAIRN_INVALIDBLOBLEN);
  blob.FSignature = FDataFile.GetNextBlobSignature();
  std::unordered_set<int32_t> seen;
  // The block in hand is given back also when a later step fails.
  struct THeld {
    TBlobFile& File;
    TBlock* Block = nullptr;
    ~THeld() { File.PutBlock(Block); }
  } held{*this};
  if (blob.FBlockNumber != 0) {
    held.Block = GetChainBlock(cursor, blob.FBlockNumber, seen);
  } else if (!value->empty()) {
    held.Block = TakeBlock(cursor);
    blob.FBlockNumber = held.Block->Number();
    seen.insert(held.Block->Number());
  }
  if (TBlock* block = held.Block) {
    block->SetSignature(blob.FSignature);
    block->SetTotalLength(static_cast<int32_t>(value->size()));
    size_t done = 0;
    while (!value->empty()) {
      const size_t n = std::min(value->size() - done, static_cast<size_t>(BufferSize()));
      block->PutBlockData(0, n, value->data() + done);
      done += n;
      if (done == value->size()) break;
      TBlock* next = nullptr;
      if (block->NextNumber() != 0) {
        next = GetChainBlock(cursor, block->NextNumber(), seen);
      } else {
        next = TakeBlock(cursor);
        seen.insert(next->Number());
        block->SetNextNumber(next->Number());
      }
      next->SetPrevNumber(block->Number());
      next->SetSignature(0);
      next->SetTotalLength(0);
      PutBlock(block);
      held.Block = block = next;
    }
  }
  blob.FIsDirty = false;
}

bool TBlobFile::VerifyBlobChain(TCursorContext* cursor, const TFieldDefinition& field,
                                uint8_t* record, int32_t recordNumber, bool verifyOnly,
                                const TLogFunction& log, std::vector<int32_t>* chainBlocks) {
  if (chainBlocks != nullptr) chainBlocks->clear();
  const int32_t first = GetBlobBlockNumber(field, record);
  if (first == 0) return true;
  bool valid = true;
  auto found = [&](const char* phrase) {
    valid = false;
    if (log)
      log(phrase + std::to_string(recordNumber) + " (logical record ID of " +
          std::to_string(GetRecordID(record)) + (verifyOnly ? ")" : "), error fixed"));
    return !verifyOnly;
  };
  std::unordered_set<int32_t> seen;
  TBlock* block =
      first >= 1 && first <= IOBlocksUsed() ? GetChainBlock(cursor, first, seen) : nullptr;
  if (!block || block->Signature() != GetBlobSignature(field, record)) {
    if (block) PutBlock(block);
    if (found("Invalid BLOB offset in BLOB file for physical record # ")) {
      StoreLE<int32_t>(record + field.Offset + 1, 0);
      PutBlobSignature(field, record, 0);
    }
    return valid;
  }
  TBlock* head = block;
  if (chainBlocks != nullptr) chainBlocks->push_back(first);
  const int64_t total = head->TotalLength();
  int64_t data = 0;
  // The whole chain: past the value, the blocks a longer value left stay
  // linked for the next one to grow into.
  while (true) {
    if (data < total) {
      const int64_t missing = total - data;
      data += std::min<int64_t>(missing > BufferSize() ? BufferSize() : missing, block->Length());
    }
    const int32_t next = block->NextNumber();
    if (next == 0) break;
    const char* broken = nullptr;
    if (next < 1 || next > IOBlocksUsed()) {
      broken = "Invalid intra-block pointer in BLOB file for physical record # ";
    } else if (seen.count(next) != 0) {
      broken = "Recursive intra-block pointer in BLOB file for physical record # ";
    }
    if (broken) {
      if (found(broken)) block->SetNextNumber(0);
      break;
    }
    if (block != head) PutBlock(block);
    block = GetChainBlock(cursor, next, seen);
    if (chainBlocks != nullptr) chainBlocks->push_back(next);
  }
  if (block != head) PutBlock(block);
  if (data != total && found("BLOB size mismatch in BLOB file for physical record # "))
    head->SetTotalLength(static_cast<int32_t>(data));
  PutBlock(head);
  return valid;
}

}  // namespace cairn
