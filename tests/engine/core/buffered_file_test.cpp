#include "engine/core/buffered_file.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include "engine/core/engine.h"
#include "engine/foundation/cipher.h"
#include "platform/os_calls.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

constexpr int32_t kBlock = 16;
constexpr int64_t kHeader = 512;

// A table that records what the cache asks of it.
class TTestOwner : public TBufferedFileOwner {
 public:
  bool CacheMissReadLock(TCursorContext* /*cursor*/) override {
    ++FLockCalls;
    if (!FDetectOnNextMiss) return false;
    FDetectOnNextMiss = false;
    for (TBufferedFile* f : FFiles) {
      f->ReadHeader();
      f->FreeBuffers();
    }
    return true;
  }

  int FLockCalls = 0;
  bool FDetectOnNextMiss = false;
  std::vector<TBufferedFile*> FFiles;
};

// Units of 16 bytes after a 512-byte header; the read-ahead count is set by
// the test.
class TTestUnitFile : public TBufferedFile {
 public:
  TTestUnitFile(TBufferedFileOwner& owner, TUnitFileKind kind, TDataEngine& engine = Engine())
      : TBufferedFile(owner, kind, engine) {}

  int32_t IOBlockSize() const override { return kBlock; }
  int32_t BufferSize() const override { return kBlock; }
  int64_t HeaderSize() const override { return kHeader; }

  int32_t FReadAhead = 1;

 protected:
  std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(*this); }
  int32_t GetReadAheadCount(TCursorContext* /*cursor*/, TReadDirection /*direction*/) override {
    return FReadAhead;
  }
};

// The bytes unit N holds in the fixtures' files: N and a generation.
std::vector<uint8_t> UnitBytes(int32_t number, uint8_t generation = 0) {
  std::vector<uint8_t> bytes(kBlock, generation);
  bytes[0] = static_cast<uint8_t>(number);
  bytes[1] = static_cast<uint8_t>(number >> 8);
  return bytes;
}

// Sets the engine's data cache limits for one test and puts them back.
class TCacheLimits {
 public:
  explicit TCacheLimits(int32_t count, int32_t size = 1 << 24)
      : FCount(Engine().FMaxDataBufferCount), FSize(Engine().FMaxDataBufferSize) {
    Engine().FMaxDataBufferCount = count;
    Engine().FMaxDataBufferSize = size;
  }
  ~TCacheLimits() {
    Engine().FMaxDataBufferCount = FCount;
    Engine().FMaxDataBufferSize = FSize;
  }

 private:
  int32_t FCount;
  int32_t FSize;
};

class BufferedFileTest : public ::testing::Test {
 protected:
  // From the Nth write on, the disk is full; 0: room again.
  void FailWrite(int n) {
    FCalls.Reset();
    if (n > 0) FCalls.Add({TOSCall::Write, n, ENOSPC, -1, 0});
  }
  // Every call into the kernel so far.
  int SystemCalls() const {
    int total = 0;
    for (int c = 0; c < static_cast<int>(TOSCall::Count_); ++c)
      total += FCalls.Count(static_cast<TOSCall>(c));
    return total;
  }

  // A file of Units units holding UnitBytes, opened shared or exclusive.
  std::unique_ptr<TTestUnitFile> MakeFile(int32_t units, bool exclusive,
                                          TUnitFileKind kind = TUnitFileKind::Data,
                                          TDataEngine& engine = Engine()) {
    std::string bytes(kHeader, '\0');
    bytes[29] = static_cast<char>((units + 1) & 0xFF);
    bytes[30] = static_cast<char>((units + 1) >> 8);
    for (int32_t n = 1; n <= units; ++n) {
      auto u = UnitBytes(n);
      bytes.append(u.begin(), u.end());
    }
    test::WriteFileBytes(Path(), bytes);
    auto file = std::make_unique<TTestUnitFile>(FOwner, kind, engine);
    file->FFileName = Path();
    file->FExclusive = exclusive;
    file->OpenFile();
    file->ReadHeader();
    file->InitializeBuffers();
    FOwner.FFiles.push_back(file.get());
    return file;
  }

  std::string Path() const { return FDir.File("units.dat"); }

