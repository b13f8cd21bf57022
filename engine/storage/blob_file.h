// The blob file of a table: values of blob fields kept outside the record as
// chains of fixed-size blocks (TBlock), and the in-memory value of one open
// blob (TBlobBuffer) with the algorithms that load and write it.
//
// A chain read from the file is checked before it is trusted: every link
// must name a block of the file and no walk meets a block twice (8963); a
// chain shorter than its TotalLength is 8711, whatever the length claims
// (the value grows only as blocks are read, so a damaged length cannot
// force a huge allocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/core/buffered_file.h"
#include "engine/storage/blob_file_header.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_check.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/data_file_owner.h"

namespace cairn {

class TBlobFile;

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile& owner);

  void Initialize(int32_t definitionPos) override;
  void Copy(const TBuffer& other) override;
  // Deciphers a copy of the unit, then takes the 18-byte header and the data.
  void Decode(const uint8_t* unit) override;
  // Header then data, enciphered when the table is.
  void Encode(uint8_t* unit) const override;

  const TBlockHeader& BlockHeader() const { return FHeader; }
  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  int32_t NextNumber() const { return FHeader.NextNumber; }
  uint16_t Length() const { return FHeader.Length; }
  int32_t Signature() const { return FHeader.Signature; }
  int32_t TotalLength() const { return FHeader.TotalLength; }
  // Each marks the block dirty when the value changes.
  void SetPrevNumber(int32_t value);
  void SetNextNumber(int32_t value);
  void SetLength(uint16_t value);
  void SetSignature(int32_t value);
  void SetTotalLength(int32_t value);

  // Copies min(lengthToGet, bytes used from offset on) data bytes; returns
  // how many. 10029 when lengthToGet exceeds the block's data capacity.
  uint16_t GetBlockData(size_t offset, size_t lengthToGet, uint8_t* out) const;
  // Stores lengthToSet bytes at offset; Length := offset + lengthToSet.
  // 10029 when they do not fit the block.
  uint16_t PutBlockData(size_t offset, size_t lengthToSet, const uint8_t* in);
  // Length := offset, the data from offset on zero. 10029 when offset is at
  // or beyond the data capacity.
  void TruncateBlockData(size_t offset);
  // Zero header and data, marked dirty: a block taken for a new chain.
  void Clear();

 private:
  [[noreturn]] void RaiseBlobLength() const;

  TBlobFile& FBlobFile;
  TBlockHeader FHeader;
};

// One open blob of one cursor: the whole value in memory, uncompressed.
class TBlobBuffer {
 public:
  TCursorContext* FDataCursor = nullptr;
  bool FIsDirty = false;
  // Of the value: from the record when loaded, new when written.
  int32_t FSignature = 0;
  TFieldDefinition FFieldDefinition;
  int32_t FBlockNumber = 0;  // first block of the chain, 0 when none yet
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  // The value as loaded, kept for fields of the full-text index.
  std::vector<uint8_t> FOldBuffer;
  uint8_t FOpenMode = 0;  // 2 writable, 3 a private copy never written back
  uint16_t FUseCount = 0;
  bool FEngineAllocated = false;

  size_t Size() const { return FBuffer.size(); }
  // Keeps the leading bytes; dirty when the size changes.
  void SetSize(size_t size);
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void SaveBuffer() { FOldBuffer = FBuffer; }
  // As a new buffer again (of no field), but keeping the memory its value
  // and definition took, so that the next value of about the same size
  // needs none.
  void Recycle();
};

class TBlobFile : public TBufferedFile {
 public:
  // The block size and the encryption come from the table's data file, which
  // is opened (or created) first.
  TBlobFile(TTableFileOwner& owner, TDataFile& dataFile, TDataEngine& engine = Engine());

  TTableFileOwner& TableOwner() const { return FTableOwner; }
  TDataFile& DataFile() const { return FDataFile; }
  std::string ProperFileName() const override { return FTableOwner.FTableName; }
  bool Encrypted() const { return FDataFile.Encrypted(); }

  int32_t IOBlockSize() const override { return FDataFile.BlobBlockSize(); }
  int32_t BufferSize() const override {
    return FDataFile.BlobBlockSize() - static_cast<int32_t>(kBlockHeaderSize);
  }
  int64_t HeaderSize() const override { return static_cast<int64_t>(kBlobHeaderSize); }

