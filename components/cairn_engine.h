// The engine instance and the engine component.
//
// TCairnEngineInstance is the one object of the process through which the
// components drive the engine (Engine(), engine/core/engine.h): it holds
// the engine's configuration until the engine starts, starts and stops it,
// keeps the list of session components, and turns the engine's callbacks
// (triggers, record errors, custom functions) into component events. It is
// made by the first TCairnEngine and freed with the last one; freeing it
// stops the engine and frees every session component still registered.
//
// TCairnEngine is a component that fronts the instance: any number may
// exist, and all of them read and write the same settings and events.
// Every setting but FilterRecordCounts requires an inactive engine ("Cannot
// perform this operation when the engine is active"); setting the value a
// setting has already (after its bound) does nothing, even while active.
//
// The process-wide components. RegisterComponentsUnit registers the unit
// "components" (toolkit/process_units.h); starting it makes DefaultEngine,
// an engine component with no owner, and DefaultSession, the session
// component "Default" with no owner, the first session and so the default
// one. Shutting it down frees DefaultEngine, which frees the instance and
// with it the sessions.
//
// Activation. Active := true raises OnStartup, hands the settings to the
// engine and starts it; Active := false deactivates every session component
// (the last registered first), resets the engine and raises OnShutdown.
// While an engine component is loading, setting Active records the value
// and makes the instance inactive; Loaded applies the recorded value.
//
// Threads: Active and the session list are guarded (FSection,
// FSessionSection); a session and what it opens are used by one thread.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/cairn_functions.h"
#include "engine/core/engine.h"
#include "platform/sync.h"
#include "toolkit/component.h"
#include "toolkit/db_types.h"
#include "toolkit/value.h"

namespace cairn {

class TCairnDatabase;
class TCairnEngine;
class TCairnRecord;
class TCairnSession;

enum TEngineType { etClient, etServer };

// A trigger point of a table change: the session and database it runs in,
// the table, and the record (in edit state before the change, read-only
// after it).
using TTriggerEvent = std::function<void(
    TCairnEngine& sender, TCairnSession& triggerSession, TCairnDatabase& triggerDatabase,
    const std::string& tableName, TCairnRecord& currentRecord)>;
// A table change failed; action (daFail at first) tells the engine to raise
// the error, drop the change silently or run it again.
using TErrorEvent =
    std::function<void(TCairnEngine& sender, TCairnSession& errorSession,
                       TCairnDatabase& errorDatabase, const std::string& tableName,
                       TCairnRecord& currentRecord, const std::exception& e, TDataAction& action)>;
// Evaluates a custom function: result starts Null, which (like an empty
// text) gives no value.
using TCustomFunctionEvent =
    std::function<void(TCairnEngine& sender, const std::string& functionName,
                       const std::vector<std::string>& params, TValue& result)>;

// Replacements of the engine's cipher, compression and full-text filters
// (engine/foundation/cipher.h, compression.h): the same contracts, with the
// engine component first. A crypto-init handler allocates its context with
// std::malloc; the engine frees it.
using TCryptoInitEvent = std::function<void(TCairnEngine& sender, const void* key,
                                            int32_t keyLength, void*& data, int32_t& dataBytes)>;
using TCryptoBlockEvent = std::function<void(TCairnEngine& sender, void* data, uint8_t* block)>;
using TCryptoResetEvent = std::function<void(TCairnEngine& sender, void* data)>;
using TCompressEvent = std::function<void(TCairnEngine& sender, const uint8_t* in, size_t inBytes,
                                          uint8_t level, std::vector<uint8_t>& out)>;
using TDecompressEvent = std::function<void(TCairnEngine& sender, const uint8_t* in, size_t inBytes,
                                            std::vector<uint8_t>& out)>;
using TTextIndexFilterEvent = std::function<void(TCairnEngine& sender, const std::string& tableName,
                                                 const std::string& fieldName, std::string& text)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TCairnEngine& sender, const std::string& tableName,
                       const std::string& fieldName, const std::string& token, bool& include)>;

struct TCairnEngineHooks {
  TCryptoInitEvent OnCryptoInit;
  TCryptoBlockEvent OnEncryptBlock;
  TCryptoBlockEvent OnDecryptBlock;
  TCryptoResetEvent OnCryptoReset;
  TCompressEvent OnCompress;
  TDecompressEvent OnDecompress;
  TTextIndexFilterEvent OnTextIndexFilter;
  TTextIndexTokenFilterEvent OnTextIndexTokenFilter;
};