  // Unit N as stored on disk now.
  std::vector<uint8_t> OnDisk(int32_t number) const {
    const std::string all = test::ReadFileBytes(Path());
    const auto at = static_cast<size_t>(kHeader + (number - 1) * kBlock);
    if (all.size() < at + kBlock) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(at),
            all.begin() + static_cast<std::ptrdiff_t>(at + kBlock)};
  }

  static std::vector<uint8_t> Contents(const TBuffer& b) {
    return {b.Data(), b.Data() + b.Size()};
  }

  // Gets, checks the contents against the expected generation, puts back.
  static void Touch(TBufferedFile& f, int32_t number, uint8_t generation = 0) {
    TBuffer* b = f.GetBuffer(nullptr, 0, number);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Contents(*b), UnitBytes(number, generation)) << "unit " << number;
    f.PutBuffer(b);
  }

  // Changes unit N to generation G in the cache and puts it back queued.
  static void Change(TBufferedFile& f, int32_t number, uint8_t generation) {
    TBuffer* b = f.GetBuffer(nullptr, 0, number);
    ASSERT_NE(b, nullptr);
    b->CopyBuffer(UnitBytes(number, generation).data());
    f.PutBuffer(b);
  }

  test::TTempDir FDir;
  TTestOwner FOwner;
  TFaultInjectingOSCalls FCalls;
  TOSCallsScope FCallsScope{FCalls};
};

// A change is undone in the cache: units changed in it (also ones that were
// dirty before it) get their earlier contents back, units it appended go,
// the header is as before; a full exclusive cache grows instead of writing
// the half-done change to make room. Then a flush writes exactly what was
// dirty before the change.
TEST_F(BufferedFileTest, ARolledBackChangeLeavesTheCacheAsItWas) {
  TCacheLimits limits(4);
  auto f = MakeFile(10, true);
  Change(*f, 2, 1);  // dirty before the change
  const int32_t units = f->IOBlocksUsed();
  f->BeginChange();
  for (int32_t n = 1; n <= 10; ++n) Change(*f, n, 9);  // more than the cache holds
  TBuffer* added = f->AppendBuffer(0);
  added->CopyBuffer(UnitBytes(11, 9).data());
  f->PutBuffer(added);
  f->Header().SetInt32(40, 77);
  EXPECT_EQ(f->Writes(), 0);
  f->RollbackChange();
  EXPECT_EQ(f->IOBlocksUsed(), units);
  EXPECT_EQ(f->Header().Int32(40), 0);
  Touch(*f, 2, 1);
  for (int32_t n : {1, 3, 10}) Touch(*f, n, 0);
  EXPECT_TRUE(f->FlushBuffers());
  EXPECT_EQ(f->Writes(), 1);
  EXPECT_EQ(OnDisk(2), UnitBytes(2, 1));
  for (int32_t n : {1, 3, 10}) EXPECT_EQ(OnDisk(n), UnitBytes(n, 0)) << n;
  EXPECT_TRUE(OnDisk(11).empty());
  // A change that is kept stays.
  f->BeginChange();
  Change(*f, 4, 5);
  f->EndChange();
  f->FlushBuffers();
  EXPECT_EQ(OnDisk(4), UnitBytes(4, 5));
}

TEST_F(BufferedFileTest, HeaderPrefixIsLittleEndianAtFixedOffsets) {
  THeaderImage h;
  h.SetUpdateStamp(0x01020304);
  h.SetVersionNum(6);
  const TMD5Digest sig = MD5Digest("CAIRN_SIG");
  h.SetFileSignature(sig);
  EXPECT_EQ(h.Data()[0], 0x04);
  EXPECT_EQ(h.Data()[3], 0x01);
  EXPECT_EQ(h.Data()[8], 6);
  EXPECT_EQ(TMD5Digest::FromBytes(h.Data() + 9), sig);
  EXPECT_EQ(h.FileSignature(), sig);
  h.SetInt64(100, -2);
  EXPECT_EQ(h.Int64(100), -2);
  h.SetUInt16(200, 0xBEEF);
  EXPECT_EQ(h.Data()[200], 0xEF);
}

TEST_F(BufferedFileTest, WriteHeaderMovesTheStampAndOthersSeeIt) {
  auto f = MakeFile(3, false);
  EXPECT_FALSE(f->WriteHeader(false));  // clean: nothing to do
  EXPECT_TRUE(f->WriteHeader(true));
  EXPECT_EQ(f->LastUpdateStamp(), 1);
  EXPECT_TRUE(FOwner.FWrittenTo);

  TTestOwner other;
  TTestUnitFile g(other, TUnitFileKind::Data);
  g.FFileName = Path();
  g.OpenFile();
  g.ReadHeader();
  EXPECT_EQ(g.LastUpdateStamp(), 1);
  EXPECT_FALSE(g.CheckForChanges());
  f->SetHeaderDirty();
  EXPECT_TRUE(f->WriteHeader(false));
  EXPECT_TRUE(g.CheckForChanges());
  EXPECT_EQ(g.LastUpdateStamp(), 2);

  f->UpdateHeaderStamp();  // in memory only
  EXPECT_EQ(f->LastUpdateStamp(), 3);
  EXPECT_FALSE(g.CheckForChanges());
}

