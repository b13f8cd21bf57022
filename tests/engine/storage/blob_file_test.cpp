#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;
using TBytes = std::vector<uint8_t>;

// A table with a binary blob and a memo compressed at level 9, blocks of 512
// bytes (494 data bytes each); its data and blob files, exclusive.
struct TBlobTable {
  TBlobTable(const test::TTempDir& dir, const std::string& name, const std::string& password = "")
      : dataPath(dir.File(name + ".dat")), blobPath(dir.File(name + ".blb")) {
    owner.FTableName = name;
    data.FFileName = dataPath;
    blob.FFileName = blobPath;
    data.FExclusive = blob.FExclusive = true;
    if (!password.empty()) owner.FDataPassword.Initialize(password);
  }

  void Create() {
    TFieldDefinitions fields = test::LayOutFields({{"Data", dtBlob}, {"Memo", dtBlob, 0, stMemo}});
    fields[1].Compression = 9;
    ApplyFieldDefinitionRules({}, fields, owner.FTableName);
    data.CreateFile();
    data.SetFieldDefinitions(fields);
    const bool encrypted = owner.FDataPassword.Initialized();
    data.UpdateHeader(0, 0, 0, encrypted,
                      encrypted ? owner.FDataPassword.EncipheredDigest() : TMD5Digest{}, "", 4096,
                      512, 0);
    data.WriteHeader(true);
    data.WriteFieldDefinitions();
    data.InitializeBuffers();
    blob.CreateFile();
    blob.WriteHeader(true);
    blob.InitializeBuffers();
  }

  void Open() {
    data.OpenFile();
    blob.OpenFile();
  }

  void Flush() {
    blob.FlushBuffers();
    blob.WriteHeader(false);
    data.WriteHeader(false);
  }

  void Close() {
    Flush();
    blob.CloseFile();
    data.CloseFile();
  }

  TBlobBuffer Buffer(size_t fieldPos, int32_t firstBlock = 0) {
    TBlobBuffer b;
    b.FFieldDefinition = data.FieldDefinitions()[fieldPos - 1];
    b.FBlockNumber = firstBlock;
    b.FOpenMode = 2;
    return b;
  }

  // Writes value into the chain of b.
  void Write(TBlobBuffer& b, const TBytes& value) {
    b.FBuffer = value;
    b.FIsDirty = true;
    blob.WriteBlob(nullptr, b);
  }

  TBytes Read(TBlobBuffer& b) {
    TBlobBuffer r = Buffer(1, b.FBlockNumber);
    r.FFieldDefinition = b.FFieldDefinition;
    EXPECT_TRUE(blob.LoadBlob(nullptr, r, b.FSignature));
    return r.FBuffer;
  }

  int64_t BlobFileSize() const {
    return static_cast<int64_t>(test::ReadFileBytes(blobPath).size());
  }

  std::string dataPath, blobPath;
  TTableFileOwner owner;
  TDataFile data{owner};
  TBlobFile blob{owner, data};
};

