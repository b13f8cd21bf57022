#include "engine/foundation/compression.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/errors.h"
#include "tests/support/engine_error.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;
using TBytes = std::vector<uint8_t>;

TBytes TextLikeBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  TBytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>('a' + random() % 8);
  return bytes;
}

TBytes Compressed(const TBytes& plain, uint8_t level = 6) {
  TBytes out;
  Compress(plain.data(), plain.size(), level, out);
  return out;
}

TEST(CompressionTest, EmptyBufferGivesASmallStreamThatDecompressesToNothing) {
  const TBytes stream = Compressed({});
  EXPECT_GT(stream.size(), 0u);
  EXPECT_LT(stream.size(), 16u);
  TBytes out{1, 2, 3};
  Decompress(stream.data(), stream.size(), out);
  EXPECT_TRUE(out.empty());
}

TEST(CompressionTest, StreamHeaderNamesTheWindowAndLevel) {
  // zlib header: deflate with a 32 KiB window (0x78), then the level class.
  const TBytes plain = TextLikeBytes(1000, 1);
  struct TCase {
    uint8_t Level;
    uint8_t Flags;
  };
  for (const TCase& c : {TCase{1, 0x01}, TCase{6, 0x9c}, TCase{9, 0xda}}) {
    const TBytes stream = Compressed(plain, c.Level);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x78) << int{c.Level};
    EXPECT_EQ(stream[1], c.Flags) << int{c.Level};
    TBytes back;
    Decompress(stream.data(), stream.size(), back);
    EXPECT_EQ(back, plain);
  }
}

TEST(CompressionTest, OutputBuffersStartAndGrowAsDocumented) {
  const TBytes plain(100000, 'x');
  TBytes stream;
  Compress(plain.data(), plain.size(), 6, stream);
  EXPECT_EQ(stream.capacity(), 110080u);  // 100,000 + 10,000 + 12, rounded up to 256
  EXPECT_LT(stream.size(), 1000u);

  TBytes back;
  Decompress(stream.data(), stream.size(), back);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(back.capacity(), 131072u);  // 65,536 and one more step
}

TEST(CompressionTest, DamagedStreamsFailWith15002AndLeaveNoOutput) {
  const TBytes stream = Compressed(TextLikeBytes(5000, 2));
  const TBytes truncated(stream.begin(), stream.end() - 6);
  TBytes corruptedBytes = stream;
  corruptedBytes[corruptedBytes.size() / 2] ^= 0xff;
  const TBytes corrupted = corruptedBytes;
  TBytes checksumBytes = stream;
  checksumBytes.back() ^= 1;
  const TBytes badChecksum = checksumBytes;
  const TBytes notZlib = TextLikeBytes(100, 3);
  for (const TBytes* input : {&truncated, &corrupted, &badChecksum, &notZlib}) {
    TBytes out{9};
    EXPECT_EQ(ErrorCodeOf([&] { Decompress(input->data(), input->size(), out); }),
              CAIRN_UNCOMPRESS);
    EXPECT_TRUE(out.empty());
  }
  TBytes out;
  EXPECT_EQ(ErrorCodeOf([&] { Decompress(stream.data(), 0, out); }), CAIRN_UNCOMPRESS);
}

TEST(CompressionTest, InvalidLevelFailsWith15001) {
  const TBytes plain = TextLikeBytes(10, 4);
  TBytes out;
  EXPECT_EQ(ErrorCodeOf([&] { Compress(plain.data(), plain.size(), 10, out); }), CAIRN_COMPRESS);
}

TEST(CompressionTest, StreamBeyondTheLimitIsRefused) {
  const TBytes plain(200000, 'y');
  const TBytes stream = Compressed(plain);
  TBytes out;
  Decompress(stream.data(), stream.size(), out, plain.size());
  EXPECT_EQ(out.size(), plain.size());
  EXPECT_EQ(ErrorCodeOf([&] { Decompress(stream.data(), stream.size(), out, plain.size() - 1); }),
            CAIRN_UNCOMPRESS);
  EXPECT_TRUE(out.empty());
}