// Index and blob headers are stored enciphered: only the stored copy is,
// the header in memory stays plain.
TEST_F(BufferedFileTest, EncipheredHeaderIsPlainInMemory) {
  class TEncipheredFile : public TTestUnitFile {
   public:
    using TTestUnitFile::TTestUnitFile;
    std::shared_ptr<TCipherContext> FCipher = CryptoInit("0123456789abcdef", 16);

   protected:
    void DecipherHeader(THeaderImage& h) override { Decrypt(*FCipher, h.Data(), h.Size()); }
    void EncipherHeader(THeaderImage& h) const override { Encrypt(*FCipher, h.Data(), h.Size()); }
  };
  MakeFile(0, false).reset();
  FOwner.FFiles.clear();
  TEncipheredFile f(FOwner, TUnitFileKind::Index);
  f.FFileName = Path();
  f.OpenFile();
  f.Header().SetVersionNum(6);
  f.Header().SetInt32(100, 0x5A5A5A5A);
  ASSERT_TRUE(f.WriteHeader(true));
  EXPECT_EQ(f.Header().VersionNum(), 6);
  const std::string stored = test::ReadFileBytes(Path());
  EXPECT_NE(static_cast<uint8_t>(stored[8]), 6);
  f.Header().Clear();
  f.ReadHeader();
  EXPECT_EQ(f.LastUpdateStamp(), 1);
  EXPECT_EQ(f.Header().VersionNum(), 6);
  EXPECT_EQ(f.Header().Int32(100), 0x5A5A5A5A);
}

// Emptied, the file keeps its header and signature; the cache, the units
// and the free chain are gone and the stamp starts again.
TEST_F(BufferedFileTest, ClearHeaderCutsTheFileAtTheHeader) {
  auto f = MakeFile(3, false);
  const TMD5Digest sig = MD5Digest("CAIRN_SIG");
  f->Header().SetFileSignature(sig);
  f->Header().SetUpdateStamp(7);
  f->Header().SetNextFree(2);
  f->Header().SetInt32(40, 99);  // a field of the file's kind
  Touch(*f, 1);
  f->ClearHeader();
  EXPECT_EQ(test::ReadFileBytes(Path()).size(), static_cast<size_t>(kHeader));
  EXPECT_TRUE(FOwner.FWrittenTo);
  EXPECT_EQ(f->CachedBuffers(), 0);
  EXPECT_TRUE(f->HeaderDirty());
  EXPECT_EQ(f->LastUpdateStamp(), 0);
  EXPECT_EQ(f->IOBlocksUsed(), 0);
  EXPECT_EQ(f->Header().NextFree(), 0);
  EXPECT_EQ(f->Header().VersionNum(), TDataEngine::kCurrentVersion);
  EXPECT_EQ(f->Header().FileSignature(), sig);
  EXPECT_EQ(f->Header().Int32(40), 99);
}

// A hit is served from memory; a miss costs one read here (the table's
// read lock and stamp check are the owner's).
TEST_F(BufferedFileTest, HitsMakeNoSystemCallAndMissesOne) {
  auto f = MakeFile(10, false);
  f->FReadAhead = 4;
  const int before = SystemCalls();
  TBuffer* b = f->GetBuffer(nullptr, 0, 2, true, rdForward);
  ASSERT_NE(b, nullptr);
  f->PutBuffer(b);
  EXPECT_EQ(SystemCalls() - before, 1);
  for (int32_t n = 2; n <= 5; ++n) Touch(*f, n);
  EXPECT_EQ(SystemCalls() - before, 1);
}

TEST_F(BufferedFileTest, AppendGivesAZeroFilledUnitWithoutFileAccess) {
  auto f = MakeFile(3, false);
  const auto sizeBefore = test::ReadFileBytes(Path()).size();
  TBuffer* b = f->AppendBuffer(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Number(), 4);
  EXPECT_EQ(Contents(*b), std::vector<uint8_t>(kBlock, 0));
  EXPECT_FALSE(b->IsDirty());
  EXPECT_EQ(f->IOBlocksUsed(), 4);
  EXPECT_TRUE(f->HeaderDirty());
  EXPECT_EQ(f->Reads(), 0);
  EXPECT_EQ(test::ReadFileBytes(Path()).size(), sizeBefore);

  b->CopyBuffer(UnitBytes(4, 7).data());
  f->PutBuffer(b);
  EXPECT_TRUE(f->FlushBuffers());
  EXPECT_EQ(OnDisk(4), UnitBytes(4, 7));
}

