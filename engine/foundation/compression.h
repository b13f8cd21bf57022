// Compression of whole buffers, and the compressed copy format of files.
//
// The built-in compressor writes one complete zlib stream (zlib header,
// deflate data, Adler-32 trailer; 15 window bits, memory level 8, default
// strategy) and stores nothing else: the reader inflates to the end of the
// stream. An application may replace both directions through the compression
// callbacks, process-wide state of the foundation that the engine object's
// setters forward to. Set them while nothing compresses; they are read
// without locking.
//
// Every failure inside compression raises 15001 (CAIRN_COMPRESS), inside
// decompression 15002 (CAIRN_UNCOMPRESS), also when a callback threw; the
// output is then empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/foundation/md5.h"

namespace cairn {

// The compression callbacks, called with their client data first; their
// Boolean results are ignored. OutBuffer arrives empty and receives the
// result.
using pCompressCallback = bool (*)(void* ClientData, const uint8_t* InBuffer, size_t InBytes,
                                   uint8_t Level, std::vector<uint8_t>& OutBuffer);
using pDecompressCallback = bool (*)(void* ClientData, const uint8_t* InBuffer, size_t InBytes,
                                     std::vector<uint8_t>& OutBuffer);

// Install, or remove with a null function, one callback.
void SetCompressCallback(void* clientData, pCompressCallback f);
void SetDecompressCallback(void* clientData, pDecompressCallback f);

// Compresses inBuffer at level (1 ... 9) into outBuffer, replacing its
// content. The built-in compressor starts with room for
// inBytes + inBytes / 10 + 12 bytes rounded up to a multiple of 256 and grows
// by 256 when deflate needs more. The buffer's capacity is left as grown, so
// a caller that reuses one buffer saves the allocations.
void Compress(const void* inBuffer, size_t inBytes, uint8_t level, std::vector<uint8_t>& outBuffer);

// Decompresses one stream into outBuffer, replacing its content. The
// built-in decompressor starts with room for 65,536 bytes and grows by 65,536
// whenever inflate fills it before the end of the stream; capacity is left as
// grown. A stream that would inflate beyond maxBytes is refused with 15002
// without inflating the rest.
void Decompress(const void* inBuffer, size_t inBytes, std::vector<uint8_t>& outBuffer,
                size_t maxBytes = std::numeric_limits<size_t>::max());

// The compressed copy of a file: the signature (16 bytes), the level byte,
// then pieces, each a 4-byte length n (little-endian, 1 ... 131,072) and n
// bytes of one compressed piece of 65,536 source bytes (the last one
// shorter; an empty source gives no pieces). A length below 1 ends the
// pieces. The uncompressed size is not in the copy: the reader is told it.
constexpr size_t kCopyPieceSize = 65536;
constexpr size_t kMaxCompressedPieceSize = 131072;
constexpr size_t kCompressedCopyPrefixSize = 17;

// MD5 of the 10 characters "CAIRN_COMP".
const TMD5Digest& CompressedCopySignature();

// What the copy routines read from and write to; the file layer implements
// them over file handles. Failures of the source or sink propagate as they
// are thrown.
class TCopySource {
 public:
  virtual ~TCopySource() = default;
  // Reads up to count bytes at the current position; returns how many it
  // read, 0 only at the end of the source.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Moves the position back over the last count bytes read.
  virtual void Unread(size_t count) = 0;
};

class TCopySink {
 public:
  virtual ~TCopySink() = default;
  virtual void Write(const void* buffer, size_t count) = 0;
};

// Copies the source from its current position to its end into the sink: as
// it stands for level 0, in the compressed copy format for levels 1 ... 9.
// Returns the number of source bytes copied.
uint64_t WriteFileCopy(TCopySource& source, TCopySink& sink, uint8_t level);

// Reads a copy made by WriteFileCopy at the source's current position and
// writes the original bytes to the sink, at most totalBytes of them. A copy
// that begins with the signature is decompressed piece by piece until
// totalBytes are produced, a length below 1 or the end of the source; any
// other is copied as it stands (after stepping back over the bytes read to
// look for the signature) until totalBytes are copied or the source ends.
// Returns the number of bytes written. A damaged compressed copy (a length
// above 131,072, which is refused before its bytes are read, a truncated
// piece, a piece that does not inflate or inflates beyond 65,536 bytes or
// beyond what totalBytes leaves) raises 15002.
uint64_t ReadFileCopy(TCopySource& source, TCopySink& sink, uint64_t totalBytes);

}  // namespace cairn
