// cairn dump: a table's records as CSV (RFC 4180), in the order of an index.
//
// A header line of field names, then one line per record, CRLF after each.
// A field with no value is empty; a value that is present but empty is "".
// The values are the texts of value_text.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cairn_commands.h"
#include "tools/tool_session.h"
#include "tools/value_text.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: cairn dump DIR TABLE [--index NAME] [--password-stdin]\n");
  return 2;
}

class TDumper {
 public:
  explicit TDumper(TDataCursor& cursor) : FCursor(cursor), FRecord(cursor.RecordSize()) {}

  void Run() {
    std::string line;
    for (const TFieldDefinition& field : FCursor.FieldDefinitions()) {
      if (!line.empty()) line += ',';
      AppendQuoted(field.FieldName, line);
    }
    Emit(line);
    FCursor.SetToBegin();
    while (FCursor.GetNextRecord(FRecord.data()) == 0) {
      line.clear();
      bool first = true;
      for (const TFieldDefinition& field : FCursor.FieldDefinitions()) {
        if (!first) line += ',';
        first = false;
        AppendValue(field, line);
      }
      Emit(line);
    }
  }

 private:
  static void Emit(std::string& line) {
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }

  // Texts are quoted; so is a value that is present but empty.
  void AppendValue(const TFieldDefinition& field, std::string& out) {
    bool isText = false;
    if (!FText.Text(field, FRecord.data(), FValue, isText)) return;
    if (isText || FValue.empty()) {
      AppendQuoted(FValue, out);
    } else {
      out += FValue;
    }
  }

  TDataCursor& FCursor;
  TValueText FText{FCursor};
  std::vector<uint8_t> FRecord;
  std::string FValue;
};

}  // namespace

int RunDump(int argc, char** argv) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {"--index"}, arguments)) return Usage();
  return RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    TDataCursor& cursor = tool.OpenCursor(arguments.Table);
    const auto index = arguments.Options.find("--index");
    if (index != arguments.Options.end()) cursor.SetIndexName(index->second);
    TDumper(cursor).Run();
  });
}

}  // namespace cairn::tool