// Only appending may name IOBlocksUsed + 1; every number outside
// 1 ... IOBlocksUsed is the file's corruption.
TEST_F(BufferedFileTest, UnitNumbersOutsideTheFileAreCorruption) {
  const struct {
    TUnitFileKind Kind;
    uint16_t Code;
  } kinds[] = {{TUnitFileKind::Data, CAIRN_FILECORRUPT},
               {TUnitFileKind::Index, CAIRN_INDEXCORRUPT},
               {TUnitFileKind::Blob, CAIRN_MEMOCORRUPT}};
  for (const auto& k : kinds) {
    auto f = MakeFile(5, false, k.Kind);
    for (int32_t n : {0, -1, 6, 7, INT32_MIN, INT32_MAX}) {
      EXPECT_EQ(test::ErrorCodeOf([&] { f->GetBuffer(nullptr, 0, n); }), k.Code) << "unit " << n;
    }
    EXPECT_EQ(f->Reads(), 0);
    EXPECT_EQ(f->CachedBuffers(), 0);
    FOwner.FFiles.clear();
  }
}

// The header's counters come from the file and may hold any value: the stamp
// moves on from the largest int32 (to the smallest, as the stored word
// wraps), and a wild next-ending number never yields a unit number that
// does not fit.
TEST_F(BufferedFileTest, HeaderCountersAtTheirLimitsStayInRange) {
  // With large-file support the size limit allows INT32_MAX units of this
  // file's size.
  TDataEngine largeFiles;
  largeFiles.FLargeFileSupport = true;
  largeFiles.Initialize("cairn.lck");
  ASSERT_GT(largeFiles.LockLayout().FMaximumFileSize, kHeader + INT32_MAX * int64_t{kBlock});
  auto f = MakeFile(3, false, TUnitFileKind::Data, largeFiles);
  f->Header().SetUpdateStamp(INT32_MAX);
  EXPECT_TRUE(f->WriteHeader(true));
  EXPECT_EQ(f->LastUpdateStamp(), INT32_MIN);
  f->Header().SetUpdateStamp(INT32_MAX);
  f->UpdateHeaderStamp();
  EXPECT_EQ(f->LastUpdateStamp(), INT32_MIN);

  f->Header().SetInt32(THeaderImage::kNextEndingOffset, INT32_MIN);
  EXPECT_EQ(f->IOBlocksUsed(), 0);
  EXPECT_THROW(f->GetBuffer(nullptr, 0, 1), ECairnEngineError);

  // Even where the size limit would allow it, no unit may follow
  // INT32_MAX - 1.
  f->Header().SetInt32(THeaderImage::kNextEndingOffset, INT32_MAX);
  const uint16_t code = test::ErrorCodeOf([&] { f->AppendBuffer(0); });
  EXPECT_EQ(code, CAIRN_TABLEFULL);
  EXPECT_EQ(f->Header().Int32(THeaderImage::kNextEndingOffset), INT32_MAX);
}

TEST_F(BufferedFileTest, RecentUnitsAreHitsAndMissesReadOnce) {
  auto f = MakeFile(10, false);
  for (int32_t n : {1, 2, 3}) Touch(*f, n);
  EXPECT_EQ(f->CacheMisses(), 3);
  EXPECT_EQ(f->Reads(), 3);
  EXPECT_EQ(FOwner.FLockCalls, 3);
  Touch(*f, 3);
  Touch(*f, 1);
  EXPECT_EQ(f->CacheHits(), 2);
  EXPECT_EQ(f->Reads(), 3);
  EXPECT_EQ(f->TotalReads(), 3 * kBlock);
}

TEST_F(BufferedFileTest, ReadAheadWindowStaysInsideTheFile) {
  const struct {
    int32_t Number;
    TReadDirection Direction;
    int32_t Expected;  // units read by the one transfer
  } cases[] = {
      {10, rdForward, 1},  // last unit: only itself
      {8, rdForward, 3},   {1, rdForward, 4},  {1, rdBackward, 1},
      {2, rdBackward, 2},  // never before unit 1
      {6, rdBackward, 4},  {5, rdNone, 1},
  };
  for (const auto& c : cases) {
    auto f = MakeFile(10, false);
    f->FReadAhead = 4;
    TBuffer* b = f->GetBuffer(nullptr, 0, c.Number, true, c.Direction);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Contents(*b), UnitBytes(c.Number));
    f->PutBuffer(b);
    EXPECT_EQ(f->Reads(), 1);
    EXPECT_EQ(f->TotalReads(), c.Expected * kBlock) << "unit " << c.Number;
    EXPECT_EQ(f->CachedBuffers(), c.Expected);
    // The neighbours read ahead are hits now.
    const int32_t step = c.Direction == rdBackward ? -1 : 1;
    for (int32_t i = 0; i < c.Expected; ++i) Touch(*f, c.Number + i * step);
    EXPECT_EQ(f->Reads(), 1);
    FOwner.FFiles.clear();
  }
}

