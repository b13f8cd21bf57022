// cairn sql: runs a script of SQL statements against a data directory, one
// statement after another, printing each result (result_printer.h), the
// rows a statement without a result affected, the plan with --plan, and
// the log lines of statements that log (VERIFY, REPAIR, UPGRADE).
//
// The script comes from -c, from a file (-f) or from standard input. The
// passwords of encrypted tables come from standard input with
// --password-stdin, one a line, or are asked on the terminal. A
// failed statement ends the run: its error goes to standard error with the
// line and column in the script, and the exit status is 1. The rows
// affected go to standard output in table mode, and to standard error in
// the csv and tsv modes, whose output stays data only.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/sql/query_statement.h"
#include "engine/sql/statement_text.h"
#include "tools/cairn_commands.h"
#include "tools/result_printer.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cairn sql DIR [-c SCRIPT | -f FILE] [--mode table|csv|tsv] [--plan] "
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

void Write(std::string_view text, FILE* to) {
  std::fwrite(text.data(), 1, text.size(), to);
}

// Runs one statement; false when it failed, its error reported.
bool RunStatement(TToolSession& tool, const TScriptStatement& source,
                  const TSqlArguments& arguments) {
  TQueryStatement& statement = TQueryStatement::Create(tool.Directory());
  statement.SetLogCallback(nullptr, [](void*, std::string_view line) {
    Write(line, stdout);
    Write("\n", stdout);
    return true;
  });
  try {
    statement.PrepareStatement(source.Text, source.Line, source.Column);
    std::string plan;
    TDataCursor* result = statement.ExecuteStatement(0, {}, nullptr, arguments.Plan, &plan);
    std::string out;
    if (result != nullptr) {
      PrintResult(*result, arguments.Mode, out);
      Write(out, stdout);
    } else {
      const int32_t rows = statement.RowsAffected();
      const std::string line =
          std::to_string(rows) + (rows == 1 ? " row" : " rows") + " affected\n";
      Write(line, arguments.Mode == TOutputMode::Table ? stdout : stderr);
    }
    if (arguments.Plan) {
      Write(plan, stdout);
      Write("\n", stdout);
    }
  } catch (const ECairnEngineError& e) {
    std::fflush(stdout);
    const bool placed = e.ErrorLine() > 0;
    std::fprintf(stderr, "cairn sql: line %d, column %d: %s\n",
                 placed ? e.ErrorLine() : source.Line, placed ? e.ErrorColumn() : source.Column,
                 e.what());
    statement.Free();
    return false;
  }
  statement.Free();
  return true;
}

}  // namespace

int RunSql(int argc, char** argv) {
  TSqlArguments arguments;
  if (!ParseArguments(argc, argv, arguments)) return Usage();
  std::string script;
  if (!ReadScript(arguments, script)) {
    std::fprintf(stderr, "cairn sql: cannot read the file '%s'\n", arguments.File.c_str());
    return 1;
  }
  bool failed = false;
  const int status = RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    // One password a line: the script's tables may need several.
    if (arguments.PasswordSource == TPasswordSource::StandardInput) tool.AddPasswordsFromInput();
    for (const TScriptStatement& statement : SplitScript(script)) {
      if (!RunStatement(tool, statement, arguments)) {
        failed = true;
        return;
      }
    }
  });
  return failed ? 1 : status;
}

}  // namespace cairn::tool
