#include "engine/core/engine_file.h"

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "platform/text.h"

namespace cairn {

TEngineFile::TEngineFile(TDataEngine& engine) : FDataEngine(engine) {}
TEngineFile::TEngineFile() : FDataEngine(Engine()) {}

TEngineFile::~TEngineFile() { CloseFile(); }

void TEngineFile::Check(int32_t result) const {
  if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), ProperFileName());
}

void TEngineFile::Attach(std::shared_ptr<TBaseFile> file, int32_t handle) {
  FBaseFile = std::move(file);
  FHandle = handle;
  FIsOpen = true;
}

void TEngineFile::OpenFile() {
  // A reopen gives back the handle held, which would otherwise keep the
  // file in use for good.
  if (FHandle != 0) CloseFile();
  if (!Exists()) RaiseTableError(CAIRN_OSENOENT, ProperFileName());
  std::shared_ptr<TBaseFile> file;
  int32_t handle = FDataEngine.OpenFile(FFileName, FInMemory, file, FMarkedReadOnly, FReadOnly,
                                        FExclusive, FTemporary, FHidden);
  Check(handle);
  Attach(std::move(file), handle);
}

void TEngineFile::CloseFile() {
  if (FHandle != 0) FDataEngine.CloseFile(FBaseFile, FInMemory, FHandle);
  FBaseFile.reset();
  FHandle = 0;
  FIsOpen = false;
}

void TEngineFile::CreateFile() {
  std::shared_ptr<TBaseFile> file;
  int32_t handle = FDataEngine.CreateFile(FFileName, FInMemory, file, FTemporary, FHidden);
  Check(handle);
  FReadOnly = false;
  FMarkedReadOnly = false;
  Attach(std::move(file), handle);
}

void TEngineFile::DeleteFile() { Check(FDataEngine.DeleteFile(FFileName, FInMemory)); }

void TEngineFile::RenameFile(const std::string& newName) {
  Check(FDataEngine.RenameFile(FFileName, FInMemory, newName));
  FFileName = newName;
}

void TEngineFile::CopyToFile(const std::string& newName, uint8_t compression, void* clientData,
                             pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  if (!FIsOpen) RaiseTableError(CAIRN_READERR, ProperFileName());
  Check(FDataEngine.CopyToFile(*FBaseFile, FHandle, FInMemory, newName, compression, clientData,
                               copyFileCallback, progressPercent));
}

void TEngineFile::CopyFromFile(const std::string& fromName, void* clientData,
                               pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  if (!FIsOpen) RaiseTableError(CAIRN_WRITEERR, ProperFileName());
  Check(FDataEngine.CopyFromFile(*FBaseFile, FHandle, FInMemory, fromName, clientData,
                                 copyFileCallback, progressPercent));
}

void TEngineFile::CopyTo(TEngineFile& target, uint8_t compression, void* clientData,
                         pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  if (!FIsOpen) RaiseTableError(CAIRN_READERR, ProperFileName());
  if (!target.FIsOpen) RaiseTableError(CAIRN_WRITEERR, target.ProperFileName());
  Check(FDataEngine.CopyToHandle(*FBaseFile, FHandle, *target.FBaseFile, target.FHandle,
                                 compression, clientData, copyFileCallback, progressPercent));
}

void TEngineFile::CopyFrom(TEngineFile& source, int64_t totalBytes, void* clientData,
                           pCopyFileCallback copyFileCallback, uint8_t progressPercent) {
  if (!FIsOpen) RaiseTableError(CAIRN_WRITEERR, ProperFileName());
  if (!source.FIsOpen) RaiseTableError(CAIRN_READERR, source.ProperFileName());
  Check(FDataEngine.CopyFromHandle(*FBaseFile, FHandle, *source.FBaseFile, source.FHandle,
                                   totalBytes, clientData, copyFileCallback, progressPercent));
}

void TEngineFile::SkipFrom(TEngineFile& source, int64_t totalBytes) {
  if (!source.FIsOpen) RaiseTableError(CAIRN_READERR, source.ProperFileName());
  int32_t result = FDataEngine.SkipFromHandle(*source.FBaseFile, source.FHandle, totalBytes);
  if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), source.ProperFileName());
}