TEST_F(BufferedFileTest, FlushWritesOneTransferPerRunOfConsecutiveUnits) {
  for (bool exclusive : {false, true}) {
    auto f = MakeFile(10, exclusive);
    for (int32_t n : {9, 5, 6, 7}) Change(*f, n, 1);
    EXPECT_EQ(f->QueuedBuffers(), 4);
    EXPECT_TRUE(f->FlushBuffers());
    // Shared files write in release order: 9, then 5-7. Exclusive files in
    // file order: 5-7, then 9. Two transfers either way.
    EXPECT_EQ(f->Writes(), 2);
    EXPECT_EQ(f->QueuedBuffers(), 0);
    for (int32_t n : {5, 6, 7, 9}) EXPECT_EQ(OnDisk(n), UnitBytes(n, 1));
    EXPECT_EQ(OnDisk(8), UnitBytes(8));
    EXPECT_FALSE(f->FlushBuffers());
    FOwner.FFiles.clear();
  }
}

TEST_F(BufferedFileTest, SharedCacheFullOfDirtyUnitsGrowsInsteadOfEvicting) {
  TCacheLimits limits(4);
  auto f = MakeFile(20, false);
  ASSERT_EQ(f->Capacity(), 4);
  for (int32_t n = 1; n <= 4; ++n) Change(*f, n, 2);
  Touch(*f, 10);
  EXPECT_EQ(f->Capacity(), 4 + f->BufferExpand());
  EXPECT_EQ(f->CachedBuffers(), 5);
  EXPECT_EQ(f->Writes(), 0);
  EXPECT_EQ(OnDisk(1), UnitBytes(1));
}

// Inside a transaction the file must keep the state from before it, so an
// exclusive file does not flush to make room.
TEST_F(BufferedFileTest, TransactionGrowsTheCacheInsteadOfFlushing) {
  TCacheLimits limits(4);
  auto f = MakeFile(20, true);
  FOwner.FInTransaction = true;
  for (int32_t n = 1; n <= 6; ++n) Change(*f, n, 3);
  EXPECT_EQ(f->Writes(), 0);
  EXPECT_GT(f->Capacity(), 4);
  for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(OnDisk(n), UnitBytes(n));

  FOwner.FInTransaction = false;
  Touch(*f, 15);  // full again: now eviction may flush
  f->AdjustBuffers();
  for (int32_t n = 1; n <= 6; ++n) Touch(*f, n, 3);
}

TEST_F(BufferedFileTest, ExclusiveEvictionFlushesAndKeepsChanges) {
  TCacheLimits limits(3);
  auto f = MakeFile(20, true);
  for (int32_t n = 1; n <= 3; ++n) Change(*f, n, 4);
  Touch(*f, 10);  // flushes 1-3 in one run to make room
  EXPECT_EQ(f->Writes(), 1);
  EXPECT_EQ(f->CachedBuffers(), 3);
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(OnDisk(n), UnitBytes(n, 4));
}

// A flush that makes room while a read-ahead distributes its units must not
// let the read's older bytes into the cache: neither into a unit that stays
// cached through the flush nor into one recycled and read in again.
TEST_F(BufferedFileTest, FlushDuringReadAheadDoesNotBringBackOldBytes) {
  const struct {
    int32_t Capacity;
    std::vector<int32_t> Changed;  // in this order; the last is the most recent
    int32_t Request;               // read forward with a window of 3 or 4
    int32_t Window;
  } cases[] = {
      // Unit 4 needs room and flushes all; unit 3 stays and is refreshed.
      {4, {10, 11, 12, 3}, 1, 4},
      // Unit 4 needs room, flushes all and takes unit 3's buffer; unit 3 is
      // then read in again from the window.
      {3, {3, 10, 11}, 2, 3},
  };
  for (const auto& c : cases) {
    TCacheLimits limits(c.Capacity);
    auto f = MakeFile(20, true);
    f->FReadAhead = c.Window;
    for (int32_t n : c.Changed) Change(*f, n, 5);
    TBuffer* b = f->GetBuffer(nullptr, 0, c.Request, true, rdForward);
    ASSERT_NE(b, nullptr);
    f->PutBuffer(b);
    EXPECT_EQ(OnDisk(3), UnitBytes(3, 5));
    const int32_t hits = f->CacheHits();
    Touch(*f, 3, 5);
    EXPECT_EQ(f->CacheHits(), hits + 1);  // served from the cache
    FOwner.FFiles.clear();
  }
}

