#include "toolkit/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "toolkit/exceptions.h"

namespace cairn {

int64_t TStream::Size() {
  int64_t position = Seek(0, soFromCurrent);
  int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::string TStream::ReadText() {
  int64_t count = Size() - Position();
  std::string text(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
  text.resize(static_cast<size_t>(Read(text.data(), static_cast<int64_t>(text.size()))));
  return text;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  std::string chunk(static_cast<size_t>(std::min(count, kChunk)), '\0');
  int64_t copied = 0;
  while (copied < count) {
    int64_t n = std::min(count - copied, kChunk);
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    copied += n;
  }
  return copied;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || FPosition < 0 || FPosition >= size) return 0;
  int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  if (FPosition + count > Size()) FBytes.resize(static_cast<size_t>(FPosition + count), '\0');
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning:
      FPosition = offset;
      break;
    case soFromCurrent:
      FPosition += offset;
      break;
    case soFromEnd:
      FPosition = Size() + offset;
      break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  FBytes.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)), '\0');
}

void TMemoryStream::Clear() {
  FBytes.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  FBytes = source.ReadText();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) const {
  target.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

TFileStream::TFileStream(const std::string& fileName, TFileStreamMode mode) {
  int error = mode == fmCreate
                  ? TPlatformFile::Create(fileName, TPlatformFile::TCreateMode::Replace, FFile)
                  : TPlatformFile::Open(fileName, mode == fmOpenRead, mode != fmOpenRead, FFile);
  if (error == 0) return;
  std::string cause = error == kShareModeRefused ? "The file is in use" : std::strerror(error);
  if (mode == fmCreate)
    throw EFCreateError(FormatText("Cannot create file \"%s\". %s", {fileName, cause}));
  throw EFOpenError(FormatText("Cannot open file \"%s\". %s", {fileName, cause}));
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  size_t done = 0;
  FFile->Read(FPosition, buffer, static_cast<size_t>(count), done);
  FPosition += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0 || FFile->ReadOnly()) return 0;
  size_t done = 0;
  FFile->Write(FPosition, buffer, static_cast<size_t>(count), done);
  FPosition += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning:
      FPosition = offset;
      break;
    case soFromCurrent:
      FPosition += offset;
      break;
    case soFromEnd: {
      int64_t size = 0;
      if (FFile->Size(size) != 0) throw EStreamError("Stream seek error");
      FPosition = size + offset;
      break;
    }
  }
  return FPosition;
}

void TFileStream::SetSize(int64_t newSize) {
  if (FFile->ReadOnly() || FFile->Truncate(newSize) != 0) throw EWriteError("Stream write error");
}

}  // namespace cairn
