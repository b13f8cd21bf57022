#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

void TBlock::Decode(const uint8_t* unit) {
  const auto size = static_cast<size_t>(FBlobFile.IOBlockSize());
  std::vector<uint8_t> plain(unit, unit + size);
  if (FBlobFile.Encrypted()) FBlobFile.TableOwner().Decrypt(plain.data(), size);
  FHeader = TBlockHeader::Decode(plain.data());
  std::memcpy(Data(), plain.data() + kBlockHeaderSize, static_cast<size_t>(Size()));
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
  TBufferedFile::CreateFile();
  Header().InitializeNew(DataEngine().SignatureDigest());
  SetHeaderDirty();
  InitializeBuffers();
}

void TBlobFile::OpenFile() {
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
  if (head < 0 || head > IOBlocksUsed()) RaiseCorrupt(CAIRN_HEADERCORRUPT);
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
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int32_t number = GetNextFreeBlockNumber();
    TBlock* block = nullptr;
    if (number == NextEndingBlock()) {
      block = static_cast<TBlock*>(AppendBuffer(0));
    } else {
      if (number < 1 || number > IOBlocksUsed()) RaiseCorrupt(CAIRN_MEMOCORRUPT);
      block = GetBlock(cursor, number);
      if (!block) continue;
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
  BuffersCorrupt();
}

TBlock* TBlobFile::FollowLink(TCursorContext* cursor, int32_t number,
                              std::unordered_set<int32_t>& seen) {
  if (number < 1 || number > IOBlocksUsed() || !seen.insert(number).second)
    RaiseCorrupt(CAIRN_MEMOCORRUPT);
  TBlock* block = GetBlock(cursor, number, true);
  if (!block) seen.erase(number);
  return block;
}

bool TBlobFile::LoadChain(TCursorContext* cursor, const TBlobBuffer& blob, int32_t recordSignature,
                          std::vector<uint8_t>& stored, bool& outOfDate) {
  std::unordered_set<int32_t> seen;
  TBlock* block = FollowLink(cursor, blob.FBlockNumber, seen);
  if (!block) return false;
  if (block->Signature() != recordSignature) {
    PutBlock(block);
    outOfDate = true;
    return true;
  }
  // The value cannot be larger than all the blocks of the file hold.
  const int64_t capacity = static_cast<int64_t>(IOBlocksUsed()) * BufferSize();
  if (block->TotalLength() < 0 || block->TotalLength() > capacity) {
    PutBlock(block);
    RaiseCorrupt(CAIRN_MEMOCORRUPT);
  }
  // The value grows block by block as the chain is read: the header's block
  // count is itself only a claim, so a damaged length must not make us
  // allocate more than the blocks actually read hold.
  const auto total = static_cast<size_t>(block->TotalLength());
  stored.clear();
  stored.reserve(std::min<size_t>(total, size_t{1} << 20));
  while (true) {
    const size_t n = std::min(total - stored.size(), static_cast<size_t>(BufferSize()));
    stored.insert(stored.end(), block->Data(), block->Data() + n);
    const int32_t next = block->NextNumber();
    PutBlock(block);
    if (stored.size() == total) return true;
    if (next == 0) RaiseCorrupt(CAIRN_ENDOFBLOB);
    block = FollowLink(cursor, next, seen);
    if (!block) return false;
  }
}

bool TBlobFile::LoadBlob(TCursorContext* cursor, TBlobBuffer& blob, int32_t recordSignature) {
  std::vector<uint8_t> stored;
  if (blob.FBlockNumber != 0) {
    bool outOfDate = false;
    bool loaded = LoadChain(cursor, blob, recordSignature, stored, outOfDate);
    if (!loaded) loaded = LoadChain(cursor, blob, recordSignature, stored, outOfDate);
    if (!loaded) BuffersCorrupt();
    if (outOfDate) return false;
  }
  blob.FSignature = recordSignature;
  if (blob.FFieldDefinition.Compression != 0 && !stored.empty()) {
    Decompress(stored.data(), stored.size(), blob.FBuffer,
               static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  } else {
    blob.FBuffer = std::move(stored);
  }
  blob.FIsDirty = false;
  return true;
}

TBlock* TBlobFile::GetChainBlock(TCursorContext* cursor, int32_t number,
                                 std::unordered_set<int32_t>& seen) {
  TBlock* block = FollowLink(cursor, number, seen);
  if (!block) block = FollowLink(cursor, number, seen);
  if (!block) BuffersCorrupt();
  return block;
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
  TBlock* block = nullptr;
  if (blob.FBlockNumber != 0) {
    block = GetChainBlock(cursor, blob.FBlockNumber, seen);
  } else if (!value->empty()) {
    block = TakeBlock(cursor);
    blob.FBlockNumber = block->Number();
    seen.insert(block->Number());
  }
  if (block) {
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
      block = next;
    }
    PutBlock(block);
  }
  blob.FIsDirty = false;
}

bool TBlobFile::VerifyBlobChain(TCursorContext* cursor, const TFieldDefinition& field,
                                uint8_t* record, int32_t recordNumber, bool verifyOnly,
                                const TLogFunction& log) {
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
  const int64_t total = head->TotalLength();
  int64_t data = 0;
  while (true) {
    const int64_t missing = total - data;
    data += std::min<int64_t>(missing > BufferSize() ? BufferSize() : missing, block->Length());
    if (data >= total) break;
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
  }
  if (block != head) PutBlock(block);
  if (data != total && found("BLOB size mismatch in BLOB file for physical record # "))
    head->SetTotalLength(static_cast<int32_t>(data));
  PutBlock(head);
  return valid;
}

}  // namespace cairn
