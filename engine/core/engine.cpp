#include "engine/core/engine.h"

namespace cairn {

TDataEngine::TDataEngine() {
  FSignatureDigest = MD5Digest(FSignature);
  GetDefaultLocaleSettings(0, FLocaleSettings);
  BuildLocaleList();
}

TDataEngine::~TDataEngine() { Reset(); }

void TDataEngine::Initialize(std::string_view lockFileName) {
  BuildLocaleList();
  FLockFileName = lockFileName;
  FLockLayout = TLockLayout(FLargeFileSupport);
  LoadFunctionDefinitions();
  FInitialized = true;
}

void TDataEngine::Reset() {
  // Sessions first: they close their directories, tables and files.
  FreeAllSessions();
  FFunctionDefinitions.clear();
  FreeAllFiles();
  FLocaleList.clear();
  FInitialized = false;
}

void TDataEngine::SetSignature(std::string_view value) {
  FSignature = value;
  FSignatureDigest = MD5Digest(FSignature);
}

const TMD5Digest& TDataEngine::DefaultSignatureDigest() {
  static const TMD5Digest digest = MD5Digest("CAIRN_SIG");
  return digest;
}

bool TDataEngine::IsValidSignature(const TMD5Digest& fileSignature) const {
  return fileSignature == FSignatureDigest || fileSignature == DefaultSignatureDigest();
}

bool TDataEngine::ValidVersion(uint8_t versionByte) { return versionByte <= 6; }

std::string TDataEngine::VersionToStr(uint8_t versionByte) {
  static const char* const kNames[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return ValidVersion(versionByte) ? kNames[versionByte] : "";
}

// Files -------------------------------------------------------------------

bool TDataEngine::FindFile(std::string_view value, bool isMemory, size_t& indexPos) {
  return FileRegistry(isMemory).Find(value, indexPos);
}

int32_t TDataEngine::OpenFile(std::string_view value, bool isMemory,
                              std::shared_ptr<TBaseFile>& newFile, bool& isMarkedReadOnly,
                              bool& isReadOnly, bool isExclusive, bool isTemporary, bool isHidden) {
  return FileRegistry(isMemory).Open(value, newFile, isMarkedReadOnly, isReadOnly, isExclusive,
                                     isTemporary, isHidden);
}

int32_t TDataEngine::CreateFile(std::string_view value, bool isMemory,
                                std::shared_ptr<TBaseFile>& newFile, bool isTemporary,
                                bool isHidden) {
  return FileRegistry(isMemory).Create(value, newFile, isTemporary, isHidden);
}

int32_t TDataEngine::CloseFile(const std::shared_ptr<TBaseFile>& existingFile, bool isMemory,
                               int32_t fileHandle) {
  return FileRegistry(isMemory).Close(existingFile, fileHandle);
}

int32_t TDataEngine::RenameFile(std::string_view value, bool isMemory, std::string_view newName) {
  return FileRegistry(isMemory).Rename(value, newName);
}

int32_t TDataEngine::DeleteFile(std::string_view value, bool isMemory) {
  return FileRegistry(isMemory).Delete(value);
}

bool TDataEngine::FileExists(std::string_view value, bool isMemory, bool /*isHidden*/) {
  return FileRegistry(isMemory).Exists(value);
}

void TDataEngine::GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                               bool includeExtensions, std::vector<std::string>& list) {
  FileRegistry(isMemory).FileNames(dirMask, includePath, includeExtensions, list);
}

std::string TDataEngine::GetTempFileName(std::string_view tempDirectory, std::string_view extension,
                                         bool isMemory, bool /*isHidden*/) {
  return FileRegistry(isMemory).TempFileName(tempDirectory, extension);
}

void TDataEngine::FreeAllFiles() {
  FPhysicalFileList.FreeAll();
  FMemoryFileList.FreeAll();
}

// Callback setters ------------------------------------------------------

void TDataEngine::SetTriggerCallback(void* clientData, pTriggerCallback f) {
  FTriggerCallback = {clientData, f};
}
void TDataEngine::SetErrorCallback(void* clientData, pErrorCallback f) {
  FErrorCallback = {clientData, f};
}

void TDataEngine::SetCryptoInitCallback(void* clientData, pCryptoInitCallback f) {
  cairn::SetCryptoInitCallback(clientData, f);
}
void TDataEngine::SetEncryptBlockCallback(void* clientData, pEncryptBlockCallback f) {
  cairn::SetEncryptBlockCallback(clientData, f);
}
void TDataEngine::SetDecryptBlockCallback(void* clientData, pDecryptBlockCallback f) {
  cairn::SetDecryptBlockCallback(clientData, f);
}
void TDataEngine::SetCryptoResetCallback(void* clientData, pCryptoResetCallback f) {
  cairn::SetCryptoResetCallback(clientData, f);
}
void TDataEngine::SetCompressCallback(void* clientData, pCompressCallback f) {
  cairn::SetCompressCallback(clientData, f);
}
void TDataEngine::SetDecompressCallback(void* clientData, pDecompressCallback f) {
  cairn::SetDecompressCallback(clientData, f);
}

// Record events ---------------------------------------------------------

void TDataEngine::Trigger(uint8_t triggerType, TDataSession* dataSession,
                          TDataDirectory* dataDirectory, TCursorContext* dataCursor,
                          int32_t recordNumber, const uint8_t* recordBuffer,
                          const uint8_t* oldRecordBuffer) {
  if (!FTriggerCallback) return;
  CallOutOfSession(dataSession, [&] {
    FTriggerCallback.Function(FTriggerCallback.ClientData, triggerType, dataSession,
                              dataDirectory, dataCursor, recordNumber, recordBuffer,
                              oldRecordBuffer);
  });
}

void TDataEngine::Error(uint8_t errorType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                        TCursorContext* dataCursor, int32_t recordNumber,
                        const uint8_t* recordBuffer, const std::exception& e, uint8_t& response) {
  if (!FErrorCallback) return;
  CallOutOfSession(dataSession, [&] {
    FErrorCallback.Function(FErrorCallback.ClientData, errorType, dataSession, dataDirectory,
                            dataCursor, recordNumber, recordBuffer, e, response);
  });
}

TDataEngine& Engine() {
  static TDataEngine engine;
  return engine;
}

}  // namespace cairn