TBytes Pattern(size_t size, uint32_t seed = 1) {
  TBytes v(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// The header as stored: the common prefix with the block counters, and the
// dirty byte at 33 written as 0 whatever was read.
TEST(BlobFileTest, HeaderIsByteExactAgainstTheLayout) {
  auto expected = [](int32_t stamp, int32_t nextFree, int32_t nextEnding) {
    TBytes e(512, 0);
    for (int i = 0; i < 4; ++i) {
      e[0 + i] = static_cast<uint8_t>(static_cast<uint32_t>(stamp) >> (8 * i));
      e[25 + i] = static_cast<uint8_t>(static_cast<uint32_t>(nextFree) >> (8 * i));
      e[29 + i] = static_cast<uint8_t>(static_cast<uint32_t>(nextEnding) >> (8 * i));
    }
    e[8] = 6;
    MD5Digest("CAIRN_SIG").ToBytes(&e[9]);
    return e;
  };
  auto stored = [](const std::string& path) {
    const std::string raw = test::ReadFileBytes(path);
    return TBytes(raw.begin(), raw.begin() + 512);
  };
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  EXPECT_EQ(stored(t.blobPath), expected(1, 0, 1));
  TBlobBuffer b = t.Buffer(1);
  t.Write(b, Pattern(1000));  // three blocks
  t.Close();
  EXPECT_EQ(stored(t.blobPath), expected(2, 0, 4));

  std::string raw = test::ReadFileBytes(t.blobPath);
  raw[25] = 2;  // a free chain from block 2
  raw[33] = 1;
  test::WriteFileBytes(t.blobPath, raw);
  TBlobTable u(dir, "b");
  u.Open();
  EXPECT_EQ(u.blob.GetNextFreeBlockNumber(), 2);
  EXPECT_EQ(u.blob.NextEndingBlock(), 4);
  EXPECT_TRUE(u.blob.WriteHeader(true));
  EXPECT_EQ(stored(u.blobPath), expected(3, 2, 4));
}

TEST(BlobFileTest, AValueIsSpreadOverAChainOfBlocks) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlobBuffer b = t.Buffer(1);
  const TBytes value = Pattern(1000);
  t.Write(b, value);
  EXPECT_EQ(b.FBlockNumber, 1);
  EXPECT_EQ(b.FSignature, 1);
  EXPECT_FALSE(b.FIsDirty);
  EXPECT_EQ(t.blob.IOBlocksUsed(), 3);
  const uint16_t lengths[] = {494, 494, 12};
  for (int32_t n = 1; n <= 3; ++n) {
    TBlock* block = t.blob.GetBlock(nullptr, n);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->PrevNumber(), n - 1);
    EXPECT_EQ(block->NextNumber(), n < 3 ? n + 1 : 0);
    EXPECT_EQ(block->Length(), lengths[n - 1]);
    EXPECT_EQ(block->Signature(), n == 1 ? 1 : 0);
    EXPECT_EQ(block->TotalLength(), n == 1 ? 1000 : 0);
    t.blob.PutBlock(block);
  }
  EXPECT_EQ(t.Read(b), value);
  t.Close();

  // The same chain read from the file.
  TBlobTable u(dir, "b");
  u.Open();
  TBlobBuffer again = u.Buffer(1, 1);
  ASSERT_TRUE(u.blob.LoadBlob(nullptr, again, 1));
  EXPECT_EQ(again.FBuffer, value);
  // A record copy with another signature is out of date.
  TBlobBuffer stale = u.Buffer(1, 1);
  EXPECT_FALSE(u.blob.LoadBlob(nullptr, stale, 7));
  EXPECT_TRUE(stale.FBuffer.empty());
}

TEST(BlobFileTest, AChainKeepsItsBlocksThroughShrinkingRegrowingAndReuse) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlobBuffer b = t.Buffer(1);
  const TBytes big = Pattern(100000);
  t.Write(b, big);
  t.Flush();
  EXPECT_EQ(t.blob.IOBlocksUsed(), 203);
  EXPECT_EQ(t.BlobFileSize(), 104448);

  t.Write(b, Pattern(10, 2));  // shrink: the chain stays linked
  t.Flush();
  EXPECT_EQ(t.Read(b), Pattern(10, 2));
  EXPECT_EQ(t.BlobFileSize(), 104448);
  TBlock* last = t.blob.GetBlock(nullptr, 203);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->PrevNumber(), 202);
  t.blob.PutBlock(last);

  t.Write(b, big);  // regrow over the same blocks
  t.Flush();
  EXPECT_EQ(t.Read(b), big);
  EXPECT_EQ(t.blob.IOBlocksUsed(), 203);

  // A deleted record's blob is written empty and keeps its chain; the next
  // record in that slot writes its value into the same chain.
  t.Write(b, {});
  TBlock* first = t.blob.GetBlock(nullptr, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->TotalLength(), 0);
  EXPECT_EQ(first->Signature(), b.FSignature);
  t.blob.PutBlock(first);
  EXPECT_TRUE(t.Read(b).empty());
  t.Write(b, Pattern(100000, 3));
  t.Flush();
  EXPECT_EQ(t.Read(b), Pattern(100000, 3));
  EXPECT_EQ(t.BlobFileSize(), 104448);
  EXPECT_EQ(t.data.GetLastBlobSignature(), 5) << "every write draws a new signature";

  // A second blob takes new blocks from the end.
  TBlobBuffer other = t.Buffer(1);
  t.Write(other, Pattern(600));
  EXPECT_EQ(other.FBlockNumber, 204);
  t.Flush();
  EXPECT_EQ(t.BlobFileSize(), 512 + 205 * 512);
}