// Written buffers rejoin the recently-used order where their last use puts
// them, also a queued one used again: recycling then takes the unit least
// recently used.
TEST_F(BufferedFileTest, WrittenBuffersKeepTheirPlaceInTheRecentlyUsedOrder) {
  const struct {
    std::vector<int32_t> Uses;  // negative: changed
    int32_t Recycled;
  } cases[] = {
      {{-1, 2, -3, 4}, 1},
      {{-1, 2, 1, -3, 4}, 2},
      {{2, -1, -3, 4, 3}, 2},
  };
  for (bool exclusive : {false, true}) {
    for (const auto& c : cases) {
      TCacheLimits limits(4);
      auto f = MakeFile(10, exclusive);
      std::set<int32_t> changed;
      auto touch = [&](int32_t n) { Touch(*f, n, changed.count(n) ? 1 : 0); };
      for (int32_t use : c.Uses) {
        if (use < 0) {
          changed.insert(-use);
          Change(*f, -use, 1);
        } else {
          touch(use);
        }
      }
      EXPECT_TRUE(f->FlushBuffers());
      touch(5);  // recycles one buffer
      const int32_t misses = f->CacheMisses();
      for (int32_t n = 1; n <= 4; ++n)
        if (n != c.Recycled) touch(n);
      EXPECT_EQ(f->CacheMisses(), misses) << "only unit " << c.Recycled << " should have gone";
      touch(c.Recycled);
      EXPECT_EQ(f->CacheMisses(), misses + 1);
      FOwner.FFiles.clear();
    }
  }
}

TEST_F(BufferedFileTest, AdjustShrinksToTheLimitWhereBuffersAreFree) {
  TCacheLimits limits(4);
  auto f = MakeFile(20, false);
  for (int32_t n = 1; n <= 4; ++n) Change(*f, n, 1);
  TBuffer* held = f->GetBuffer(nullptr, 0, 10);
  for (int32_t n = 11; n <= 14; ++n) Touch(*f, n);
  ASSERT_GT(f->CachedBuffers(), 4);
  f->AdjustBuffers();  // the dirty and the held buffers stay
  EXPECT_EQ(f->CachedBuffers(), 5);
  EXPECT_EQ(f->Capacity(), 5);
  f->PutBuffer(held);
  f->FlushBuffers();
  f->AdjustBuffers();
  EXPECT_EQ(f->CachedBuffers(), 4);
  EXPECT_EQ(f->Capacity(), 4);
}

// Change detection drops the cache while the running operation still holds
// a buffer: the holder keeps a valid buffer, which goes when it is put back.
TEST_F(BufferedFileTest, DroppedBuffersInUseLiveUntilPutBack) {
  auto f = MakeFile(5, false);
  TBuffer* held = f->GetBuffer(nullptr, 0, 2);
  ASSERT_NE(held, nullptr);
  held->CopyBuffer(UnitBytes(2, 9).data());
  f->FreeBuffers();
  EXPECT_EQ(f->CachedBuffers(), 0);
  EXPECT_EQ(Contents(*held), UnitBytes(2, 9));  // still valid memory
  f->PutBuffer(held);                           // destroyed, not queued
  EXPECT_EQ(f->QueuedBuffers(), 0);
  Touch(*f, 2);  // read afresh
}

// By default the open table leaves the cache-miss read lock to the cursor on
// whose behalf the miss reads; hits and work outside a cursor ask nobody.
TEST_F(BufferedFileTest, AMissAsksTheCursorForTheReadLock) {
  struct TCursor : TCursorContext {
    int32_t ReadAheadCount(TReadDirection /*direction*/) override { return 1; }
    bool CacheMissReadLock() override {
      ++FCalls;
      return FDetect;
    }
    int FCalls = 0;
    bool FDetect = false;
  } cursor;
  MakeFile(5, false).reset();
  FOwner.FFiles.clear();
  TBufferedFileOwner table;
  TTestUnitFile f(table, TUnitFileKind::Data);
  f.FFileName = Path();
  f.OpenFile();
  f.ReadHeader();
  f.InitializeBuffers();
  Touch(f, 1);                              // outside a cursor
  f.PutBuffer(f.GetBuffer(&cursor, 0, 1));  // a hit
  EXPECT_EQ(cursor.FCalls, 0);
  f.PutBuffer(f.GetBuffer(&cursor, 0, 2));
  EXPECT_EQ(cursor.FCalls, 1);
  cursor.FDetect = true;
  EXPECT_THROW(f.GetBuffer(&cursor, 0, 3), TCachesDropped);
  EXPECT_EQ(cursor.FCalls, 2);
  EXPECT_EQ(f.Reads(), 2);
}