// The streams a thread keeps between calls start every call afresh: a call
// that failed halfway, or one at another level, changes nothing that a later
// call produces.
TEST(CompressionTest, EachCallIsIndependentOfTheCallsBeforeIt) {
  const TBytes plain = TextLikeBytes(300000, 5);
  const TBytes fast = Compressed(plain, 1);
  const TBytes small = Compressed(plain, 9);
  ASSERT_NE(fast, small);
  const TBytes truncated(fast.begin(), fast.begin() + static_cast<ptrdiff_t>(fast.size() / 2));

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Compressed(plain, 9), small);
    TBytes out;
    EXPECT_EQ(ErrorCodeOf([&] { Compress(plain.data(), plain.size(), 10, out); }), CAIRN_COMPRESS);
    EXPECT_EQ(Compressed(plain, 1), fast);

    EXPECT_EQ(ErrorCodeOf([&] { Decompress(truncated.data(), truncated.size(), out); }),
              CAIRN_UNCOMPRESS);
    EXPECT_EQ(ErrorCodeOf([&] { Decompress(small.data(), small.size(), out, 1000); }),
              CAIRN_UNCOMPRESS);
    Decompress(fast.data(), fast.size(), out);
    EXPECT_EQ(out, plain);
    Decompress(small.data(), small.size(), out);
    EXPECT_EQ(out, plain);
  }
}

bool ReverseCompress(void* clientData, const uint8_t* in, size_t inBytes, uint8_t level,
                     TBytes& out) {
  if (clientData != nullptr) throw std::runtime_error("compressor failed");
  out.assign(in, in + inBytes);
  std::reverse(out.begin(), out.end());
  out.push_back(level);
  return false;  // ignored
}

bool ReverseDecompress(void* clientData, const uint8_t* in, size_t inBytes, TBytes& out) {
  if (clientData != nullptr) throw std::runtime_error("decompressor failed");
  out.assign(in, in + inBytes - 1);
  std::reverse(out.begin(), out.end());
  return false;
}

class CompressionCallbackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetCompressCallback(nullptr, nullptr);
    SetDecompressCallback(nullptr, nullptr);
  }
};

TEST_F(CompressionCallbackTest, CallbacksReplaceTheBuiltInCompressor) {
  SetCompressCallback(nullptr, ReverseCompress);
  SetDecompressCallback(nullptr, ReverseDecompress);
  const TBytes plain{1, 2, 3};
  TBytes stream{7, 7, 7, 7, 7};
  Compress(plain.data(), plain.size(), 4, stream);
  EXPECT_EQ(stream, TBytes({3, 2, 1, 4}));
  TBytes back;
  Decompress(stream.data(), stream.size(), back);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(ErrorCodeOf([&] { Decompress(stream.data(), stream.size(), back, 2); }),
            CAIRN_UNCOMPRESS);
}

TEST_F(CompressionCallbackTest, CallbackFailuresBecome15001And15002) {
  int failing = 1;
  SetCompressCallback(&failing, ReverseCompress);
  SetDecompressCallback(&failing, ReverseDecompress);
  const TBytes plain{1, 2, 3};
  TBytes out{5};
  EXPECT_EQ(ErrorCodeOf([&] { Compress(plain.data(), plain.size(), 1, out); }), CAIRN_COMPRESS);
  EXPECT_TRUE(out.empty());
  out = {5};
  EXPECT_EQ(ErrorCodeOf([&] { Decompress(plain.data(), plain.size(), out); }), CAIRN_UNCOMPRESS);
  EXPECT_TRUE(out.empty());
}