TEST(BlobFileTest, ACompressedMemoStoresItsCompressedLength) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " of the memo\n";
  const TBytes memo(text.begin(), text.end());
  TBlobBuffer b = t.Buffer(2);
  t.Write(b, memo);
  EXPECT_EQ(b.FBuffer, memo) << "the caller's value stays uncompressed";
  TBlock* first = t.blob.GetBlock(nullptr, b.FBlockNumber);
  ASSERT_NE(first, nullptr);
  const int32_t stored = first->TotalLength();
  t.blob.PutBlock(first);
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, static_cast<int32_t>(memo.size()) / 10);
  t.Close();
  TBlobTable u(dir, "b");
  u.Open();
  TBlobBuffer again = u.Buffer(2, b.FBlockNumber);
  ASSERT_TRUE(u.blob.LoadBlob(nullptr, again, b.FSignature));
  EXPECT_EQ(again.FBuffer, memo);
}

// Writes a 1000-byte value (blocks 1, 2, 3) and another of 600 (blocks 4,
// 5), damages the file, and loads the first.
uint16_t LoadDamaged(const std::function<void(std::string&)>& damage) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlobBuffer b = t.Buffer(1);
  t.Write(b, Pattern(1000));
  TBlobBuffer other = t.Buffer(1);
  t.Write(other, Pattern(600));
  t.Close();
  std::string bytes = test::ReadFileBytes(t.blobPath);
  damage(bytes);
  test::WriteFileBytes(t.blobPath, bytes);
  TBlobTable u(dir, "b");
  return ErrorCodeOf([&] {
    // As a table opens with header checks.
    u.Open();
    u.blob.CheckHeader();
    TBlobBuffer r = u.Buffer(1, 1);
    EXPECT_TRUE(u.blob.LoadBlob(nullptr, r, b.FSignature));
    EXPECT_EQ(r.FBuffer, Pattern(1000));
  });
}

TEST(BlobFileTest, ADamagedChainIsRefused) {
  auto i32 = [](std::string& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  };
  auto block = [](int n) { return static_cast<size_t>(512 + (n - 1) * 512); };
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    uint16_t code;
  } cases[] = {
      {"intact", [](std::string&) {}, 0},
      {"link past the end", [&](std::string& b) { i32(b, block(1) + 4, 6); }, CAIRN_MEMOCORRUPT},
      {"negative link", [&](std::string& b) { i32(b, block(2) + 4, -2); }, CAIRN_MEMOCORRUPT},
      {"loop", [&](std::string& b) { i32(b, block(2) + 4, 1); }, CAIRN_MEMOCORRUPT},
      {"self loop", [&](std::string& b) { i32(b, block(1) + 4, 1); }, CAIRN_MEMOCORRUPT},
      // A loop is refused before its walk has read more blocks than the
      // file has, whatever the chain claims to hold.
      {"loop claiming 2 GB",
       [&](std::string& b) {
         i32(b, block(2) + 4, 1);
         i32(b, block(1) + 14, INT32_MAX);
       },
       CAIRN_MEMOCORRUPT},
      {"chain ends early", [&](std::string& b) { i32(b, block(2) + 4, 0); }, CAIRN_ENDOFBLOB},
      // However much it claims, a chain that ends before its length is 8711.
      {"total length beyond the file", [&](std::string& b) { i32(b, block(1) + 14, 5 * 494 + 1); },
       CAIRN_ENDOFBLOB},
      {"total length beyond 2 GB", [&](std::string& b) { i32(b, block(1) + 14, INT32_MAX); },
       CAIRN_ENDOFBLOB},
      {"negative total length", [&](std::string& b) { i32(b, block(1) + 14, -1); },
       CAIRN_MEMOCORRUPT},
      {"total length beyond the chain", [&](std::string& b) { i32(b, block(1) + 14, 1483); },
       CAIRN_ENDOFBLOB},
      {"version 5", [](std::string& b) { b[8] = 5; }, CAIRN_OLDVERSION},
      {"version 9", [](std::string& b) { b[8] = 9; }, CAIRN_BADSIGNATURE},
      {"signature", [](std::string& b) { b[20] ^= 4; }, CAIRN_BADSIGNATURE},
      {"ending block 0", [&](std::string& b) { i32(b, 29, 0); }, CAIRN_HEADERCORRUPT},
      // Reads of blocks the file does not hold would be sized by the claim.
      {"ending block past the file", [&](std::string& b) { i32(b, 29, 7); }, CAIRN_HEADERCORRUPT},
      {"ending block far past the file", [&](std::string& b) { i32(b, 29, 1 << 22); },
       CAIRN_HEADERCORRUPT},
      {"free head past the end", [&](std::string& b) { i32(b, 25, 6); }, CAIRN_HEADERCORRUPT},
      {"header cut", [](std::string& b) { b.resize(100); }, CAIRN_HEADERCORRUPT},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadDamaged(c.damage), c.code) << c.what;

  // The first block number of a record that names no block of the file.
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  for (int32_t first : {-1, 1, 99}) {
    TBlobBuffer r = t.Buffer(1, first);
    EXPECT_EQ(ErrorCodeOf([&] { t.blob.LoadBlob(nullptr, r, 1); }), CAIRN_MEMOCORRUPT) << first;
  }
}

