// The terminal side of the interactive shell of `cairn sql`: lines read
// with libedit's line editing, and the history of what was entered, kept
// across sessions in the user's data directory.
//
// History. The file is $XDG_DATA_HOME/cairn/sql_history, or
// ~/.local/share/cairn/sql_history without XDG_DATA_HOME; its directory is
// made with mode 0700 and the file is written with mode 0600 (only its
// owner reads it), after every entry, so that it survives a shell that is
// killed. An entry holding the word ENCRYPTED (any case) is never kept:
// the password of ENCRYPTED WITH must not reach the file.
//
// Ctrl-C while a line is typed drops that line; Ctrl-D on an empty line
// ends the input.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

struct editline;
struct history;

namespace cairn::tool {

class TShellEditor {
 public:
  TShellEditor();
  ~TShellEditor();
  TShellEditor(const TShellEditor&) = delete;
  TShellEditor& operator=(const TShellEditor&) = delete;

  enum class TRead { Line, Cancelled, End };
  // Reads one line, without its line end, after the prompt.
  TRead ReadLine(std::string_view prompt, std::string& line);

  // Adds the entry (a dot command, or a statement with its lines) to the
  // history and saves the file; see above for what is never kept.
  void Remember(std::string_view entry);

  // The history file's path; empty when there is no home directory.
  static std::string HistoryPath();

 private:
  static const char* Prompt(editline* editor);
  void Save();

  editline* FEditor = nullptr;
  history* FHistory = nullptr;
  std::string FPrompt;
  std::string FPath;
  struct sigaction FSavedInterrupt {};
};

}  // namespace cairn::tool
