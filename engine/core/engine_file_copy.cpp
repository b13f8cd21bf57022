// Whole-file copies between the engine's files, plain or in the compressed
// copy format, with progress reporting.
#include <algorithm>
#include <exception>
#include <functional>

#include "engine/core/engine.h"
#include "engine/foundation/compression.h"

namespace cairn {
namespace {

// A failed transfer inside a copy. It carries only the code, so that the
// operating-system error recorded at the failing call is still pending when
// the caller raises the code.
struct ECopyFailure : std::exception {
  explicit ECopyFailure(uint16_t code) : Code(code) {}
  uint16_t Code;
};

// Reports whole percentages of a total: 0 first, then whenever the share done
// has grown by at least the step, and 100 at the end. An empty total reports
// only 0 and 100.
class TCopyProgress {
 public:
  TCopyProgress(const std::string& fileName, int64_t total, void* clientData,
                pCopyFileCallback callback, uint8_t step)
      : FFileName(fileName), FTotal(total), FClientData(clientData), FCallback(callback),
        FStep(step) {
    Report(0);
  }

  void Advance(uint64_t done) {
    if (FTotal <= 0) return;
    int64_t percent = static_cast<int64_t>(
        std::min<uint64_t>(100, done * 100 / static_cast<uint64_t>(FTotal)));
    if (percent > FLast && percent >= FLast + FStep) Report(static_cast<uint16_t>(percent));
  }

  void Finish() { Report(100); }

 private:
  void Report(uint16_t percent) {
    FLast = percent;
    if (FCallback != nullptr) FCallback(FClientData, FFileName, percent);
  }

  const std::string& FFileName;
  int64_t FTotal;
  void* FClientData;
  pCopyFileCallback FCallback;
  int64_t FStep;
  int64_t FLast = 0;
};

// Reads a file through one handle; counts what it read for the progress.
class TFileSource : public TCopySource {
 public:
  TFileSource(TBaseFile& file, int32_t handle, TCopyProgress* progress)
      : FFile(file), FHandle(handle), FProgress(progress) {}

  size_t Read(void* buffer, size_t count) override {
    int32_t done = FFile.Read(FHandle, buffer, static_cast<int32_t>(count));
    if (done < 0) throw ECopyFailure(CAIRN_READERR);
    FRead += static_cast<uint64_t>(done);
    if (FProgress != nullptr) FProgress->Advance(FRead);
    return static_cast<size_t>(done);
  }

  void Unread(size_t count) override {
    if (FFile.Seek(FHandle, -static_cast<int64_t>(count), soFromCurrent) < 0)
      throw ECopyFailure(CAIRN_READERR);
    FRead -= count;
  }

 private:
  TBaseFile& FFile;
  int32_t FHandle;
  TCopyProgress* FProgress;
  uint64_t FRead = 0;
};

// Writes a file through one handle (or nowhere, to skip a copy); counts what
// it wrote for the progress.
class TFileSink : public TCopySink {
 public:
  TFileSink(TBaseFile* file, int32_t handle, TCopyProgress* progress)
      : FFile(file), FHandle(handle), FProgress(progress) {}

  void Write(const void* buffer, size_t count) override {
    if (FFile == nullptr) return;
    if (FFile->Write(FHandle, buffer, static_cast<int32_t>(count)) != static_cast<int32_t>(count))
      throw ECopyFailure(CAIRN_WRITEERR);
    FWritten += count;
    if (FProgress != nullptr) FProgress->Advance(FWritten);
  }

 private:
  TBaseFile* FFile;
  int32_t FHandle;
  TCopyProgress* FProgress;
  uint64_t FWritten = 0;
};

// Holds the I/O sections of both files of a copy for its whole duration.
// They are entered in one order, by address, whichever file is the source,
// so that two copies between the same two files in opposite directions
// never hold one section each while waiting for the other.
class TCopySections {
 public:
  TCopySections(TBaseFile& a, TBaseFile& b)
      : FFirst(std::less<const TBaseFile*>()(&a, &b) ? a : b), FSecond(&FFirst == &a ? b : a) {
    FFirst.FFileSection.Enter();
    FSecond.FFileSection.Enter();
  }
  ~TCopySections() {
    FSecond.FFileSection.Leave();
    FFirst.FFileSection.Leave();
  }
  TCopySections(const TCopySections&) = delete;
  TCopySections& operator=(const TCopySections&) = delete;