TEST(BlobFileTest, AFreeBlockHeadMustNameABlockOfNoChain) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlobBuffer b = t.Buffer(1);
  t.Write(b, Pattern(1000));
  for (int32_t head : {1, 2}) {  // the first block has a signature, the second a previous block
    t.blob.SetNextFreeBlockNumber(head);
    EXPECT_EQ(ErrorCodeOf([&] { t.blob.TakeBlock(nullptr); }), CAIRN_MEMOCORRUPT) << head;
  }
  // A block of no chain on the free chain is taken, and its link becomes
  // the new head.
  t.blob.PutBuffer(t.blob.AppendBuffer(0));  // block 4, zero: part of no chain
  t.blob.SetNextFreeBlockNumber(4);
  TBlock* taken = t.blob.TakeBlock(nullptr);
  EXPECT_EQ(taken->Number(), 4);
  EXPECT_EQ(t.blob.GetNextFreeBlockNumber(), 5);
  t.blob.PutBlock(taken);
}

TEST(BlobFileTest, BlockDataAccessStaysInsideTheBlock) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlock* block = t.blob.TakeBlock(nullptr);
  const TBytes in = Pattern(494);
  EXPECT_EQ(block->PutBlockData(0, 494, in.data()), 494);
  EXPECT_EQ(block->Length(), 494);
  TBytes out(494);
  EXPECT_EQ(block->GetBlockData(4, 494, out.data()), 490);
  EXPECT_EQ(TBytes(out.begin(), out.begin() + 490), TBytes(in.begin() + 4, in.end()));
  block->TruncateBlockData(100);
  EXPECT_EQ(block->Length(), 100);
  EXPECT_EQ(block->Data()[100], 0);
  EXPECT_EQ(ErrorCodeOf([&] { block->GetBlockData(0, 495, out.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(0, 495, in.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(10, 490, in.data()); }), CAIRN_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { block->TruncateBlockData(494); }), CAIRN_INVALIDBLOBLEN);
  t.blob.PutBlock(block);
}

