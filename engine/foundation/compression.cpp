#include "engine/foundation/compression.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"

namespace cairn {
namespace {

struct TCompressionCallbacks {
  void* CompressData = nullptr;
  pCompressCallback Compress = nullptr;
  void* DecompressData = nullptr;
  pDecompressCallback Decompress = nullptr;
};

TCompressionCallbacks& Callbacks() {
  static TCompressionCallbacks callbacks;
  return callbacks;
}

constexpr size_t kCompressGrowth = 256;
constexpr size_t kDecompressGrowth = 65536;
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
constexpr size_t kMaxZlibChunk = std::numeric_limits<uInt>::max();

// Runs the stream with step (deflate or inflate) until it ends, giving it
// `initial` bytes of room and `growth` more whenever it fills the output;
// the output never grows beyond `limit`. False on any zlib error and when
// the limit is reached before the end.
template <class TStep>
bool RunStream(z_stream& stream, std::vector<uint8_t>& out, size_t initial, size_t growth,
               size_t limit, TStep step) {
  out.resize(std::min(initial, limit));
  for (;;) {
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min(out.size() - stream.total_out, kMaxZlibChunk));
    const int result = step(stream);
    if (result == Z_STREAM_END) {
      out.resize(stream.total_out);
      return true;
    }
    // Anything else than progress, including a stream that wants a preset
    // dictionary or an input that ends before its stream (Z_BUF_ERROR).
    if (result != Z_OK) return false;
    if (stream.total_out == out.size()) {
      if (out.size() >= limit) return false;
      out.resize(out.size() + std::min(growth, limit - out.size()));
    }
  }
}

// The zlib streams of one thread, kept from call to call. Making a stream
// allocates its state and windows (some 270 KiB to deflate, 40 KiB to
// inflate, the deflate tables cleared), and the allocator gives memory of
// that size back to the system when it is freed, so a stream made per call
// costs page faults on every memo. A kept stream is reset before each use,
// which also recovers it from a call that failed halfway; one whose reset
// fails is made anew. Deflate streams are made for one level: another level
// makes the thread's stream anew.
class TThreadStreams {
 public:
  TThreadStreams() = default;
  ~TThreadStreams() {
    if (FDeflateLevel >= 0) deflateEnd(&FDeflate);
    if (FInflateReady) inflateEnd(&FInflate);
  }
  TThreadStreams(const TThreadStreams&) = delete;
  TThreadStreams& operator=(const TThreadStreams&) = delete;