TEST_F(BufferedFileTest, MissThatDetectsAChangeHandsOutNothingOnce) {
  auto f = MakeFile(5, false);
  Touch(*f, 1);
  // Another process rewrites unit 1 and 2 and moves the stamp.
  TTestOwner other;
  auto g = std::make_unique<TTestUnitFile>(other, TUnitFileKind::Data);
  g->FFileName = Path();
  g->OpenFile();
  g->ReadHeader();
  g->InitializeBuffers();
  for (int32_t n : {1, 2}) {
    TBuffer* b = g->GetBuffer(nullptr, 0, n);
    b->CopyBuffer(UnitBytes(n, 6).data());
    g->PutBuffer(b);
  }
  g->FlushBuffers();
  g->WriteHeader(true);

  Touch(*f, 1);  // a hit: the old contents, no detection
  FOwner.FDetectOnNextMiss = true;
  EXPECT_THROW(f->GetBuffer(nullptr, 0, 2), TCachesDropped);
  EXPECT_EQ(f->CachedBuffers(), 0);
  EXPECT_EQ(f->LastUpdateStamp(), 1);
  Touch(*f, 2, 6);
  Touch(*f, 1, 6);
}

// The disk fills up in the middle of a flush: the error is 9218, what was
// written stays written, and what was not stays dirty and queued, survives
// cache pressure and reaches the file once there is room again.
TEST_F(BufferedFileTest, DiskFullDuringFlushLosesNothing) {
  for (bool exclusive : {false, true}) {
    TCacheLimits limits(6);
    auto f = MakeFile(30, exclusive);
    for (int32_t n : {5, 6, 7, 9}) Change(*f, n, 8);
    FailWrite(2);  // 5-7 go through, 9 meets a full disk
    EXPECT_EQ(test::ErrorCodeOf([&] { f->FlushBuffers(); }), CAIRN_WRITEERR);
    EXPECT_EQ(OnDisk(5), UnitBytes(5, 8));
    EXPECT_EQ(OnDisk(9), UnitBytes(9));
    EXPECT_EQ(f->QueuedBuffers(), 1);

    // Still full: cache pressure must not drop unit 9.
    for (int32_t n = 20; n <= 30; ++n) Touch(*f, n);
    Touch(*f, 9, 8);
    FailWrite(0);
    EXPECT_TRUE(f->FlushBuffers());
    for (int32_t n : {5, 6, 7, 9}) EXPECT_EQ(OnDisk(n), UnitBytes(n, 8));
    FOwner.FFiles.clear();
  }
}

// An exclusive cache full of changes flushes to make room; when the disk is
// full the request fails with 9218 and the changes stay.
TEST_F(BufferedFileTest, DiskFullWhileMakingRoomFailsTheRequest) {
  TCacheLimits limits(2);
  auto f = MakeFile(5, true);
  Change(*f, 1, 3);
  Change(*f, 2, 3);
  FailWrite(1);
  EXPECT_EQ(test::ErrorCodeOf([&] { f->GetBuffer(nullptr, 0, 3); }), CAIRN_WRITEERR);
  EXPECT_EQ(f->QueuedBuffers(), 2);
  FailWrite(0);
  Touch(*f, 3);
  EXPECT_EQ(OnDisk(1), UnitBytes(1, 3));
  EXPECT_EQ(OnDisk(2), UnitBytes(2, 3));
}

TEST_F(BufferedFileTest, FailedHeaderWriteKeepsTheHeaderDirty) {
  auto f = MakeFile(3, false);
  f->SetHeaderDirty();
  FailWrite(1);
  EXPECT_EQ(test::ErrorCodeOf([&] { f->WriteHeader(false); }), CAIRN_WRITEERR);
  EXPECT_TRUE(f->HeaderDirty());
  EXPECT_EQ(f->LastUpdateStamp(), 0);
  FailWrite(0);
  EXPECT_TRUE(f->WriteHeader(false));
  EXPECT_EQ(f->LastUpdateStamp(), 1);
}

