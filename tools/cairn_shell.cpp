#include "tools/cairn_shell.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/core/engine.h"
#include "engine/cursor/table_copy.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/table_definition_text.h"
#include "platform/text.h"
#include "tools/cairn_shell_editor.h"

namespace cairn::tool {
namespace {

constexpr std::string_view kHelp =
    ".help                  this list\n"
    ".tables                the tables of the directory\n"
    ".schema [TABLE]        the statements that create the table (each table without TABLE)\n"
    ".indexes TABLE         the indexes of the table with their columns\n"
    ".mode MODE             table, csv, tsv, line or json\n"
    ".headers on|off        the line of column names\n"
    ".nullvalue [TEXT]      what stands for NULL in the table and line modes\n"
    ".timer on|off          the time each statement takes\n"
    ".plan on|off           the plan of each statement\n"
    ".read FILE             runs the statements of the file\n"
    ".output [FILE]         results into the file, or back to the screen\n"
    ".param set NAME VALUE  the value of the parameter ?N (NAME: N or ?N)\n"
    ".param list            the parameters set\n"
    ".quit                  leaves (as does Ctrl-D)\n";

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The first word of the text, and the rest of it after the blanks that
// follow the word.
std::string_view NextWord(std::string_view& text) {
  text = TrimBlanks(text);
  const size_t end = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view word = text.substr(0, end);
  text = TrimBlanks(text.substr(end));
  return word;
}

// The line of the text (1-based), without its line end; empty past the end.
std::string_view LineOf(std::string_view text, int32_t line) {
  size_t start = 0;
  for (int32_t n = 1; n < line; ++n) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return {};
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  const size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// On/off of a switching command; false for anything else.
bool Switch(std::string_view word, bool& value) {
  if (SameText(word, "on")) {
    value = true;
  } else if (SameText(word, "off")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

bool ModeOf(std::string_view word, TOutputMode& mode) {
  static constexpr std::pair<std::string_view, TOutputMode> kModes[] = {
      {"table", TOutputMode::Table},
      {"csv", TOutputMode::Csv},
      {"tsv", TOutputMode::Tsv},
      {"line", TOutputMode::Line},
      {"json", TOutputMode::Json}};
  for (const auto& [name, m] : kModes) {
    if (SameText(word, name)) {
      mode = m;
      return true;
    }
  }
  return false;
}

void Complain(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// The columns of the terminal on standard output; 0 when it is none.
size_t TerminalWidth() {
  struct winsize size {};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  text = bytes.str();
  return true;
}

}  // namespace

TShell::TShell(TToolSession& tool, TOutputMode mode, bool plan)
    : FTool(tool), FPrint(mode), FPlan(plan) {}

TShell::~TShell() {
  if (FOutputFile != nullptr) std::fclose(FOutputFile);
}

void TShell::Print(std::string_view text) const {
  FILE* to = FOutputFile != nullptr ? FOutputFile : stdout;
  std::fwrite(text.data(), 1, text.size(), to);
}

bool TShell::RunScript(std::string_view script) {
  for (const TScriptStatement& statement : SplitScript(script)) {
    if (!RunStatement(statement, script)) return false;
  }
  return true;
}

bool TShell::RunStatement(const TScriptStatement& source, std::string_view text) {
  TQueryStatement& statement = TQueryStatement::Create(FTool.Directory());
  struct TFree {
    TQueryStatement& S;
    ~TFree() { S.Free(); }
  } freeing{statement};
  statement.SetLogCallback(this, [](void* shell, std::string_view line) {
    static_cast<TShell*>(shell)->Print(std::string(line) + "\n");
    return true;
  });
  const bool table = FPrint.Mode == TOutputMode::Table;
  try {
    const auto started = std::chrono::steady_clock::now();
    statement.PrepareStatement(source.Text, source.Line, source.Column);
    std::string plan;
    TDataCursor* result = FParameters.Execute(statement, FPlan, &plan);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (result != nullptr) {
      TPrintOptions print = FPrint;
      if (table && FOutputFile == nullptr) print.Width = TerminalWidth();
      std::string out;
      PrintResult(*result, print, out);
      Print(out);
    } else {
      const int32_t rows = statement.RowsAffected();
      const std::string line =
          std::to_string(rows) + (rows == 1 ? " row" : " rows") + " affected\n";
      if (table) {
        Print(line);
      } else {
        std::fputs(line.c_str(), stderr);
      }
    }
    if (FPlan) Print(plan + "\n");
    if (FTimer) {
      char line[64];
      std::snprintf(line, sizeof line, "Run Time: %.3f s\n", took.count());
      Print(line);
    }
  } catch (const ECairnEngineError& e) {
    ReportError(e, source, text);
    return false;
  }
  return true;
}

void TShell::ReportError(const ECairnEngineError& error, const TScriptStatement& statement,
                         std::string_view source) const {
  std::fflush(stdout);
  if (FOutputFile != nullptr) std::fflush(FOutputFile);
  const bool placed = error.ErrorLine() > 0;
  const int32_t line = placed ? error.ErrorLine() : statement.Line;
  const int32_t column = placed ? error.ErrorColumn() : statement.Column;
  std::fprintf(stderr, "cairn sql: line %d, column %d: %s\n", line, column, error.what());
  if (!FInteractive) return;
  // The line at fault, and a caret under its column: a tab stays a tab so
  // that the caret lines up whatever the terminal's tab stops.
  const std::string_view text = LineOf(source, line);
  if (text.empty() || column < 1 || static_cast<size_t>(column - 1) > text.size()) return;
  std::string caret;
  for (char c : text.substr(0, static_cast<size_t>(column - 1))) {
    if (c == '\t') {
      caret += '\t';
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      caret += ' ';
    }
  }
  std::fprintf(stderr, "  %.*s\n  %s^\n", static_cast<int>(text.size()), text.data(),
               caret.c_str());
}

void TShell::RunInteractive() {
  FInteractive = true;
  // On the screen an empty cell reads better than a word that could be data.
  FPrint.NullText.clear();
  TShellEditor editor;
  std::fputs("cairn sql: enter SQL statements ending in \";\", .help for the commands\n", stdout);
  std::string statement;
  std::string line;
  while (true) {
    const TShellEditor::TRead read =
        editor.ReadLine(statement.empty() ? "cairn> " : "  ...> ", line);
    if (read == TShellEditor::TRead::End) break;
    if (read == TShellEditor::TRead::Cancelled) {
      statement.clear();
      continue;
    }
    if (statement.empty() && TrimBlanks(line).starts_with('.')) {
      editor.Remember(TrimBlanks(line));
      if (!RunDotCommand(TrimBlanks(line))) break;
      continue;
    }
    if (statement.empty() && TrimBlanks(line).empty()) continue;
    statement += line;
    statement += '\n';
    if (!EndsStatement(statement)) continue;
    editor.Remember(TrimBlanks(statement));
    for (const TScriptStatement& s : SplitScript(statement)) {
      if (!RunStatement(s, statement)) break;
    }
    std::fflush(stdout);
    statement.clear();
  }
  std::fputs("\n", stdout);
}

bool TShell::RunDotCommand(std::string_view line) {
  std::string_view rest = line;
  const std::string_view command = NextWord(rest);
  bool on = false;
  if (command == ".quit" || command == ".exit") return false;
  if (command == ".help") {
    Print(kHelp);
  } else if (command == ".tables") {
    ShowTables();
  } else if (command == ".schema") {
    ShowSchema(rest);
  } else if (command == ".indexes" && !rest.empty()) {
    ShowIndexes(rest);
  } else if (command == ".mode" && ModeOf(rest, FPrint.Mode)) {
    // The mode is set: the next result shows in it.
  } else if (command == ".headers" && Switch(rest, on)) {
    FPrint.Headers = on;
  } else if (command == ".timer" && Switch(rest, on)) {
    FTimer = on;
  } else if (command == ".plan" && Switch(rest, on)) {
    FPlan = on;
  } else if (command == ".nullvalue") {
    FPrint.NullText = rest;
  } else if (command == ".read" && !rest.empty()) {
    std::string script;
    if (ReadFile(std::string(rest), script)) {
      RunScript(script);
    } else {
      Complain("cannot read the file '" + std::string(rest) + "'");
    }
  } else if (command == ".output") {
    FILE* file = rest.empty() ? nullptr : std::fopen(std::string(rest).c_str(), "w");
    if (!rest.empty() && file == nullptr) {
      Complain("cannot write the file '" + std::string(rest) + "'");
    } else {
      if (FOutputFile != nullptr) std::fclose(FOutputFile);
      FOutputFile = file;
    }
  } else if (command == ".param" && !rest.empty()) {
    const std::string_view action = NextWord(rest);
    if (action == "list" && rest.empty()) {
      Print(FParameters.List());
    } else if (action == "set") {
      const std::string_view name = NextWord(rest);
      if (rest.empty() || !FParameters.Set(name, rest)) {
        Complain("usage: .param set N VALUE (N or ?N the position of the \"?\" from 1)");
      }
    } else {
      Complain("usage: .param set NAME VALUE | .param list");
    }
  } else {
    Complain("unknown or incomplete command: " + std::string(line) + " (.help lists them)");
  }
  if (FOutputFile != nullptr) std::fflush(FOutputFile);
  std::fflush(stdout);
  return true;
}

std::vector<std::string> TShell::TableNames() const {
  const std::string& extension = Engine().FDataExtension;
  std::vector<std::string> names = FTool.Directory().ListTableNames();
  for (std::string& name : names) {
    if (name.size() > extension.size() &&
        SameText(std::string_view(name).substr(name.size() - extension.size()), extension)) {
      name.resize(name.size() - extension.size());
    }
  }
  return names;
}

void TShell::ShowTables() {
  std::string list;
  for (const std::string& name : TableNames()) list += name + "\n";
  Print(list);
}

void TShell::ShowSchema(std::string_view table) {
  const std::vector<std::string> names =
      table.empty() ? TableNames() : std::vector<std::string>{std::string(table)};
  try {
    for (const std::string& name : names) {
      TDataCursor& cursor = FTool.OpenCursor(name);
      TTableDescription description = DescribeTableCopy(cursor.DataTable(), false, true);
      explicit_bzero(description.Password.data(), description.Password.size());
      cursor.Free();
      Print(TableDefinitionText(name, description));
    }
  } catch (const ECairnEngineError& e) {
    Complain(e.what());
  }
}

void TShell::ShowIndexes(std::string_view table) {
  try {
    TDataCursor& cursor = FTool.OpenCursor(table);
    const TFieldDefinitions& fields = cursor.DataTable().FieldDefinitions();
    std::string list;
    const auto show = [&](const TIndexDefinition& index, std::string_view name) {
      list += name;
      for (size_t i = 0; i < index.KeyFieldCount; ++i) {
        list += i == 0 ? " (" : ", ";
        const uint16_t num = index.KeyFields[i];
        std::string field = num == kRecordIDFieldNum     ? "RecordID"
                            : num == kRecordHashFieldNum ? "RecordHash"
                                                         : "";
        for (const TFieldDefinition& f : fields) {
          if (f.FieldNum == num) field = f.FieldName;
        }
        list += field;
        if (index.KeyDescendingFields[i]) list += " DESC";
      }
      list += index.KeyFieldCount > 0 ? ")\n" : "\n";
    };
    show(cursor.GetIndexDefinition(0), "PRIMARY");
    for (int i = 1; i <= cursor.IndexCount(); ++i) {
      const TIndexDefinition& index = cursor.GetIndexDefinition(i);
      show(index, index.IndexName);
    }
    const TIndexDefinition& text = cursor.GetIndexDefinition(kFullTextIndexPos);
    if (text.KeyFieldCount > 0) show(text, text.IndexName);
    cursor.Free();
    Print(list);
  } catch (const ECairnEngineError& e) {
    Complain(e.what());
  }
}

}  // namespace cairn::tool
