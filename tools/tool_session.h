// What the commands of the `cairn` tool that work on a data directory share:
// the engine with one session and the directory open, cursors on its tables,
// the password of an encrypted table, and the report of a failure.
//
// Passwords. An encrypted table's password goes through the session's
// password callback, so the engine's own search decides whether it fits
// (10498 when the user gives up). It comes from one line of standard input
// (--password-stdin), or is asked on the controlling terminal with echo
// off, three times at most; an empty answer gives up. It is never taken from
// the command line, where other users of the machine can read it, and never
// printed. The tool's own copies are wiped once the session has them.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"

namespace cairn::tool {

enum class TPasswordSource : uint8_t { Terminal, StandardInput };

class TToolSession {
 public:
  // Starts the process's engine and a session, and opens the directory.
  TToolSession(std::string_view directory, TPasswordSource passwordSource);
  // Closes the session with its directory, cursors and tables.
  ~TToolSession();
  TToolSession(const TToolSession&) = delete;
  TToolSession& operator=(const TToolSession&) = delete;

  TDataSession& Session() const { return *FSession; }
  TDataDirectory& Directory() const { return *FDirectory; }

  // A cursor on the table, shared with other sessions and processes, on
  // the primary index before the first record.
  TDataCursor& OpenCursor(std::string_view tableName);
  // A closed cursor on the table, set for exclusive use (maintenance).
  TDataCursor& ExclusiveCursor(std::string_view tableName);

  // Gives the session every line of standard input as a password, for a
  // command whose tables may need several (empty lines are passed over).
  void AddPasswordsFromInput();

 private:
  static bool AskForPassword(void* clientData);
  bool ReadPassword(std::string& password);

  TPasswordSource FPasswordSource;
  int FAttempts = 0;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
};

// Runs a command's work: 0 when it succeeds; an engine error's message on
// standard error and 1 when it fails. What the work wrote to standard output
// before the failure is flushed first, so the message follows it.
int RunReporting(const std::function<void()>& work);

// Shows a long operation's progress on one line of the terminal: the
// cursor's progress and stepped progress go to standard error, rewritten in
// place, and the line is cleared when this goes. Nothing is shown when
// standard error is no terminal (a script, a pipe, a log).
class TTerminalProgress {
 public:
  TTerminalProgress(TDataCursor& cursor, std::string_view label);
  ~TTerminalProgress();
  TTerminalProgress(const TTerminalProgress&) = delete;
  TTerminalProgress& operator=(const TTerminalProgress&) = delete;

  // Prints a line on standard output, the progress line cleared first so
  // that the two do not mix on the terminal.
  void PrintLine(std::string_view line);

 private:
  void Show(std::string_view phase, uint16_t percent);

  std::string FLabel;
  bool FShown = false;
  bool FPhased = false;
};

// The arguments of a command on one table.
struct TTableArguments {
  std::string Directory;
  std::string Table;
  // The file of a command that takes one after the table (export, import).
  std::string File;
  TPasswordSource PasswordSource = TPasswordSource::Terminal;
  // The options given, of those the command takes with a value.
  std::map<std::string, std::string, std::less<>> Options;
};

// DIR TABLE (and FILE, withFile), --password-stdin, the command's options
// that take a value ("--index NAME") and its flags ("--no-backup"), in any
// order; false for anything else. A flag given is in Options with an empty
// value.
bool ParseTableArguments(int argc, char** argv,
                         std::initializer_list<std::string_view> valueOptions,
                         TTableArguments& arguments, bool withFile = false,
                         std::initializer_list<std::string_view> flags = {});

}  // namespace cairn::tool