TEST(BlobFileTest, EncryptedBlobFileDeciphersToThePlainBytes) {
  test::TTempDir dir;
  auto build = [&](const std::string& name, const std::string& password) {
    TBlobTable t(dir, name, password);
    t.Create();
    TBlobBuffer b = t.Buffer(1);
    t.Write(b, Pattern(1200));
    TBlobBuffer m = t.Buffer(2);
    t.Write(m, TBytes(3000, 'a'));
    t.Close();
    const std::string raw = test::ReadFileBytes(t.blobPath);
    return TBytes(raw.begin(), raw.end());
  };
  const TBytes plain = build("plain", "");
  const TBytes coded = build("coded", "pw");
  ASSERT_EQ(plain.size(), coded.size());
  TDataPassword password;
  password.Initialize("pw");
  for (size_t at = 0; at < coded.size(); at += 512) {
    TBytes unit(coded.begin() + static_cast<std::ptrdiff_t>(at),
                coded.begin() + static_cast<std::ptrdiff_t>(at + 512));
    const TBytes expected(plain.begin() + static_cast<std::ptrdiff_t>(at),
                          plain.begin() + static_cast<std::ptrdiff_t>(at + 512));
    EXPECT_NE(unit, expected) << at;
    password.Decrypt(unit.data(), unit.size());
    EXPECT_EQ(unit, expected) << at;
  }
  TBlobTable u(dir, "coded", "pw");
  u.Open();
  TBlobBuffer m = u.Buffer(2, 4);
  ASSERT_TRUE(u.blob.LoadBlob(nullptr, m, 2));
  EXPECT_EQ(m.FBuffer, TBytes(3000, 'a'));
}

TEST(BlobFileTest, HeaderCheckRepairAndClear) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlobBuffer b = t.Buffer(1);
  t.Write(b, Pattern(1000));
  t.Close();
  test::WriteFileBytes(t.blobPath, test::ReadFileBytes(t.blobPath) + "xyz");
  TBlobTable u(dir, "b");
  u.Open();
  u.blob.CheckHeader();
  u.blob.SetNextFreeBlockNumber(9);
  EXPECT_THROW(u.blob.CheckHeader(), ECairnEngineError);
  std::vector<std::string> log;
  auto collect = [&](const std::string& m) { log.push_back(m); };
  EXPECT_FALSE(u.blob.RepairHeader(collect, true));
  EXPECT_EQ(log, (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                           "Invalid free BLOB block pointer in header"}));
  log.clear();
  EXPECT_FALSE(u.blob.RepairHeader(collect, false));
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "BLOB blocks not aligned on even block size boundaries, error fixed");
  EXPECT_EQ(u.blob.GetSize(), 512 + 3 * 512);
  EXPECT_EQ(u.blob.GetNextFreeBlockNumber(), 4);
  EXPECT_TRUE(u.blob.RepairHeader(nullptr, true));

  u.blob.ClearHeader();
  EXPECT_EQ(u.blob.GetSize(), 512);
  EXPECT_EQ(u.blob.NextEndingBlock(), 1);
  EXPECT_EQ(u.blob.LastUpdateStamp(), 0);
  TBlobBuffer fresh = u.Buffer(1);
  u.Write(fresh, Pattern(10));
  EXPECT_EQ(fresh.FBlockNumber, 1);
}

