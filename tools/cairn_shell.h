// The shell of `cairn sql`: statements run one after another against the
// directory of a tool session, their results printed in the chosen mode.
//
// A script (from -c, a file or a pipe) runs until its first failed
// statement. On a terminal the shell is interactive: lines are edited and
// remembered (cairn_shell_editor.h), a statement may span lines and ends
// at ";", and a line that starts with "." outside a statement is one of
// the dot commands (.help lists them). A failed statement there shows its
// error with the line of the statement and a caret under the column at
// fault, and the shell goes on. Ctrl-C drops the statement being typed,
// Ctrl-D or .quit leaves.
//
// Errors go to standard error as "cairn sql: line L, column C: message",
// L and C the place in the text the statement came from. A statement's
// rows affected go to the output in table mode, and to standard error in
// the other modes, whose output stays data only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/sql/statement_text.h"
#include "tools/cairn_shell_parameters.h"
#include "tools/result_printer.h"
#include "tools/tool_session.h"

namespace cairn::tool {

class TShell {
 public:
  TShell(TToolSession& tool, TOutputMode mode, bool plan);
  ~TShell();
  TShell(const TShell&) = delete;
  TShell& operator=(const TShell&) = delete;

  // Runs the script's statements in order up to the first that fails;
  // false when one failed.
  bool RunScript(std::string_view script);
  // The interactive session on the terminal, until Ctrl-D or .quit.
  void RunInteractive();

 private:
  bool RunStatement(const TScriptStatement& statement, std::string_view source);
  void ReportError(const ECairnEngineError& error, const TScriptStatement& statement,
                   std::string_view source) const;
  // Runs a dot command; false when it is .quit.
  bool RunDotCommand(std::string_view line);
  // The directory's tables, without the file extension.
  std::vector<std::string> TableNames() const;
  void ShowTables();
  void ShowSchema(std::string_view table);
  void ShowIndexes(std::string_view table);
  void Print(std::string_view text) const;

  TToolSession& FTool;
  TPrintOptions FPrint;
  bool FPlan;
  bool FTimer = false;
  bool FInteractive = false;
  // The output of .output, or null for standard output.
  FILE* FOutputFile = nullptr;
  TShellParameters FParameters;
};

}  // namespace cairn::tool
