// A session: one independent user of the engine.
//
// A session owns the database directories it has opened (and through them
// the open tables, cursors and statements), the passwords its user has given
// for encrypted tables, the settings that decide how its tables flush, detect
// changes and retry locks, and the callbacks through which the engine talks
// back to its user. The engine creates and frees sessions
// (TDataEngine::StartDataSession / CloseDataSession).
//
// A session, with everything it owns, is used by one thread at a time; it
// takes no lock of its own. Sessions on different threads share only the
// engine, the file registries and, across processes, the byte-range locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/foundation/md5.h"
#include "engine/foundation/password.h"

namespace cairn {

class TDataDirectory;

// When a record being edited is locked: when it is read for the edit
// (pessimistic) or only while the change is written (optimistic).
enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Why restructuring or an index build is about to lose data.
enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4
};

// Callbacks used across the engine. Each receives the client data given when
// it was set first; the result is ignored unless stated.
//
// Asks the user for a password and adds it with AddPassword; true = try
// again, false = give up.
using pPasswordCallback = bool (*)(void* ClientData);
// Progress of a long operation on one table.
using pProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone);
// Progress of one named step of a multi-step operation.
using pSteppedProgressCallback = bool (*)(void* ClientData, std::string_view Step,
                                          uint16_t PercentDone);
// Progress with the option to stop: Abort true stops the operation.
using pAbortProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone, bool& Abort);
// One line of an operation's log.
using pLogCallback = bool (*)(void* ClientData, std::string_view LogMessage);
// Restructuring is about to lose data: Continue false stops it, StopAsking
// true suppresses further questions.
using pDataLostCallback = bool (*)(void* ClientData, uint8_t Cause, std::string_view ContextInfo,
                                   bool& Continue, bool& StopAsking);
// Progress of a server procedure.
using pProcedureProgressCallback = bool (*)(void* ClientData, std::string_view Status,
                                            uint16_t PercentDone, bool& Abort);

class TDataSession {
 public:
  TDataSession(TDataEngine& engine, std::string_view name);
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& DataEngine() const { return FDataEngine; }

  // Settings; they take effect at the next operation.
  std::string FName;
  uint16_t FProgress = 20;              // number of progress steps
  bool FForceBufferFlush = false;       // flush every write through to the disk
  bool FStrictChangeDetection = false;  // check for changes at every operation
  uint8_t FLockRetries = 15;            // record, table and semaphore lock retries
  uint16_t FLockWait = 100;             // milliseconds between those retries
  TLockProtocol FLockProtocol = lpPessimistic;
  int32_t FSessionLastAutoInc = 0;  // last auto-increment value given in this session

  // Where this session's temporary tables go: the set value, or the current
  // directory when none is set. Setting trims blanks and adds a trailing "/";
  // an empty value clears it. The default is the private temporary directory.
  std::string PrivateDirectory() const;
  void SetPrivateDirectory(std::string_view value);

  // 100 / FProgress, or 100 when FProgress is 0.
  uint16_t ProgressPercent() const;

  // Directories. OpenDataDirectory gives this session's object for the path
  // (blanks trimmed, trailing "/" added; no path means the current directory,
  // or, for the name "Memory", the in-memory database), creating it on first
  // use, and counts one more use. With compareNames the name must match too.
  // Paths compare exactly. CloseDataDirectory counts one use less and frees the directory at 0;
  // unknown directories are ignored.
  TDataDirectory& OpenDataDirectory(std::string_view name, std::string_view path,
                                    bool keepSharedTablesOpen, bool compareNames);
  void CloseDataDirectory(const TDataDirectory* directory);
  bool HasOpenDirectories() const { return !FDataDirectoryList.empty(); }
  const std::vector<std::unique_ptr<TDataDirectory>>& DataDirectories() const {
    return FDataDirectoryList;
  }

  // Passwords, compared byte for byte. A removed password stays alive on the
  // stack, because open tables share its cipher context, and comes back as
  // the same object when it is added again.
  void AddPassword(std::string_view value);
  void DeletePassword(std::string_view value);
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view value) const;
  TDataPassword* GetDataPassword(std::string_view value) const;
  // The first password, in the order added, that accepts a stored digest.
  TDataPassword* FindPasswordForDigest(const TMD5Digest& storedDigest) const;
  const std::vector<std::unique_ptr<TDataPassword>>& Passwords() const { return FPasswordList; }

  // The password callback. AskForPassword calls it; false without one.
  void SetPasswordCallback(void* clientData, pPasswordCallback callback);
  bool AskForPassword();
  // Copy the password callback aside and back; restoring clears the copy.
  void SavePasswordCallbackData();
  void RestorePasswordCallbackData();

  // The engine is calling out of this session into user code (trigger,
  // error callback, server procedure). Entering saves the password callback,
  // so that code inside may install its own password handling; leaving
  // restores it. Nested calls keep the outermost mark: EnterInsideEngine
  // returns whether the mark was already set, and LeaveInsideEngine clears
  // and restores only when it was not.
  bool InsideEngine() const { return FInsideEngine; }
  bool EnterInsideEngine();
  void LeaveInsideEngine(bool wasInside);

  void SetProcedureProgressCallback(void* clientData, pProcedureProgressCallback callback);
  void DoProcedureProgress(std::string_view status, uint16_t percentDone, bool& abort);

  // Replaces the client data of every callback set on the session and its
  // directories (while inside the engine, the saved password callback's
  // instead of the current one's).
  void CheckCallbacks(void* newClientData);

 private:
  TDataEngine& FDataEngine;
  std::string FPrivateDirectory;
  std::vector<std::unique_ptr<TDataDirectory>> FDataDirectoryList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  bool FInsideEngine = false;
  TCallback<pPasswordCallback> FPasswordCallback;
  TCallback<pPasswordCallback> FSavedPasswordCallback;
  TCallback<pProcedureProgressCallback> FProcedureProgressCallback;
};

// Marks a session as inside the engine for the guard's lifetime.
class TInsideEngineGuard {
 public:
  explicit TInsideEngineGuard(TDataSession& session)
      : FSession(session), FWasInside(session.EnterInsideEngine()) {}
  ~TInsideEngineGuard() { FSession.LeaveInsideEngine(FWasInside); }
  TInsideEngineGuard(const TInsideEngineGuard&) = delete;
  TInsideEngineGuard& operator=(const TInsideEngineGuard&) = delete;

 private:
  TDataSession& FSession;
  bool FWasInside;
};

}  // namespace cairn