TEST(BlobFileTest, ChainVerificationReportsAndFixesEachFinding) {
  // Blocks 1, 2, 3 hold a 1000-byte value; the record is slot 7, RecordID 42.
  const struct {
    const char* what;
    std::function<void(TBlobTable&, uint8_t* record)> damage;
    std::vector<std::string> findings;
    int32_t fixedTotal;  // TotalLength after the fix, -1: the reference is cleared
  } cases[] = {
      {"intact", [](TBlobTable&, uint8_t*) {}, {}, 1000},
      {"stale signature",
       [](TBlobTable& t, uint8_t* r) { PutBlobSignature(t.data.FieldDefinitions()[0], r, 99); },
       {"Invalid BLOB offset in BLOB file for physical record # 7"},
       -1},
      {"link out of range",
       [](TBlobTable& t, uint8_t*) {
         TBlock* b = t.blob.GetBlock(nullptr, 2);
         b->SetNextNumber(77);
         t.blob.PutBlock(b);
       },
       {"Invalid intra-block pointer in BLOB file for physical record # 7",
        "BLOB size mismatch in BLOB file for physical record # 7"},
       988},
      {"loop",
       [](TBlobTable& t, uint8_t*) {
         TBlock* b = t.blob.GetBlock(nullptr, 2);
         b->SetNextNumber(1);
         t.blob.PutBlock(b);
       },
       {"Recursive intra-block pointer in BLOB file for physical record # 7",
        "BLOB size mismatch in BLOB file for physical record # 7"},
       988},
      {"total length",
       [](TBlobTable& t, uint8_t*) {
         TBlock* b = t.blob.GetBlock(nullptr, 1);
         b->SetTotalLength(1100);
         t.blob.PutBlock(b);
       },
       {"BLOB size mismatch in BLOB file for physical record # 7"},
       1000},
  };
  for (const auto& c : cases) {
    for (bool verifyOnly : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (verifyOnly ? " verify" : " repair"));
      test::TTempDir dir;
      TBlobTable t(dir, "b");
      t.Create();
      TBlobBuffer b = t.Buffer(1);
      t.Write(b, Pattern(1000));
      const TFieldDefinition& field = t.data.FieldDefinitions()[0];
      TBytes record(t.data.RecordLength(), 0);
      PutRecordID(record.data(), 42);
      uint8_t reference[4];
      StoreLE<int32_t>(reference, b.FBlockNumber);
      PutFieldValue(field, record.data(), reference);
      PutBlobSignature(field, record.data(), b.FSignature);
      c.damage(t, record.data());
      std::vector<std::string> log;
      EXPECT_EQ(t.blob.VerifyBlobChain(nullptr, field, record.data(), 7, verifyOnly,
                                       [&](const std::string& m) { log.push_back(m); }),
                c.findings.empty());
      std::vector<std::string> expected;
      for (const auto& f : c.findings)
        expected.push_back(f + " (logical record ID of 42" + (verifyOnly ? ")" : "), error fixed"));
      EXPECT_EQ(log, expected);
      if (verifyOnly || c.findings.empty()) continue;
      if (c.fixedTotal < 0) {
        EXPECT_EQ(GetBlobBlockNumber(field, record.data()), 0);
        continue;
      }
      EXPECT_TRUE(t.blob.VerifyBlobChain(nullptr, field, record.data(), 7, true, nullptr));
      TBlobBuffer r = t.Buffer(1, 1);
      ASSERT_TRUE(t.blob.LoadBlob(nullptr, r, b.FSignature));
      EXPECT_EQ(r.FBuffer.size(), static_cast<size_t>(c.fixedTotal));
    }
  }
}

// A value shorter than its chain leaves the later blocks linked for growth:
// the verification walks them too and gives every block of the chain.
TEST(BlobFileTest, ChainVerificationWalksTheBlocksPastTheValue) {
  test::TTempDir dir;
  TBlobTable t(dir, "b");
  t.Create();
  TBlobBuffer b = t.Buffer(1);
  t.Write(b, Pattern(1000));
  t.Write(b, Pattern(100));
  const TFieldDefinition& field = t.data.FieldDefinitions()[0];
  TBytes record(t.data.RecordLength(), 0);
  uint8_t reference[4];
  StoreLE<int32_t>(reference, b.FBlockNumber);
  PutFieldValue(field, record.data(), reference);
  PutBlobSignature(field, record.data(), b.FSignature);
  std::vector<int32_t> blocks;
  EXPECT_TRUE(t.blob.VerifyBlobChain(nullptr, field, record.data(), 1, true, nullptr, &blocks));
  EXPECT_EQ(blocks, (std::vector<int32_t>{1, 2, 3}));
  TBlock* last = t.blob.GetBlock(nullptr, 3);
  last->SetNextNumber(2);
  t.blob.PutBlock(last);
  std::vector<std::string> log;
  EXPECT_FALSE(t.blob.VerifyBlobChain(
      nullptr, field, record.data(), 1, true, [&](const std::string& m) { log.push_back(m); },
      &blocks));
  EXPECT_EQ(log, std::vector<std::string>{
                     "Recursive intra-block pointer in BLOB file for physical record # 1 "
                     "(logical record ID of 0)"});
  EXPECT_EQ(blocks, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cairn
