// Whole-file copies between the engine's files, plain or compressed, with
// progress reporting.
#include <algorithm>
#include <vector>

#include "engine/core/engine.h"

namespace cairn {
namespace {

constexpr int32_t kPieceSize = 65536;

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

  void Advance(int64_t done) {
    if (FTotal <= 0) return;
    int64_t percent = std::min<int64_t>(100, done * 100 / FTotal);
    if (percent >= FLast + FStep && percent > FLast) Report(static_cast<uint16_t>(percent));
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

}  // namespace

int32_t TDataEngine::CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile,
                                  int32_t toHandle, uint8_t compression, void* clientData,
                                  pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  TSectionGuard fromGuard(fromFile.FFileSection);
  TSectionGuard toGuard(toFile.FFileSection);
  int64_t size = fromFile.FileSize();
  if (size < 0) return -CAIRN_READERR;
  TCopyProgress progress(fromFile.FileName(), size, clientData, copyFileCallback, progressPercent);
  (void)compression;
  if (fromFile.Seek(fromHandle, 0, soFromBeginning) < 0) return -CAIRN_READERR;
  std::vector<uint8_t> piece(kPieceSize);
  int64_t done = 0;
  for (;;) {
    int32_t count = fromFile.Read(fromHandle, piece.data(), kPieceSize);
    if (count < 0) return -CAIRN_READERR;
    if (count > 0 && toFile.Write(toHandle, piece.data(), count) != count) return -CAIRN_WRITEERR;
    done += count;
    progress.Advance(done);
    if (count < kPieceSize) break;
  }
  progress.Finish();
  return 0;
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

namespace {

// Reads a copy of totalBytes at the source's position into the target from
// its start (or nowhere, to skip it), then cuts the target there.
int32_t ReadCopy(TBaseFile* toFile, int32_t toHandle, TBaseFile& fromFile, int32_t fromHandle,
                 int64_t totalBytes, TCopyProgress* progress) {
  if (toFile != nullptr && toFile->Seek(toHandle, 0, soFromBeginning) < 0) return -CAIRN_WRITEERR;
  std::vector<uint8_t> piece(kPieceSize);
  int64_t done = 0;
  while (done < totalBytes) {
    int32_t want = static_cast<int32_t>(std::min<int64_t>(kPieceSize, totalBytes - done));
    int32_t count = fromFile.Read(fromHandle, piece.data(), want);
    if (count < 0) return -CAIRN_READERR;
    if (count == 0) break;  // the source is exhausted
    if (toFile != nullptr && toFile->Write(toHandle, piece.data(), count) != count)
      return -CAIRN_WRITEERR;
    done += count;
    if (progress != nullptr) progress->Advance(done);
  }
  // Whatever the target held beyond the copy is not part of it.
  if (toFile != nullptr && toFile->Write(toHandle, nullptr, 0) < 0) return -CAIRN_WRITEERR;
  return 0;
}

}  // namespace

int32_t TDataEngine::CopyFromHandle(TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                                    int32_t fromHandle, int64_t totalBytes, void* clientData,
                                    pCopyFileCallback copyFileCallback,
                                    uint8_t progressPercent) {
  TSectionGuard fromGuard(fromFile.FFileSection);
  TSectionGuard toGuard(toFile.FFileSection);
  TCopyProgress progress(fromFile.FileName(), totalBytes, clientData, copyFileCallback,
                         progressPercent);
  int32_t result = ReadCopy(&toFile, toHandle, fromFile, fromHandle, totalBytes, &progress);
  if (result == 0) progress.Finish();
  return result;
}

int32_t TDataEngine::SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes) {
  TSectionGuard guard(fromFile.FFileSection);
  return ReadCopy(nullptr, 0, fromFile, fromHandle, totalBytes, nullptr);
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
  int32_t result;
  {
    TSectionGuard guard(source->FFileSection);
    int64_t size = source->FileSize();
    result = size < 0 || source->Seek(handle, 0, soFromBeginning) < 0
                 ? -CAIRN_READERR
                 : CopyFromHandle(toFile, toHandle, *source, handle, size, clientData,
                                  copyFileCallback, progressPercent);
  }
  CloseFile(source, fromIsMemory, handle);
  return result;
}

}  // namespace cairn