// The handlers of the instance. Sender is the oldest engine component.
struct TCairnEngineEvents {
  TNotifyEvent OnStartup;
  TNotifyEvent OnShutdown;
  // By trigger point: before insert, after insert, before update, after
  // update, before delete, after delete (TTriggerType).
  std::array<TTriggerEvent, 6> Triggers;
  TErrorEvent OnInsertError;
  TErrorEvent OnUpdateError;
  TErrorEvent OnDeleteError;
  TCustomFunctionEvent OnCustomFunction;
};

// The settings handed to the engine when it starts.
struct TCairnEngineSettings {
  TEngineType EngineType = etClient;
  std::string EngineSignature = "CAIRN_SIG";
  bool LargeFileSupport = false;
  bool FilterRecordCounts = true;
  std::string LockFileName = "cairn.lck";
  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  uint8_t TableFilterIndexThreshhold = 1;
  uint16_t TableReadLockWaitTime = 3;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockRetryCount = 32768;
  uint16_t TableMaxReadLockCount = 100;
};

class TCairnEngineInstance {
 public:
  // The instance; null while no engine component exists.
  static TCairnEngineInstance* Current();
  // The same; raises "The engine instance does not exist" when none does
  // (the components unit is not started and no engine component was made).
  static TCairnEngineInstance& Get();

  TDataEngine& Handle() const { return FHandle; }
  bool Active();
  void SetActive(bool active);
  // Raises "Cannot perform this operation when the engine is active".
  void CheckInactive();

  TCairnEngineSettings& Settings() { return FSettings; }
  TCairnEngineEvents& Events() { return FEvents; }
  const TCairnEngineHooks& Hooks() const { return FHooks; }
  TCairnFunctions& Functions() { return FFunctions; }
  // The oldest engine component, the sender of the events.
  TCairnEngine& Sender() const { return *FEngines.front(); }

  // Session components, in registration order. The first one registered
  // is the default session.
  void AddSession(TCairnSession* session);
  void RemoveSession(TCairnSession* session);
  TCairnSession* DefaultSession();
  // An empty name gives the default session; otherwise the first session
  // of that name, ignoring case; null when none.
  TCairnSession* FindSession(std::string_view sessionName);
  // The same; raises "Session name '%s' is not valid" when there is none.
  TCairnSession& SessionByName(std::string_view sessionName);
  // The session component that holds this engine session; null when none.
  TCairnSession* SessionWithHandle(const TDataSession* handle);
  std::vector<std::string> GetSessionNames();
  // Finds the session, or makes one of that name (freed with the
  // instance, as every registered session), and activates it.
  TCairnSession& OpenSession(std::string_view sessionName);
  // Auto-session numbers: the lowest free one, and giving one back.
  int AllocateSessionNumber();
  void ReleaseSessionNumber(int number);

 private:
  friend class TCairnEngine;
  friend TCairnEngineInstance& EnlistEngine();

  TCairnEngineInstance();
  ~TCairnEngineInstance();
  TCairnEngineInstance(const TCairnEngineInstance&) = delete;
  TCairnEngineInstance& operator=(const TCairnEngineInstance&) = delete;

  void Activate();
  void Deactivate();
  void ApplySettings();
  void InstallCallbacks(bool install);
  // Installs the engine callback of each hook that is set, and removes the
  // others (cairn_engine_hooks.cpp).
  void InstallHooks(bool install);

  // The engine's callbacks (cairn_engine_events.cpp).
  static bool TriggerCallback(void* clientData, uint8_t triggerType, TDataSession* dataSession,
                              TDataDirectory* dataDirectory, TCursorContext* dataCursor,
                              int32_t recordNumber, const uint8_t* recordBuffer,
                              const uint8_t* oldRecordBuffer);
  static bool ErrorCallback(void* clientData, uint8_t errorType, TDataSession* dataSession,
                            TDataDirectory* dataDirectory, TCursorContext* dataCursor,
                            int32_t recordNumber, const uint8_t* recordBuffer,
                            const std::exception& e, uint8_t& response);
  static bool GetFunctionsCallback(void* clientData, uint16_t& functionCount,
                                   std::vector<TFunctionDefinition>& definitions,
                                   uint16_t maxDefinitions);
  static bool FunctionCallback(void* clientData, uint16_t functionIndex,
                               const std::vector<std::string>& params, std::string& result);

  TDataEngine& FHandle;
  TCriticalSection FSection;
  bool FActive = false;
  TCairnEngineSettings FSettings;
  TCairnEngineEvents FEvents;
  TCairnEngineHooks FHooks;
  TCairnFunctions FFunctions;
  std::vector<TCairnEngine*> FEngines;
  TCriticalSection FSessionSection;
  std::vector<TCairnSession*> FSessions;
  std::vector<bool> FSessionNumbers;
};

