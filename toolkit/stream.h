// Streams: sequential access to bytes with a position, the base of the blob
// streams of the dataset components; in-memory and file streams.
//
// Read and Write move up to count bytes at the position and advance it by
// what they moved; they report how many (0 at the end, or when nothing can
// be written). ReadBuffer and WriteBuffer require the whole count and raise
// EReadError "Stream read error" or EWriteError "Stream write error"
// otherwise. Seek takes its origin as the numbers 0 (from the start), 1
// (from the position) and 2 (from the end) and returns the new position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/seek_origin.h"

namespace cairn {

class TPlatformFile;

class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Makes the stream newSize bytes long; the position stays.
  virtual void SetSize(int64_t newSize) = 0;
  // The size, found by seeking to the end and back.
  virtual int64_t Size();

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, soFromBeginning); }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // The bytes from the position to the end.
  std::string ReadText();
  // Copies count bytes from the source's position; count 0 copies the whole
  // source from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Bytes in memory. Writing past the end grows the stream; a gap between
// the old end and the position reads as zero bytes.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : FBytes(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }

  const std::string& Bytes() const { return FBytes; }
  void Clear();

  // Replaces the content with the whole source (from its start), or with a
  // file's bytes; the position goes to 0.
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& target) const;
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string FBytes;
  int64_t FPosition = 0;
};

enum TFileStreamMode {
  fmCreate,         // create the file, or empty an existing one; read and write
  fmOpenRead,       // an existing file, read only, shared
  fmOpenReadWrite,  // an existing file, read and write, exclusive
};

// A disk file. Opening raises EFOpenError "Cannot open file "<name>". <cause>"
// and creating EFCreateError "Cannot create file "<name>". <cause>".
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TFileStreamMode mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

 private:
  std::unique_ptr<TPlatformFile> FFile;
  int64_t FPosition = 0;
};

}  // namespace cairn