// Hits, misses and evictions against a model of the file. Outside a
// transaction the cache never holds more than the engine's count allows; a
// shared table writes through after every change, an exclusive one when it
// needs room. Inside a transaction the changes pile up in memory until a
// commit writes them or a rollback drops them. Throughout, the write list
// holds exactly the units changed since they were last written, and after a
// commit the written buffers can be recycled again: the cache shrinks back to
// its limit.
TEST_F(BufferedFileTest, RandomTrafficAgainstAModel) {
  const struct {
    bool Exclusive;
    bool Transactions;
  } modes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(std::string(mode.Exclusive ? "exclusive" : "shared") +
                 (mode.Transactions ? ", transactions" : ""));
    TCacheLimits limits(8);
    auto f = MakeFile(64, mode.Exclusive);
    ASSERT_EQ(f->Capacity(), 8);
    f->FReadAhead = 3;
    std::map<int32_t, uint8_t> generation;  // as the cache must show it
    std::map<int32_t, uint8_t> committed;   // as a rollback leaves it
    std::set<int32_t> queued;               // changed since last written
    std::mt19937 rng(mode.Exclusive ? 7 : 11);
    FOwner.FInTransaction = mode.Transactions;
    int gets = 0;
    for (int i = 0; i < 5000; ++i) {
      const int32_t n = static_cast<int32_t>(rng() % 64) + 1;
      const int op = static_cast<int>(rng() % 10);
      const auto dir = static_cast<TReadDirection>(rng() % 3);
      const int32_t writes = f->Writes();
      TBuffer* b = f->GetBuffer(nullptr, 0, n, true, dir);
      ++gets;
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(Contents(*b), UnitBytes(n, generation[n])) << "op " << i;
      if (op == 0) {
        b->CopyBuffer(UnitBytes(n, ++generation[n]).data());
      }
      f->PutBuffer(b);
      // Making room flushed everything queued before this change.
      if (f->Writes() != writes) queued.clear();
      if (op == 0) queued.insert(n);
      if (!mode.Transactions) {
        // A shared table writes through after every change.
        if (op == 0 && !mode.Exclusive) f->FlushBuffers(), queued.clear();
        committed = generation;
        ASSERT_EQ(f->Capacity(), 8) << "op " << i;
      } else if (rng() % 500 == 0) {
        if (rng() % 2 == 0) {
          FOwner.FInTransaction = false;
          f->FlushBuffers();
          committed = generation;
          FOwner.FInTransaction = true;
        } else {
          f->FreeBuffers();
          generation = committed;
        }
        queued.clear();
        f->AdjustBuffers();
        ASSERT_EQ(f->Capacity(), 8) << "op " << i;
        ASSERT_LE(f->CachedBuffers(), 8) << "op " << i;
        for (int32_t u = 1; u <= 64; ++u) ASSERT_EQ(OnDisk(u), UnitBytes(u, committed[u]));
      } else {
        ASSERT_EQ(f->Writes(), writes) << "op " << i;
      }
      ASSERT_LE(f->CachedBuffers(), f->Capacity());
      ASSERT_EQ(f->QueuedBuffers(), static_cast<int32_t>(queued.size())) << "op " << i;
    }
    EXPECT_EQ(f->CacheHits() + f->CacheMisses(), gets);
    EXPECT_GT(f->CacheHits(), 0);
    EXPECT_GT(f->CacheMisses(), 8);  // evictions happened
    FOwner.FInTransaction = false;
    f->FlushBuffers();
    for (int32_t n = 1; n <= 64; ++n) EXPECT_EQ(OnDisk(n), UnitBytes(n, generation[n]));
    FOwner.FFiles.clear();
  }
}

TEST_F(BufferedFileTest, BufferCountFollowsTheEngineLimits) {
  const struct {
    int32_t Count, Size, Expected;
  } cases[] = {
      {8192, 32768, 32768 / (kBlock + kBufferOverhead)},
      {10, 1 << 24, 10},
      {8192, 1, 1},  // never below one
  };
  for (const auto& c : cases) {
    TCacheLimits limits(c.Count, c.Size);
    auto f = MakeFile(1, false);
    EXPECT_EQ(f->GetMaxBuffers(), c.Expected);
    EXPECT_EQ(f->Capacity(), c.Expected);
    EXPECT_EQ(f->ReadAheadBuffers(), std::max(1, c.Expected / 4));
    FOwner.FFiles.clear();
  }
}

}  // namespace
}  // namespace cairn