class TCairnEngine : public TComponent {
 public:
  explicit TCairnEngine(TComponent* owner);
  ~TCairnEngine() override;

  TCairnEngineInstance& Instance() const { return FInstance; }
  bool Active() const { return FInstance.Active(); }
  void SetActive(bool active);

  TCairnEngineEvents& Events() const { return FInstance.Events(); }
  TCairnFunctions& Functions() const { return FInstance.Functions(); }

  // Setting one of these installs it in the engine; an empty function
  // brings back the engine's own. Both require an inactive engine.
  void SetOnCryptoInit(TCryptoInitEvent h) { ChangeHook(&TCairnEngineHooks::OnCryptoInit, h); }
  void SetOnEncryptBlock(TCryptoBlockEvent h) { ChangeHook(&TCairnEngineHooks::OnEncryptBlock, h); }
  void SetOnDecryptBlock(TCryptoBlockEvent h) { ChangeHook(&TCairnEngineHooks::OnDecryptBlock, h); }
  void SetOnCryptoReset(TCryptoResetEvent h) { ChangeHook(&TCairnEngineHooks::OnCryptoReset, h); }
  void SetOnCompress(TCompressEvent h) { ChangeHook(&TCairnEngineHooks::OnCompress, h); }
  void SetOnDecompress(TDecompressEvent h) { ChangeHook(&TCairnEngineHooks::OnDecompress, h); }
  void SetOnTextIndexFilter(TTextIndexFilterEvent h) {
    ChangeHook(&TCairnEngineHooks::OnTextIndexFilter, h);
  }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent h) {
    ChangeHook(&TCairnEngineHooks::OnTextIndexTokenFilter, h);
  }

  // Settings, with the bounds their setters apply.
  TEngineType EngineType() const { return S().EngineType; }
  void SetEngineType(TEngineType value) { Change(&TCairnEngineSettings::EngineType, value); }
  const std::string& EngineSignature() const { return S().EngineSignature; }
  void SetEngineSignature(const std::string& value) {
    Change(&TCairnEngineSettings::EngineSignature, value);
  }
  bool LargeFileSupport() const { return S().LargeFileSupport; }
  void SetLargeFileSupport(bool value) { Change(&TCairnEngineSettings::LargeFileSupport, value); }
  // Read by the datasets' record counts; may change while active.
  bool FilterRecordCounts() const { return S().FilterRecordCounts; }
  void SetFilterRecordCounts(bool value) { S().FilterRecordCounts = value; }
  const std::string& LockFileName() const { return S().LockFileName; }
  void SetLockFileName(const std::string& value) {
    Change(&TCairnEngineSettings::LockFileName, value);
  }
  // At least 8192, 16, 32768, 8, 8192 and 32.
  int32_t MaxTableDataBufferSize() const { return S().MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(int32_t value);
  int32_t MaxTableDataBufferCount() const { return S().MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(int32_t value);
  int32_t MaxTableIndexBufferSize() const { return S().MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(int32_t value);
  int32_t MaxTableIndexBufferCount() const { return S().MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(int32_t value);
  int32_t MaxTableBlobBufferSize() const { return S().MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(int32_t value);
  int32_t MaxTableBlobBufferCount() const { return S().MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(int32_t value);
  // Extensions: a value that does not begin with "." gets one in front.
  const std::string& TableDataExtension() const { return S().TableDataExtension; }
  void SetTableDataExtension(const std::string& value);
  const std::string& TableIndexExtension() const { return S().TableIndexExtension; }
  void SetTableIndexExtension(const std::string& value);
  const std::string& TableBlobExtension() const { return S().TableBlobExtension; }
  void SetTableBlobExtension(const std::string& value);
  const std::string& TableDataBackupExtension() const { return S().TableDataBackupExtension; }
  void SetTableDataBackupExtension(const std::string& value);
  const std::string& TableIndexBackupExtension() const { return S().TableIndexBackupExtension; }
  void SetTableIndexBackupExtension(const std::string& value);
  const std::string& TableBlobBackupExtension() const { return S().TableBlobBackupExtension; }
  void SetTableBlobBackupExtension(const std::string& value);
  const std::string& TableDataUpgradeExtension() const { return S().TableDataUpgradeExtension; }
  void SetTableDataUpgradeExtension(const std::string& value);
  const std::string& TableIndexUpgradeExtension() const { return S().TableIndexUpgradeExtension; }
  void SetTableIndexUpgradeExtension(const std::string& value);
  const std::string& TableBlobUpgradeExtension() const { return S().TableBlobUpgradeExtension; }
  void SetTableBlobUpgradeExtension(const std::string& value);
  const std::string& TableDataTempExtension() const { return S().TableDataTempExtension; }
  void SetTableDataTempExtension(const std::string& value);
  const std::string& TableIndexTempExtension() const { return S().TableIndexTempExtension; }
  void SetTableIndexTempExtension(const std::string& value);
  const std::string& TableBlobTempExtension() const { return S().TableBlobTempExtension; }
  void SetTableBlobTempExtension(const std::string& value);
  bool CreateTempTablesInDatabase() const { return S().CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value) {
    Change(&TCairnEngineSettings::CreateTempTablesInDatabase, value);
  }
  // A value above 100 is ignored.
  uint8_t TableFilterIndexThreshhold() const { return S().TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(uint8_t value);
  uint16_t TableReadLockWaitTime() const { return S().TableReadLockWaitTime; }
  void SetTableReadLockWaitTime(uint16_t value) {
    Change(&TCairnEngineSettings::TableReadLockWaitTime, value);
  }
  uint16_t TableWriteLockWaitTime() const { return S().TableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(uint16_t value) {
    Change(&TCairnEngineSettings::TableWriteLockWaitTime, value);
  }
  uint16_t TableTransLockWaitTime() const { return S().TableTransLockWaitTime; }
  void SetTableTransLockWaitTime(uint16_t value) {
    Change(&TCairnEngineSettings::TableTransLockWaitTime, value);
  }
  uint16_t TableReadLockRetryCount() const { return S().TableReadLockRetryCount; }
  void SetTableReadLockRetryCount(uint16_t value) {
    Change(&TCairnEngineSettings::TableReadLockRetryCount, value);
  }
  uint16_t TableWriteLockRetryCount() const { return S().TableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(uint16_t value) {
    Change(&TCairnEngineSettings::TableWriteLockRetryCount, value);
  }
  uint16_t TableTransLockRetryCount() const { return S().TableTransLockRetryCount; }
  void SetTableTransLockRetryCount(uint16_t value) {
    Change(&TCairnEngineSettings::TableTransLockRetryCount, value);
  }
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const { return S().TableMaxReadLockCount; }
  void SetTableMaxReadLockCount(uint16_t value);

  // Sessions, forwarded to the instance.
  TCairnSession* FindSession(std::string_view sessionName) const {
    return FInstance.FindSession(sessionName);
  }
  std::vector<std::string> GetSessionNames() const { return FInstance.GetSessionNames(); }
  TCairnSession& OpenSession(std::string_view sessionName) const {
    return FInstance.OpenSession(sessionName);
  }

  // The engine's locales.
  bool IsValidLocale(int32_t localeId) const { return FInstance.Handle().IsValidLocale(localeId); }
  bool IsValidLocaleConstant(std::string_view text) const {
    return FInstance.Handle().IsValidLocaleConstant(text);
  }
  int32_t ConvertLocaleConstantToID(std::string_view text) const {
    return FInstance.Handle().ConvertLocaleConstantToID(text);
  }
  std::string ConvertIDToLocaleConstant(int32_t id) const {
    return FInstance.Handle().ConvertIDToLocaleConstant(id);
  }
  std::vector<std::string> GetLocaleNames() const;

  // The full-text index's defaults and its word splitter.
  void GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TCharSet& spaceChars,
                                 TCharSet& includeChars) const {
    FInstance.Handle().GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  }
  TWordList BuildWordList(std::string_view tableName, std::string_view fieldName,
                          std::string_view text, const TCharSet& spaceChars,
                          const TCharSet& includeChars, bool occurrences, bool partialWords) const {
    TWordList words;
    FInstance.Handle().BuildWordList(tableName, fieldName, text, words, spaceChars, includeChars,
                                     occurrences, partialWords);
    return words;
  }

 protected:
  void Loaded() override;

 private:
  TCairnEngineSettings& S() const { return FInstance.Settings(); }
  template <class T>
  void Change(T TCairnEngineSettings::*member, const T& value) {
    if (S().*member == value) return;
    FInstance.CheckInactive();
    S().*member = value;
  }
  void ChangeExtension(std::string TCairnEngineSettings::*member, const std::string& value);
  template <class T>
  void ChangeHook(T TCairnEngineHooks::*member, const T& handler) {
    FInstance.CheckInactive();
    FInstance.FHooks.*member = handler;
    FInstance.InstallHooks(true);
  }

  TCairnEngineInstance& FInstance;
  bool FStreamedActive = false;
};

// Registers the unit "components"; a program calls it before it starts its
// process units.
void RegisterComponentsUnit();

// The unit's engine and session; null while the unit is not started.
TCairnEngine* DefaultEngine();
TCairnSession* DefaultSession();

}  // namespace cairn
