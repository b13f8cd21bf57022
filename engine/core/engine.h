// The engine object: the one TDataEngine of the process.
//
// It holds the configuration that every table, session and lock depends on
// (file extensions, lock file name, signature and its digest, cache limits,
// lock timing, and the size limits and lock layout that follow from
// large-file support), the registries of open files, the sessions, the
// locales, the text-index defaults, the custom-function table and the
// record-event callbacks, and forwards the error, cipher and compression
// entry points to the foundation, which keeps the process-wide state those
// need. Its parts are implemented apart: engine_sessions.cpp,
// engine_locales.cpp, engine_text_index.cpp, engine_functions.cpp, the
// registries (engine_file_registry.h) and the copies (engine_file_copy.cpp).
//
// Configuration fields are written only while the engine is not initialized
// and are read without locking afterwards. Everything reaches the engine
// through Engine().
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_file_base.h"
#include "engine/core/engine_file_registry.h"
#include "engine/core/engine_functions.h"
#include "engine/core/engine_locales.h"
#include "engine/core/engine_text_index.h"
#include "engine/core/lock_layout.h"
#include "engine/foundation/cipher.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/errors.h"
#include "engine/foundation/md5.h"
#include "platform/sync.h"

namespace cairn {

class TDataSession;
class TDataDirectory;
class TCursorContext;

// Record-event codes passed to Trigger and Error.
enum TTriggerType : uint8_t {
  ttBeforeInsert = 0,
  ttAfterInsert = 1,
  ttBeforeUpdate = 2,
  ttAfterUpdate = 3,
  ttBeforeDelete = 4,
  ttAfterDelete = 5
};
enum TErrorType : uint8_t { etInsert = 0, etUpdate = 1, etDelete = 3 };
enum TAbortAction : uint8_t { aaContinue = 0, aaAbort = 1, aaRetry = 2 };

// Callbacks: each receives its client data first; results are ignored unless
// stated.
using pTextIndexFilterCallback = bool (*)(void* ClientData, std::string_view TableName,
                                          std::string_view FieldName, std::string& TextToIndex);
using pTextIndexTokenFilterCallback = bool (*)(void* ClientData, std::string_view TableName,
                                               std::string_view FieldName,
                                               std::string_view TextIndexToken, bool& Include);
using pGetFunctionsCallback = bool (*)(void* ClientData, uint16_t& FunctionCount,
                                       std::vector<TFunctionDefinition>& Definitions,
                                       uint16_t MaxDefinitions);
// Evaluates custom function FunctionIndex (1-based); Result starts empty.
using pFunctionCallback = bool (*)(void* ClientData, uint16_t FunctionIndex,
                                   const std::vector<std::string>& Params, std::string& Result);
using pTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                                  TDataDirectory* DataDirectory, TCursorContext* DataCursor,
                                  int32_t RecordNumber, const uint8_t* RecordBuffer,
                                  const uint8_t* OldRecordBuffer);
using pErrorCallback = bool (*)(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                                TDataDirectory* DataDirectory, TCursorContext* DataCursor,
                                int32_t RecordNumber, const uint8_t* RecordBuffer,
                                const std::exception& E, uint8_t& Response);

template <class F>
struct TCallback {
  void* ClientData = nullptr;
  F Function = nullptr;
  explicit operator bool() const { return Function != nullptr; }
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // Life cycle.
  void Initialize(std::string_view lockFileName);
  void Reset();
  bool Initialized() const { return FInitialized; }

  // State and platform.
  bool FInitialized = false;
  bool FIsServer = false;

  // The size limits and the lock layout follow from FLargeFileSupport; they
  // are computed by Initialize and read from LockLayout().
  bool FLargeFileSupport = false;
  const TLockLayout& LockLayout() const { return FLockLayout; }
  std::string FLockFileName = "cairn.lck";