 private:
  TBaseFile& FFirst;
  TBaseFile& FSecond;
};

// Runs a copy step; a failure becomes its negated code.
template <class F>
int32_t Guarded(F&& step) {
  try {
    step();
    return 0;
  } catch (const ECopyFailure& e) {
    return -e.Code;
  } catch (const std::exception& e) {
    return -ConvertExceptionToCode(e);
  }
}

// Reads a copy of totalBytes at the source's position into the target from
// its start (or nowhere, when target is null). Progress follows the bytes
// read or the bytes written, whichever has a known total.
int32_t ReadCopy(TBaseFile* toFile, int32_t toHandle, TBaseFile& fromFile, int32_t fromHandle,
                 int64_t totalBytes, TCopyProgress* readProgress, TCopyProgress* writeProgress) {
  return Guarded([&] {
    if (toFile != nullptr && toFile->Seek(toHandle, 0, soFromBeginning) < 0)
      throw ECopyFailure(CAIRN_WRITEERR);
    TFileSource source(fromFile, fromHandle, readProgress);
    TFileSink sink(toFile, toHandle, writeProgress);
    ReadFileCopy(source, sink, static_cast<uint64_t>(std::max<int64_t>(0, totalBytes)));
    // What the target held beyond the copy is not part of it.
    if (toFile != nullptr && toFile->Write(toHandle, nullptr, 0) < 0)
      throw ECopyFailure(CAIRN_WRITEERR);
  });
}

}  // namespace

int32_t TDataEngine::CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile,
                                  int32_t toHandle, uint8_t compression, void* clientData,
                                  pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  TCopySections sections(fromFile, toFile);
  int64_t size = fromFile.FileSize();
  if (size < 0) return -CAIRN_READERR;
  TCopyProgress progress(fromFile.FileName(), size, clientData, copyFileCallback, progressPercent);
  int32_t result = Guarded([&] {
    if (fromFile.Seek(fromHandle, 0, soFromBeginning) < 0) throw ECopyFailure(CAIRN_READERR);
    TFileSource source(fromFile, fromHandle, &progress);
    TFileSink sink(&toFile, toHandle, nullptr);
    WriteFileCopy(source, sink, compression);
  });
  if (result == 0) progress.Finish();
  return result;
}

int32_t TDataEngine::CopyToFile(TBaseFile& fromFile, int32_t fromHandle, bool toIsMemory,
                                std::string_view toName, uint8_t compression, void* clientData,
                                pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  std::shared_ptr<TBaseFile> target;
  int32_t handle = CreateFile(toName, toIsMemory, target, false, false);
  if (handle < 0) return handle;
  int32_t result = CopyToHandle(fromFile, fromHandle, *target, handle, compression, clientData,
                                copyFileCallback, progressPercent);
  CloseFile(target, toIsMemory, handle);
  return result;
}

int32_t TDataEngine::CopyFromHandle(TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                                    int32_t fromHandle, int64_t totalBytes, void* clientData,
                                    pCopyFileCallback copyFileCallback,
                                    uint8_t progressPercent) {
  TCopySections sections(fromFile, toFile);
  TCopyProgress progress(fromFile.FileName(), totalBytes, clientData, copyFileCallback,
                         progressPercent);
  int32_t result =
      ReadCopy(&toFile, toHandle, fromFile, fromHandle, totalBytes, nullptr, &progress);
  if (result == 0) progress.Finish();
  return result;
}

int32_t TDataEngine::SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes) {
  TSectionGuard guard(fromFile.FFileSection);
  return ReadCopy(nullptr, 0, fromFile, fromHandle, totalBytes, nullptr, nullptr);
}

int32_t TDataEngine::CopyFromFile(TBaseFile& toFile, int32_t toHandle, bool fromIsMemory,
                                  std::string_view fromName, void* clientData,
                                  pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  std::shared_ptr<TBaseFile> source;
  bool markedReadOnly = false;
  bool readOnly = true;
  int32_t handle =
      OpenFile(fromName, fromIsMemory, source, markedReadOnly, readOnly, false, false, false);
  if (handle < 0) return handle;
  int32_t result = -CAIRN_READERR;
  {
    TCopySections sections(*source, toFile);
    // The whole source is the copy: its decompressed size is not known
    // beforehand, so progress follows the bytes read.
    int64_t size = source->FileSize();
    if (size >= 0 && source->Seek(handle, 0, soFromBeginning) == 0) {
      TCopyProgress progress(source->FileName(), size, clientData, copyFileCallback,
                             progressPercent);
      result = ReadCopy(&toFile, toHandle, *source, handle, INT64_MAX, &progress, nullptr);
      if (result == 0) progress.Finish();
    }
  }
  CloseFile(source, fromIsMemory, handle);
  return result;
}

}  // namespace cairn
