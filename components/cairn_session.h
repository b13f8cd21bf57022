// The session component: one engine session (TDataSession) with its
// settings, the database components attached to it, and the table
// passwords of its user.
//
// Activation (Open, Active := true, OpenDatabase, reading Handle, or the
// first open of a dataset that names the session) makes the engine active,
// raises OnStartup (where a handler may still change any setting), starts
// the engine session and names it "<SessionName>_<number>" (a named session
// has the number -1, so the session "isZarn" runs as "isZarn_-1"), then
// hands it the settings and the password callback. Every session activates
// the default session too. A failure leaves the session inactive with no
// engine session behind. Deactivation frees the temporary databases, closes
// the others, closes the engine session and raises OnShutdown.
//
// Settings. PrivateDir (the per-user private temporary directory by
// default, never the shared one), ProgressSteps (a value above 100 is
// ignored), ForceBufferFlush, LockRetryCount, LockWaitTime, LockProtocol and
// StrictChangeDetection may change at any time and reach an active engine
// session at once. SessionName requires an inactive session ("Cannot
// perform this operation on an active session") and a name no other
// session has ("Session name '%s' already exists").
//
// Passwords. When the engine opens an encrypted table whose password the
// session does not hold, it calls GetPassword: OnPassword when assigned
// (Continue starts false; the handler adds a password and answers true to
// have the engine try again), else, unless the engine is a server, the
// installed password dialog (toolkit/db_session.h), else nothing. The
// engine asks again after every true answer; the first false one ends the
// open with engine error 10498. Passwords stay for the session's lifetime
// and are never logged.
//
// Auto-named sessions. With AutoSessionName the session takes the lowest
// free number of the instance and the name "<component name>_<number + 1>",
// gives it to the datasets and databases of its owner, adopts those the
// owner gets later, and follows renames of the component. It must be the
// only session component of its owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/session.h"
#include "toolkit/component.h"
#include "toolkit/db_session.h"

namespace cairn {

class TCairnDatabase;
class TCairnDBDataSet;

using TPasswordEvent = std::function<void(TComponent& sender, bool& Continue)>;

class TCairnSession : public TComponent, public IDBSession {
 public:
  explicit TCairnSession(TComponent* owner);
  ~TCairnSession() override;

  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session; reading it activates the session.
  TDataSession& Handle();
  // The engine session of an active session, without activating it.
  TDataSession* HandleIfActive() const { return FHandle; }
  // Makes this session a wrapper of an engine session it does not own
  // (the engine's callbacks): it is active and never closes the handle.
  void AdoptHandle(TDataSession& handle);

  // The first session registered with the instance.
  bool IsDefault() const { return FDefault; }

  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  int SessionNumber() const { return FSessionNumber; }
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);

  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& value);
  uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(uint16_t value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value);

  // Databases. OpenDatabase activates the session, finds the database of
  // that name or makes a temporary one (whose directory is the name, when
  // the name is a path), connects it and counts one use; CloseDatabase
  // counts one use less and at 0, unless the database keeps its
  // connection, closes it (a temporary one is freed).
  TCairnDatabase& OpenDatabase(const std::string& databaseName);
  void CloseDatabase(TCairnDatabase* database);
  // Ignoring case; null when none.
  TCairnDatabase* FindDatabase(std::string_view databaseName) const;
  // The sorted names of the databases that are not temporary.
  std::vector<std::string> GetDatabaseNames() const;
  // The table names of a database's directory.
  std::vector<std::string> GetTableNames(const std::string& databaseName);
  // Frees the temporary databases nobody uses.
  void DropConnections();
  const std::vector<TCairnDatabase*>& Databases() const { return FDatabases; }

  // IDBSession. Each requires an active session ("Cannot perform this
  // operation on an inactive session").
  void AddPassword(const std::string& password) override;
  void RemovePassword(const std::string& password) override;
  void RemoveAllPasswords() override;
  // The password prompt; true: try again.
  bool GetPassword();

  void SetName(const std::string& name) override;

  TNotifyEvent OnStartup;
  TNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TCairnDatabase;

  void Activate();
  void Deactivate();
  void ApplySettings();
  void CheckActive() const;
  void CheckNotActive() const;
  void CheckUniqueName(const std::string& name) const;
  void UpdateAutoSessionName();
  // Gives the auto name to a dataset or database of the owner.
  void AdoptComponent(TComponent* component);
  void AddDatabase(TCairnDatabase* database);
  void RemoveDatabase(TCairnDatabase* database);
  static bool PasswordCallback(void* clientData);

  TDataSession* FHandle = nullptr;
  bool FAcquiredHandle = false;
  std::vector<TCairnDatabase*> FDatabases;
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int FSessionNumber = -1;
  std::string FPrivateDir;
  uint16_t FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = 15;
  uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
};

}  // namespace cairn