  // The header of a new table file (THeaderImage::InitializeNew); the cache
  // sized.
  void CreateFile() override;
  // Version and signature as every table file (THeaderImage::CheckVersion:
  // 12035, 12036); a header that does not fit the file or a free-chain head
  // outside it is 8961.
  void OpenFile() override;
  // The stored dirty byte is cleared on read.
  void ReadHeader() override;
  // 8961 when NextFreeBlock does not lie within the blocks, or when the
  // header counts more blocks than the file holds (reads of them, and the
  // buffers for those reads, are then bounded by the file).
  void CheckHeader();
  bool RepairHeader(const TLogFunction& log, bool verifyOnly);

  int32_t NextEndingBlock() const { return Header().NextEnding(); }
  // NextFreeBlock when the free chain is not empty, else NextEndingBlock.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t value);

  TBlock* GetBlock(TCursorContext* cursor, int32_t number, bool readAhead = false);
  void PutBlock(TBlock* block) { PutBuffer(block); }
  // A zeroed block for a chain: the head of the free-block chain (which must
  // be a block of no chain, else 8963) or a new block at the end.
  TBlock* TakeBlock(TCursorContext* cursor);

  // Loads the value of the chain at blob.FBlockNumber into blob.FBuffer
  // (decompressed for a compressed field); false, with nothing loaded, when
  // the first block's signature is not recordSignature (the record copy is
  // out of date). After the first block, blocks that follow each other in
  // the file are read in one transfer: a value whose chain is one run takes
  // two reads however long it is. A chain that begins right after the one
  // loaded before comes with the blocks that follow it, up to a read-ahead,
  // in the same transfer. A change detected on the way raises
  // TCachesDropped: the load starts again from the first block.
  bool LoadBlob(TCursorContext* cursor, TBlobBuffer& blob, int32_t recordSignature);
  // Writes blob.FBuffer under a new signature (blob.FSignature) into its
  // chain, reusing the chain's blocks in order and taking new ones only past
  // its end; a shorter value leaves the rest of the chain linked, an empty
  // one keeps the chain with TotalLength 0. The buffer becomes clean.
  void WriteBlob(TCursorContext* cursor, TBlobBuffer& blob);

  // Table verification of one record's blob field (a user field of type 3 in
  // record, the slot recordNumber): reports each finding through log and,
  // unless verifyOnly, fixes it. The walk follows the whole chain, also past
  // the value's last block. A first block whose signature is not the
  // record's clears the record's blob reference (the caller writes the record
  // back); a link out of range or back into the chain ends the chain there;
  // TotalLength that differs from the data found is set to it. True when
  // nothing was found. chainBlocks, when given, receives the blocks walked,
  // in chain order (none when the first block is not the record's).
  bool VerifyBlobChain(TCursorContext* cursor, const TFieldDefinition& field, uint8_t* record,
                       int32_t recordNumber, bool verifyOnly, const TLogFunction& log,
                       std::vector<int32_t>* chainBlocks = nullptr);

 protected:
  std::unique_ptr<TBuffer> CreateBuffer() override;
  void DecipherHeader(THeaderImage& header) override;
  void EncipherHeader(THeaderImage& header) const override;
  // The blocks a chain load asks for at once (1 outside a load).
  int32_t GetReadAheadCount(TCursorContext* cursor, TReadDirection direction) override;

 private:
  friend class TBlock;

  [[noreturn]] void RaiseCorrupt(uint16_t code) const;
  // 8963 unless number names a block of the file.
  void CheckLink(int32_t number) const;
  // The block a link names, after checking the link and that the walk has
  // not met it before.
  TBlock* FollowLink(TCursorContext* cursor, int32_t number, std::unordered_set<int32_t>& seen);
  // The stored bytes of a chain into stored; false when the first block's
  // signature is not recordSignature.
  bool LoadChain(TCursorContext* cursor, const TBlobBuffer& blob, int32_t recordSignature,
                 std::vector<uint8_t>& stored);
  // A block of a chain being written.
  TBlock* GetChainBlock(TCursorContext* cursor, int32_t number, std::unordered_set<int32_t>& seen);

  TTableFileOwner& FTableOwner;
  TDataFile& FDataFile;
  // Work areas of the loads, kept so that a warm load allocates nothing but
  // the value: the deciphered copy of a block, a block decoded past the
  // cache, the blocks a walk met, the stored bytes of a compressed value.
  std::vector<uint8_t> FPlain;
  std::unique_ptr<TBlock> FScratchBlock;
  std::vector<int32_t> FVisited;
  std::vector<uint8_t> FStored;
  int32_t FChainReadAhead = 1;
  // The last block of the chain loaded last (-1 before the first load).
  int32_t FLastChainEnd = -1;
  // The first block of the walk of chains, each beginning right after the
  // one before, that the last load belongs to.
  int32_t FWalkStart = -1;
};

}  // namespace cairn
