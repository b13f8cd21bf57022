// The database component: a data directory named inside a session, whose
// engine directory (TDataDirectory) it holds while connected. Tables reach
// their directory through it, and it runs the directory's transactions.
//
// Names. DatabaseName and Directory take "\" as "/" (the Linux delimiter).
// A directory loses its blanks and trailing "/"s, but "/" itself stays the
// root. A database name is a path when it contains "/"; only a temporary
// database (made by the session for a name no database carries) may be
// named by one. The name "Memory" (after trimming blanks and "/"s, ignoring
// case) is the in-memory database. The name handed to the engine loses its
// leading and trailing "/"s; a directory never loses a leading one.
//
// Connecting (Open, Connected := true, a dataset's first open through the
// session's OpenDatabase) raises BeforeConnect, requires a name ("Database
// name is missing"), finds and activates the session, and opens the
// directory. Disconnecting closes every registered dataset, the last first,
// then the directory. A failed open leaves the database disconnected.
//
// DatabaseName, Directory, SessionName and KeepTablesOpen change only while
// disconnected ("Cannot perform this operation on an open database"). A
// name another database of the session has is refused ("Database name '%s'
// already exists"), unless that one is temporary and unused: it is freed.
//
// A database belongs to its owner when that is a session, else to the
// session named by SessionName (the default session while none is named).
// When its session is freed it closes and falls back to the default one.
//
// Backup and restore (engine/table/database_backup.h) need a connected
// database ("Cannot perform this operation on a closed database"). The
// progress and log events of the call's kind hear the engine's reports; the
// directory's callbacks are installed only for the events assigned, and
// removed when the call ends, also when it fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory.h"
#include "toolkit/connection.h"
#include "toolkit/value.h"

namespace cairn {

class TCairnParams;
class TCairnQuery;
class TCairnSession;

// Progress of one named step of a long operation, in whole percent.
using TSteppedProgressEvent =
    std::function<void(TComponent& sender, const std::string& step, int percentDone)>;
// One line of a long operation's log.
using TLogEvent = std::function<void(TComponent& sender, const std::string& logMessage)>;

class TCairnDatabase : public TCustomConnection {
 public:
  explicit TCairnDatabase(TComponent* owner);
  ~TCairnDatabase() override;

  // A database the session makes for a name that no database carries.
  static TCairnDatabase* CreateTemporary(TCairnSession& session, const std::string& name);

  // The engine directory while connected.
  TDataDirectory* Handle() const { return FHandle; }
  // Wraps a directory this database does not own (the engine's callbacks).
  void AdoptHandle(TDataDirectory& handle);
  TCairnSession* Session() const { return FSession; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  const std::string& Directory() const { return FDirectory; }
  void SetDirectory(const std::string& directory);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  bool KeepConnection() const { return FKeepConnection; }
  // Turning it off while nobody uses the database closes it.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool value);
  bool Temporary() const { return FTemporary; }
  int RefCount() const { return FRefCount; }

  bool InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }
  // An empty list takes every table. "Database '%s' already has an active
  // transaction" when one runs.
  void StartTransaction(const std::vector<std::string>& tables = {});
  // "Database '%s' has no active transaction" when none runs.
  void Commit(bool forceFlush = true);
  void Rollback();

  // Moves the database to the session its SessionName names, when that
  // one exists (a dataset looks for it there before it is loaded).
  void FollowSessionName() { ResolveSession(false); }
  // Closes every registered dataset, the last registered first.
  void CloseDataSets();
  // Refuses a name another database of the session has (ignoring case); a
  // temporary one with no users is freed instead.
  void ValidateName(const std::string& name);

  // Runs the SQL text, one statement or a script of statements separated
  // by ";", in this database (opened first) through the query given, or a
  // query of its own that goes again afterwards, and returns the rows the
  // statements affected, summed (TCairnQuery::ExecSQL). The query is closed
  // and set to this database and its session; the parameters given replace
  // the query's.
  int Execute(const std::string& sql, const TCairnParams* params = nullptr,
              TCairnQuery* query = nullptr);

  // Writes the tables named (none: every table) into the backup file
  // backupName, which it replaces once complete; compression 0 to 9. False
  // when there was no table to back up.
  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const std::vector<std::string>& backupTables = {});
  // What the backup file says of itself: its description, date and time,
  // and its tables. A damaged or cut file raises 12036.
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  TDateTime& backupDateTime, std::vector<std::string>& backupTables);
  // Puts the tables named (none: every table of the backup) back as they
  // were backed up. False when none of them is in the backup.
  bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables = {});
  TSteppedProgressEvent OnBackupProgress;
  TSteppedProgressEvent OnRestoreProgress;
  TLogEvent OnBackupLog;
  TLogEvent OnRestoreLog;

  TNotifyEvent OnStartTransaction;
  TNotifyEvent OnCommit;
  TNotifyEvent OnRollback;

 protected:
  bool GetConnected() const override { return FHandle != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TCairnSession;

  TCairnDatabase(TCairnSession& session, const std::string& name);
  // Finds the session by name and moves the database to it; with connect
  // the session must exist and is activated.
  void ResolveSession(bool connect);
  void MoveToSession(TCairnSession* session);
  void CheckDisconnected() const;
  void CheckConnected() const;
  void CheckTransaction(bool wanted) const;
  // Runs work with the directory's progress and log callbacks reaching
  // the events given (those assigned), and without them afterwards.
  template <class F>
  bool WithReports(const TSteppedProgressEvent& progress, const TLogEvent& log, F&& work);
  // The session is being freed: disconnect and fall back to the default
  // session.
  void SessionFreed();

  TDataDirectory* FHandle = nullptr;
  bool FAcquiredHandle = false;
  TCairnSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  int FRefCount = 0;
  // DoDisconnect is closing the datasets: their releases do not close the
  // database again.
  bool FDisconnecting = false;
};

// "\" as "/", then blanks and trailing "/"s gone ("/" stays).
std::string NormalizeDirectory(std::string_view directory);
// The database name names the in-memory database.
bool IsMemoryDatabase(std::string_view databaseName);
// A database name that is a path.
bool IsDatabasePath(std::string_view databaseName);

}  // namespace cairn