int32_t TEngineFile::Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
  if (!FIsOpen) RaiseTableError(CAIRN_READERR, ProperFileName());
  int32_t done = FBaseFile->Read(FHandle, buffer, numBytes);
  if (done < 0 || (done < numBytes && !ignoreLessBytes))
    RaiseTableError(CAIRN_READERR, ProperFileName());
  return done;
}

std::string TEngineFile::ReadString(bool ignoreLessBytes) {
  uint8_t length = 0;
  if (Read(&length, 1, ignoreLessBytes) < 1) return {};
  std::string value(length, '\0');
  value.resize(static_cast<size_t>(Read(value.data(), length, ignoreLessBytes)));
  return value;
}

void TEngineFile::Write(const void* buffer, int32_t numBytes) {
  if (!FIsOpen) RaiseTableError(CAIRN_WRITEERR, ProperFileName());
  if (FBaseFile->Write(FHandle, buffer, numBytes) != numBytes)
    RaiseTableError(CAIRN_WRITEERR, ProperFileName());
}

void TEngineFile::WriteString(std::string_view value) {
  size_t length = Utf8PrefixLength(value, 255);
  std::string bytes(1, static_cast<char>(length));
  bytes.append(value.substr(0, length));
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TEngineFile::Flush() {
  if (FIsOpen && !FBaseFile->Flush(FHandle)) RaiseTableError(CAIRN_WRITEERR, ProperFileName());
}

int64_t TEngineFile::Seek(int64_t position, int from) {
  if (!FIsOpen) RaiseTableError(CAIRN_READERR, ProperFileName());
  int64_t result = FBaseFile->Seek(FHandle, position, from);
  if (result < 0) RaiseTableError(CAIRN_READERR, ProperFileName());
  return result;
}

int64_t TEngineFile::GetPos() { return Seek(0, soFromCurrent); }

int64_t TEngineFile::GetSize() {
  if (!FIsOpen) RaiseTableError(CAIRN_READERR, ProperFileName());
  TSectionGuard guard(FBaseFile->FFileSection);
  int64_t position = GetPos();
  int64_t size = Seek(0, soFromEnd);
  Seek(position);
  return size;
}

int32_t TEngineFile::ReadAt(int64_t position, void* buffer, int32_t numBytes,
                            bool ignoreLessBytes) {
  if (!FIsOpen) RaiseTableError(CAIRN_READERR, ProperFileName());
  TSectionGuard guard(FBaseFile->FFileSection);
  Seek(position);
  return Read(buffer, numBytes, ignoreLessBytes);
}

void TEngineFile::WriteAt(int64_t position, const void* buffer, int32_t numBytes) {
  if (!FIsOpen) RaiseTableError(CAIRN_WRITEERR, ProperFileName());
  TSectionGuard guard(FBaseFile->FFileSection);
  Seek(position);
  Write(buffer, numBytes);
}

bool TEngineFile::LockRegion(int64_t offset, int64_t lockLength, bool lockIt) {
  if (!FIsOpen) return false;
  if (!lockIt) return FBaseFile->Unlock(offset, lockLength);
  const int32_t result = FBaseFile->Lock(offset, lockLength);
  Check(result);
  return result > 0;
}

bool TEngineFile::LockRegionOver(int64_t offset, int64_t lockLength,
                                 const std::function<bool(int64_t, int64_t)>& own) {
  if (!FIsOpen) return false;
  const int32_t result = FBaseFile->LockOver(offset, lockLength, own);
  Check(result);
  return result > 0;
}

bool TEngineFile::HoldAlone(bool alone) { return FIsOpen && FBaseFile->HoldAlone(alone); }

bool TEngineFile::Exists() { return FDataEngine.FileExists(FFileName, FInMemory, FHidden); }

void TEngineFile::LockFile() {
  if (FBaseFile) FBaseFile->FFileSection.Enter();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile) FBaseFile->FFileSection.Leave();
}

}  // namespace cairn