// In-memory ends of a copy. The source counts how far it has been read.
class TMemorySource : public TCopySource {
 public:
  explicit TMemorySource(TBytes bytes) : FBytes(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override {
    // Hands out at most 1,000 bytes per call, as a file or pipe may.
    const size_t n = std::min({count, FBytes.size() - FPosition, size_t{1000}});
    std::copy_n(FBytes.begin() + static_cast<ptrdiff_t>(FPosition), n,
                static_cast<uint8_t*>(buffer));
    FPosition += n;
    return n;
  }
  void Unread(size_t count) override { FPosition -= count; }
  size_t Position() const { return FPosition; }

 private:
  TBytes FBytes;
  size_t FPosition = 0;
};

class TMemorySink : public TCopySink {
 public:
  void Write(const void* buffer, size_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    FBytes.insert(FBytes.end(), bytes, bytes + count);
  }
  TBytes FBytes;
};

TBytes CopyOf(const TBytes& file, uint8_t level) {
  TMemorySource source(file);
  TMemorySink sink;
  EXPECT_EQ(WriteFileCopy(source, sink, level), file.size());
  return sink.FBytes;
}

TBytes ReadBack(const TBytes& copy, uint64_t total) {
  TMemorySource source(copy);
  TMemorySink sink;
  const uint64_t written = ReadFileCopy(source, sink, total);
  EXPECT_EQ(written, sink.FBytes.size());
  return sink.FBytes;
}

// The compressed pieces of a copy, decompressed one by one.
std::vector<TBytes> Pieces(const TBytes& copy) {
  std::vector<TBytes> pieces;
  size_t at = kCompressedCopyPrefixSize;
  while (at < copy.size()) {
    const size_t length = copy[at] | copy[at + 1] << 8 | copy[at + 2] << 16 | copy[at + 3] << 24;
    pieces.emplace_back();
    Decompress(copy.data() + at + 4, length, pieces.back());
    at += 4 + length;
  }
  EXPECT_EQ(at, copy.size());
  return pieces;
}

TEST(CompressedCopyTest, EmptyFileGivesSignatureAndLevelOnly) {
  const TBytes copy = CopyOf({}, 7);
  ASSERT_EQ(copy.size(), 17u);
  EXPECT_EQ(TMD5Digest::FromBytes(copy.data()), MD5Digest("CAIRN_COMP"));
  EXPECT_EQ(copy[16], 7);
  EXPECT_TRUE(ReadBack(copy, 0).empty());
  EXPECT_TRUE(ReadBack(copy, 100).empty());
}

TEST(CompressedCopyTest, SourceIsCutIntoPiecesOf65536Bytes) {
  struct TCase {
    size_t Size;
    std::vector<size_t> PieceSizes;
  };
  const TCase cases[] = {
      {1, {1}},
      {65535, {65535}},
      {65536, {65536}},
      {65537, {65536, 1}},
      {3 * 65536 + 10, {65536, 65536, 65536, 10}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    const TBytes file = TextLikeBytes(c.Size, static_cast<unsigned>(c.Size));
    const TBytes copy = CopyOf(file, 9);
    std::vector<size_t> sizes;
    for (const TBytes& piece : Pieces(copy)) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, c.PieceSizes);
    EXPECT_EQ(ReadBack(copy, file.size()), file);
  }
}

TEST(CompressedCopyTest, LevelZeroCopiesAsItStandsAndReadsBackAsPlainBytes) {
  const TBytes file = TextLikeBytes(70000, 5);
  const TBytes copy = CopyOf(file, 0);
  EXPECT_EQ(copy, file);
  EXPECT_EQ(ReadBack(copy, file.size()), file);
  // A caller's total that runs past the end gets what there is.
  EXPECT_EQ(ReadBack(copy, file.size() + 100), file);
  EXPECT_EQ(ReadBack(copy, 10), TBytes(file.begin(), file.begin() + 10));
}

TEST(CompressedCopyTest, EmbeddedCopiesAreReadOneAfterAnother) {
  // A 5-byte plain copy followed by a compressed one: looking for the
  // signature reads into the second copy and must step back exactly.
  const TBytes first{1, 2, 3, 4, 5};
  const TBytes second = TextLikeBytes(100000, 6);
  TBytes stream = first;
  const TBytes secondCopy = CopyOf(second, 3);
  stream.insert(stream.end(), secondCopy.begin(), secondCopy.end());
  stream.push_back(0xee);  // whatever follows the copies

  TMemorySource source(stream);
  TMemorySink firstOut, secondOut;
  EXPECT_EQ(ReadFileCopy(source, firstOut, first.size()), first.size());
  EXPECT_EQ(source.Position(), first.size());
  EXPECT_EQ(ReadFileCopy(source, secondOut, second.size()), second.size());
  EXPECT_EQ(firstOut.FBytes, first);
  EXPECT_EQ(secondOut.FBytes, second);
  EXPECT_EQ(source.Position(), stream.size() - 1);
}

TEST(CompressedCopyTest, DamagedCopiesFailWith15002) {
  const TBytes file = TextLikeBytes(1000, 7);
  const TBytes copy = CopyOf(file, 6);

  // A piece length above the reader's piece buffer is refused before its
  // bytes are read.
  TBytes tooLong = copy;
  tooLong.resize(kCompressedCopyPrefixSize + 4 + 131073, 0);
  tooLong[17] = 0x01, tooLong[18] = 0x00, tooLong[19] = 0x02, tooLong[20] = 0x00;  // 131,073
  TMemorySource source(tooLong);
  TMemorySink sink;
  EXPECT_EQ(ErrorCodeOf([&] { ReadFileCopy(source, sink, file.size()); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(source.Position(), kCompressedCopyPrefixSize + 4);

  const TBytes truncated(copy.begin(), copy.end() - 1);
  const TBytes brokenLength(copy.begin(), copy.begin() + kCompressedCopyPrefixSize + 2);
  TBytes corruptedBytes = copy;
  corruptedBytes[kCompressedCopyPrefixSize + 10] ^= 0x55;
  const TBytes corrupted = corruptedBytes;
  const TBytes noLevel(copy.begin(), copy.begin() + 16);
  for (const TBytes* damaged : {&truncated, &brokenLength, &corrupted, &noLevel}) {
    TMemorySource s(*damaged);
    TMemorySink out;
    EXPECT_EQ(ErrorCodeOf([&] { ReadFileCopy(s, out, file.size()); }), CAIRN_UNCOMPRESS);
  }
  // A piece that inflates beyond what the caller expects.
  TMemorySource s(copy);
  EXPECT_EQ(ErrorCodeOf([&] { ReadFileCopy(s, sink, file.size() - 1); }), CAIRN_UNCOMPRESS);

  // A piece that inflates beyond one piece of the source, however much the
  // caller expects: a few bytes can claim megabytes.
  TBytes oversized(copy.begin(), copy.begin() + kCompressedCopyPrefixSize);
  TBytes piece;
  Compress(TBytes(kCopyPieceSize + 1, 0).data(), kCopyPieceSize + 1, 9, piece);
  const auto length = static_cast<uint32_t>(piece.size());
  for (int i = 0; i < 4; ++i) oversized.push_back(static_cast<uint8_t>(length >> (8 * i)));
  oversized.insert(oversized.end(), piece.begin(), piece.end());
  TMemorySource big(oversized);
  TMemorySink bigOut;
  EXPECT_EQ(ErrorCodeOf([&] { ReadFileCopy(big, bigOut, UINT64_MAX); }), CAIRN_UNCOMPRESS);
  EXPECT_TRUE(bigOut.FBytes.empty());
}

TEST(CompressedCopyTest, ZeroLengthEndsThePieces) {
  const TBytes file = TextLikeBytes(100, 8);
  TBytes copy = CopyOf(file, 6);
  const TBytes more = CopyOf(file, 6);
  copy.insert(copy.end(), {0, 0, 0, 0});
  copy.insert(copy.end(), more.begin() + kCompressedCopyPrefixSize, more.end());
  EXPECT_EQ(ReadBack(copy, 1000), file);
}

}  // namespace
}  // namespace cairn