  // Signature: files are accepted whose FileSignature is FSignatureDigest or
  // the digest of the default "CAIRN_SIG".
  const std::string& Signature() const { return FSignature; }
  void SetSignature(std::string_view value);
  const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }
  static const TMD5Digest& DefaultSignatureDigest();
  bool IsValidSignature(const TMD5Digest& fileSignature) const;

  // File extensions.
  std::string FDataExtension = ".dat";
  std::string FIndexExtension = ".idx";
  std::string FBlobExtension = ".blb";
  std::string FDataBackupExtension = ".dbk";
  std::string FIndexBackupExtension = ".ibk";
  std::string FBlobBackupExtension = ".bbk";
  std::string FDataUpgradeExtension = ".dup";
  std::string FIndexUpgradeExtension = ".iup";
  std::string FBlobUpgradeExtension = ".bup";
  std::string FDataTempExtension = ".dat";
  std::string FIndexTempExtension = ".idx";
  std::string FBlobTempExtension = ".blb";
  bool FTempTablesInDataDirectory = false;

  // Cache limits.
  int32_t FMaxDataBufferSize = 32768;
  int32_t FMaxDataBufferCount = 8192;
  int32_t FMaxIndexBufferSize = 65536;
  int32_t FMaxIndexBufferCount = 8192;
  int32_t FMaxBlobBufferSize = 32768;
  int32_t FMaxBlobBufferCount = 8192;

  // Tuning.
  uint8_t FFilterIndexThreshhold = 1;
  uint16_t FReadLockWaitTime = 3;
  uint16_t FReadLockRetries = 32768;
  uint16_t FWriteLockWaitTime = 3;
  uint16_t FWriteLockRetries = 32768;
  uint16_t FTransLockWaitTime = 3;
  uint16_t FTransLockRetries = 32768;
  uint16_t FMaxReadLockCount = 100;

  // Versions of the table file format; the current one is 6.
  static constexpr uint8_t kCurrentVersion = 6;
  static bool ValidVersion(uint8_t versionByte);
  static std::string VersionToStr(uint8_t versionByte);

  // Locales (engine_locales.cpp). The list holds at least locale 0, "ANSI
  // Standard".
  bool IsValidLocale(int32_t localeId) const;
  bool IsValidLocaleConstant(std::string_view text) const;
  int32_t ConvertLocaleConstantToID(std::string_view text) const;
  std::string ConvertIDToLocaleConstant(int32_t id) const;
  const TLocaleCharMap& GetLocaleCharMap(int32_t localeId);
  // Every short name in list order, each with its identifier.
  std::vector<std::pair<std::string, int32_t>> GetLocaleNames() const;
  const std::vector<std::unique_ptr<TDataLocale>>& Locales() const { return FLocaleList; }

  void LockLocaleSettings() { FLocaleSection.Enter(); }
  void UnlockLocaleSettings() { FLocaleSection.Leave(); }
  static void GetDefaultLocaleSettings(int32_t localeId, TLocaleSettings& settings);
  void GetLocaleSettings(TLocaleSettings& settings);
  void SetLocaleSettings(const TLocaleSettings& settings);

  // Text indexing (engine_text_index.cpp).
  static std::vector<std::string> GetDefaultTextIndexStopWords();
  static TCharSet GetDefaultTextIndexSpaceChars();
  static TCharSet GetDefaultTextIndexIncludeChars();
  void GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TCharSet& spaceChars,
                                 TCharSet& includeChars) const;
  void BuildWordList(std::string_view tableName, std::string_view fieldName,
                     std::string_view text, TWordList& wordList, const TCharSet& spaceChars,
                     const TCharSet& includeChars, bool occurrences, bool partialWords);
  // The text to index: the callback's rewrite, or the input itself.
  std::string TextIndexFilter(std::string_view tableName, std::string_view fieldName,
                              std::string_view text);
  bool TextIndexTokenFilter(std::string_view tableName, std::string_view fieldName,
                            std::string_view token);

  // Custom functions (engine_functions.cpp), numbered from 1.
  uint16_t FunctionCount() const { return static_cast<uint16_t>(FFunctionDefinitions.size()); }
  const TFunctionDefinition* GetFunctionDefinitionByPos(uint16_t functionIndex) const;
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const;
  bool CustomFunction(uint16_t functionIndex, const std::vector<std::string>& params,
                      std::string& result);

  // Callback setters. The cipher and compression callbacks replace the
  // built-in algorithms of the foundation's entry points while they are set.
  void SetCryptoInitCallback(void* clientData, pCryptoInitCallback f);
  void SetEncryptBlockCallback(void* clientData, pEncryptBlockCallback f);
  void SetDecryptBlockCallback(void* clientData, pDecryptBlockCallback f);
  void SetCryptoResetCallback(void* clientData, pCryptoResetCallback f);
  void SetCompressCallback(void* clientData, pCompressCallback f);
  void SetDecompressCallback(void* clientData, pDecompressCallback f);
  void SetTextIndexFilterCallback(void* clientData, pTextIndexFilterCallback f);
  void SetTextIndexTokenFilterCallback(void* clientData, pTextIndexTokenFilterCallback f);
  void SetFunctionCallback(void* clientData, pFunctionCallback f);
  void SetGetFunctionsCallback(void* clientData, pGetFunctionsCallback f);
  void SetTriggerCallback(void* clientData, pTriggerCallback f);
  void SetErrorCallback(void* clientData, pErrorCallback f);

  // Record events; without a callback both do nothing.
  void Trigger(uint8_t triggerType, TDataSession* dataSession, TDataDirectory* dataDirectory,
               TCursorContext* dataCursor, int32_t recordNumber, const uint8_t* recordBuffer,
               const uint8_t* oldRecordBuffer);
  void Error(uint8_t errorType, TDataSession* dataSession, TDataDirectory* dataDirectory,
             TCursorContext* dataCursor, int32_t recordNumber, const uint8_t* recordBuffer,
             const std::exception& e, uint8_t& response);

  // Sessions (engine_sessions.cpp). The engine owns its sessions; the list is
  // guarded by FDataSessionSection, which is held while Reset frees them.
  // Starts a session and adds it to the list.
  TDataSession& StartDataSession(std::string_view name = {});
  // Removes a session from the list and frees it; unknown ones are ignored.
  void CloseDataSession(const TDataSession* session);
  // Frees every session, each closing its directories, tables and cursors.
  // Reset calls it first.
  void FreeAllSessions();
  size_t DataSessionCount();

  // Errors.
  [[noreturn]] void RaiseError(uint16_t code, const TErrorItems& items = {}) {
    cairn::RaiseError(code, items);
  }
  int32_t OSError(int systemError) { return cairn::OSError(systemError); }
  std::string GetErrorString(uint16_t code) const { return cairn::GetErrorString(code); }
  static std::string TranslateErrorConstant(uint16_t code) {
    return cairn::TranslateErrorConstant(code);
  }
  static uint16_t ConvertExceptionToCode(const std::exception& e) {
    return cairn::ConvertExceptionToCode(e);
  }

  // Files: the entry points to the registries of disk and in-memory
  // files (engine_file_registry.h) and the whole-file copies
  // (engine_file_copy.cpp). Every operation takes isMemory to choose the
  // registry; names are trimmed of blanks. Results are handle numbers or 0,
  // or negated error codes. Files carry no hidden attribute here: isHidden
  // changes nothing.
  int32_t OpenFile(std::string_view value, bool isMemory, std::shared_ptr<TBaseFile>& newFile,
                   bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive, bool isTemporary,
                   bool isHidden);
  int32_t CreateFile(std::string_view value, bool isMemory, std::shared_ptr<TBaseFile>& newFile,
                     bool isTemporary, bool isHidden);
  int32_t CloseFile(const std::shared_ptr<TBaseFile>& existingFile, bool isMemory,
                    int32_t fileHandle);
  int32_t RenameFile(std::string_view value, bool isMemory, std::string_view newName);
  int32_t DeleteFile(std::string_view value, bool isMemory);
  bool FileExists(std::string_view value, bool isMemory, bool isHidden);
  bool FindFile(std::string_view value, bool isMemory, size_t& indexPos);
  void GetFileNames(bool isMemory, std::string_view dirMask, bool includePath,
                    bool includeExtensions, std::vector<std::string>& list);
  std::string GetTempFileName(std::string_view tempDirectory, std::string_view extension,
                              bool isMemory, bool isHidden);
  int32_t CopyToFile(TBaseFile& fromFile, int32_t fromHandle, bool toIsMemory,
                     std::string_view toName, uint8_t compression, void* clientData,
                     pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  int32_t CopyFromFile(TBaseFile& toFile, int32_t toHandle, bool fromIsMemory,
                       std::string_view fromName, void* clientData,
                       pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  int32_t CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile,
                       int32_t toHandle, uint8_t compression, void* clientData,
                       pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  int32_t CopyFromHandle(TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile,
                         int32_t fromHandle, int64_t totalBytes, void* clientData,
                         pCopyFileCallback copyFileCallback, uint8_t progressPercent);
  int32_t SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes);
  // Frees every registered disk file and then every in-memory file (Reset).
  void FreeAllFiles();
  TFileRegistry& FileRegistry(bool isMemory) {
    return isMemory ? FMemoryFileList : FPhysicalFileList;
  }

 private:
  void BuildLocaleList();
  // Fills the function table from the get-functions callback (Initialize).
  void LoadFunctionDefinitions();
  // Runs a record-event callback with the session, when there is one, marked
  // as inside the engine (engine_sessions.cpp).
  static void CallOutOfSession(TDataSession* session, const std::function<void()>& call);

  TLockLayout FLockLayout{false};

  TFileRegistry FPhysicalFileList{false};
  TFileRegistry FMemoryFileList{true};

  // Sessions: owned, freed by CloseDataSession and FreeAllSessions.
  TCriticalSection FDataSessionSection;
  std::vector<TDataSession*> FDataSessionList;

  TCriticalSection FLocaleSection;
  std::vector<std::unique_ptr<TDataLocale>> FLocaleList;
  TLocaleSettings FLocaleSettings;

  std::string FSignature = "CAIRN_SIG";
  TMD5Digest FSignatureDigest;

  std::vector<TFunctionDefinition> FFunctionDefinitions;

  TCallback<pTextIndexFilterCallback> FTextIndexFilterCallback;
  TCallback<pTextIndexTokenFilterCallback> FTextIndexTokenFilterCallback;
  TCallback<pFunctionCallback> FFunctionCallback;
  TCallback<pGetFunctionsCallback> FGetFunctionsCallback;
  TCallback<pTriggerCallback> FTriggerCallback;
  TCallback<pErrorCallback> FErrorCallback;
};

// The engine of the process.
TDataEngine& Engine();

}  // namespace cairn
