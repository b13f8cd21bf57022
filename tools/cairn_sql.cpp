// cairn sql: runs a script of SQL statements against a data directory, one
// statement after another, printing each result (result_printer.h), the
// rows a statement without a result affected, the plan with --plan, and
// the log lines of statements that log (VERIFY, REPAIR, UPGRADE).
//
// The script comes from -c, from a file (-f) or from standard input; when
// standard input is a terminal, the shell is interactive instead
// (cairn_shell.h). The
// passwords of encrypted tables come from standard input with
// --password-stdin, one a line, or are asked on the terminal. A
// failed statement ends the run: its error goes to standard error with the
// line and column in the script, and the exit status is 1. The rows
// affected go to standard output in table mode, and to standard error in
// the other modes, whose output stays data only.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/cairn_commands.h"
#include "tools/cairn_shell.h"
#include "tools/result_printer.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: cairn sql DIR [-c SCRIPT | -f FILE] [--mode table|csv|tsv|line|json] [--plan] "
      "[--password-stdin]\n");
  return 2;
}

struct TSqlArguments {
  std::string Directory;
  std::string Script;
  std::string File;
  bool HasScript = false;
  bool HasFile = false;
  TOutputMode Mode = TOutputMode::Table;
  bool Plan = false;
  TPasswordSource PasswordSource = TPasswordSource::Terminal;
};

bool ParseArguments(int argc, char** argv, TSqlArguments& arguments) {
  bool hasDirectory = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool valued = argument == "-c" || argument == "-f" || argument == "--mode";
    if (valued && i + 1 >= argc) return false;
    if (argument == "-c") {
      arguments.Script = argv[++i];
      arguments.HasScript = true;
    } else if (argument == "-f") {
      arguments.File = argv[++i];
      arguments.HasFile = true;
    } else if (argument == "--mode") {
      const std::string_view mode = argv[++i];
      if (mode == "table") {
        arguments.Mode = TOutputMode::Table;
      } else if (mode == "csv") {
        arguments.Mode = TOutputMode::Csv;
      } else if (mode == "tsv") {
        arguments.Mode = TOutputMode::Tsv;
      } else if (mode == "line") {
        arguments.Mode = TOutputMode::Line;
      } else if (mode == "json") {
        arguments.Mode = TOutputMode::Json;
      } else {
        return false;
      }
    } else if (argument == "--plan") {
      arguments.Plan = true;
    } else if (argument == "--password-stdin") {
      arguments.PasswordSource = TPasswordSource::StandardInput;
    } else if (!argument.starts_with("-") && !hasDirectory) {
      arguments.Directory = argument;
      hasDirectory = true;
    } else {
      return false;
    }
  }
  // Standard input holds either the script or the passwords.
  const bool scriptFromInput = !arguments.HasScript && !arguments.HasFile;
  if (scriptFromInput && arguments.PasswordSource == TPasswordSource::StandardInput) return false;
  return hasDirectory && !(arguments.HasScript && arguments.HasFile);
}

bool ReadScript(const TSqlArguments& arguments, std::string& script) {
  if (arguments.HasScript) {
    script = arguments.Script;
    return true;
  }
  std::ostringstream text;
  if (arguments.HasFile) {
    std::ifstream file(arguments.File, std::ios::binary);
    if (!file) return false;
    text << file.rdbuf();
  } else {
    text << std::cin.rdbuf();
  }
  script = text.str();
  return true;
}

}  // namespace

int RunSql(int argc, char** argv) {
  TSqlArguments arguments;
  if (!ParseArguments(argc, argv, arguments)) return Usage();
  // Typed on a terminal, statements are read line by line as they come.
  const bool interactive = !arguments.HasScript && !arguments.HasFile && isatty(STDIN_FILENO) != 0;
  std::string script;
  if (!interactive && !ReadScript(arguments, script)) {
    std::fprintf(stderr, "cairn sql: cannot read the file '%s'\n", arguments.File.c_str());
    return 1;
  }
  bool failed = false;
  const int status = RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    // One password a line: the script's tables may need several.
    if (arguments.PasswordSource == TPasswordSource::StandardInput) tool.AddPasswordsFromInput();
    TShell shell(tool, arguments.Mode, arguments.Plan);
    if (interactive) {
      shell.RunInteractive();
    } else {
      failed = !shell.RunScript(script);
    }
  });
  return failed ? 1 : status;
}

}  // namespace cairn::tool