  // A deflate stream at level with nothing written yet; null when zlib
  // cannot make one.
  z_stream* Deflater(uint8_t level) {
    if (FDeflateLevel == level && deflateReset(&FDeflate) == Z_OK) return &FDeflate;
    if (FDeflateLevel >= 0) deflateEnd(&FDeflate);
    FDeflateLevel = -1;
    FDeflate = z_stream{};
    if (deflateInit2(&FDeflate, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return nullptr;
    FDeflateLevel = level;
    return &FDeflate;
  }

  // An inflate stream before its first byte; null when zlib cannot make one.
  z_stream* Inflater() {
    if (FInflateReady && inflateReset(&FInflate) == Z_OK) return &FInflate;
    if (FInflateReady) inflateEnd(&FInflate);
    FInflateReady = false;
    FInflate = z_stream{};
    if (inflateInit(&FInflate) != Z_OK) return nullptr;
    FInflateReady = true;
    return &FInflate;
  }

 private:
  z_stream FDeflate{};
  int FDeflateLevel = -1;  // of the deflate stream; -1: none made
  z_stream FInflate{};
  bool FInflateReady = false;
};

TThreadStreams& Streams() {
  thread_local TThreadStreams streams;
  return streams;
}

bool BuiltInCompress(const uint8_t* in, size_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
  if (inBytes > kMaxZlibChunk) return false;
  z_stream* stream = Streams().Deflater(level);
  if (stream == nullptr) return false;
  stream->next_in = in;
  stream->avail_in = static_cast<uInt>(inBytes);
  const size_t initial = (inBytes + inBytes / 10 + 12 + 255) / 256 * 256;
  return RunStream(*stream, out, initial, kCompressGrowth, kNoLimit,
                   [](z_stream& s) { return deflate(&s, Z_FINISH); });
}

bool BuiltInDecompress(const uint8_t* in, size_t inBytes, std::vector<uint8_t>& out,
                       size_t maxBytes) {
  if (inBytes > kMaxZlibChunk) return false;
  z_stream* stream = Streams().Inflater();
  if (stream == nullptr) return false;
  stream->next_in = in;
  stream->avail_in = static_cast<uInt>(inBytes);
  // One byte of room beyond the limit tells a stream that fits from one that
  // does not.
  const size_t limit = maxBytes == kNoLimit ? kNoLimit : maxBytes + 1;
  return RunStream(*stream, out, kDecompressGrowth, kDecompressGrowth, limit,
                   [](z_stream& s) { return inflate(&s, Z_NO_FLUSH); }) &&
         out.size() <= maxBytes;
}

// Runs one direction, turning every failure, thrown or reported, into code
// with an empty output.
template <class TRun>
void Guarded(uint16_t code, std::vector<uint8_t>& out, TRun run) {
  bool ok = false;
  try {
    ok = run();
  } catch (...) {
  }
  if (!ok) {
    out.clear();
    RaiseError(code);
  }
}

}  // namespace

void SetCompressCallback(void* clientData, pCompressCallback f) {
  Callbacks().CompressData = clientData;
  Callbacks().Compress = f;
}

void SetDecompressCallback(void* clientData, pDecompressCallback f) {
  Callbacks().DecompressData = clientData;
  Callbacks().Decompress = f;
}

void Compress(const void* inBuffer, size_t inBytes, uint8_t level,
              std::vector<uint8_t>& outBuffer) {
  const auto* in = static_cast<const uint8_t*>(inBuffer);
  Guarded(CAIRN_COMPRESS, outBuffer, [&] {
    const TCompressionCallbacks& callbacks = Callbacks();
    if (!callbacks.Compress) return BuiltInCompress(in, inBytes, level, outBuffer);
    outBuffer.clear();
    callbacks.Compress(callbacks.CompressData, in, inBytes, level, outBuffer);
    return true;
  });
}

void Decompress(const void* inBuffer, size_t inBytes, std::vector<uint8_t>& outBuffer,
                size_t maxBytes) {
  const auto* in = static_cast<const uint8_t*>(inBuffer);
  Guarded(CAIRN_UNCOMPRESS, outBuffer, [&] {
    const TCompressionCallbacks& callbacks = Callbacks();
    if (!callbacks.Decompress) return BuiltInDecompress(in, inBytes, outBuffer, maxBytes);
    outBuffer.clear();
    callbacks.Decompress(callbacks.DecompressData, in, inBytes, outBuffer);
    return outBuffer.size() <= maxBytes;
  });
}

// The compressed copy format --------------------------------------------

const TMD5Digest& CompressedCopySignature() {
  static const TMD5Digest signature = MD5Digest("CAIRN_COMP");
  return signature;
}

namespace {

// Reads until count bytes are in or the source ends; returns the bytes read.
size_t ReadFully(TCopySource& source, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const size_t got = source.Read(buffer + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

[[noreturn]] void RaiseDamagedCopy() {
  RaiseError(CAIRN_UNCOMPRESS);
}

uint64_t ReadCompressedPieces(TCopySource& source, TCopySink& sink, uint64_t totalBytes) {
  uint8_t level;
  if (ReadFully(source, &level, 1) != 1) RaiseDamagedCopy();
  std::vector<uint8_t> piece(kMaxCompressedPieceSize);
  std::vector<uint8_t> plain;
  uint64_t written = 0;
  while (written < totalBytes) {
    uint8_t lengthBytes[4];
    const size_t got = ReadFully(source, lengthBytes, sizeof lengthBytes);
    if (got == 0) break;
    if (got != sizeof lengthBytes) RaiseDamagedCopy();
    const int32_t length = LoadLE<int32_t>(lengthBytes);
    if (length < 1) break;
    const auto pieceBytes = static_cast<size_t>(length);
    if (pieceBytes > kMaxCompressedPieceSize) RaiseDamagedCopy();
    if (ReadFully(source, piece.data(), pieceBytes) != pieceBytes) RaiseDamagedCopy();
    // A piece is the compression of at most one piece of the source.
    const uint64_t left = totalBytes - written;
    Decompress(piece.data(), pieceBytes, plain,
               static_cast<size_t>(std::min<uint64_t>(left, kCopyPieceSize)));
    sink.Write(plain.data(), plain.size());
    written += plain.size();
  }
  return written;
}

}  // namespace

uint64_t WriteFileCopy(TCopySource& source, TCopySink& sink, uint8_t level) {
  if (level > 0) {
    uint8_t prefix[kCompressedCopyPrefixSize];
    CompressedCopySignature().ToBytes(prefix);
    prefix[16] = level;
    sink.Write(prefix, sizeof prefix);
  }
  std::vector<uint8_t> piece(kCopyPieceSize);
  std::vector<uint8_t> compressed;
  uint64_t copied = 0;
  for (;;) {
    const size_t got = ReadFully(source, piece.data(), piece.size());
    if (got > 0 && level == 0) {
      sink.Write(piece.data(), got);
    } else if (got > 0) {
      Compress(piece.data(), got, level, compressed);
      // A replaced compressor may expand a piece beyond what readers accept.
      if (compressed.size() > kMaxCompressedPieceSize) RaiseError(CAIRN_COMPRESS);
      uint8_t length[4];
      StoreLE<uint32_t>(length, static_cast<uint32_t>(compressed.size()));
      sink.Write(length, sizeof length);
      sink.Write(compressed.data(), compressed.size());
    }
    copied += got;
    if (got < piece.size()) return copied;
  }
}

uint64_t ReadFileCopy(TCopySource& source, TCopySink& sink, uint64_t totalBytes) {
  uint8_t signature[16];
  const size_t got = ReadFully(source, signature, sizeof signature);
  if (got == sizeof signature && TMD5Digest::FromBytes(signature) == CompressedCopySignature())
    return ReadCompressedPieces(source, sink, totalBytes);
  source.Unread(got);
  std::vector<uint8_t> piece(kCopyPieceSize);
  uint64_t written = 0;
  while (written < totalBytes) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(piece.size(), totalBytes - written));
    const size_t read = ReadFully(source, piece.data(), wanted);
    if (read > 0) sink.Write(piece.data(), read);
    written += read;
    if (read < wanted) break;
  }
  return written;
}

}  // namespace cairn
