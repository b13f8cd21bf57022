// cairn info: a table's header facts, its fields and its indexes.
#include <cstdio>
#include <string>

#include "engine/storage/index_file.h"
#include "tools/cairn_commands.h"
#include "tools/tool_session.h"

namespace cairn::tool {
namespace {

int Usage() {
  std::fprintf(stderr, "usage: cairn info DIR TABLE [--password-stdin]\n");
  return 2;
}

std::string FieldName(TDataTable& table, uint16_t fieldNum) {
  if (fieldNum == kRecordIDFieldNum) return std::string(kRecordIDFieldName);
  if (fieldNum == kRecordHashFieldNum) return std::string(kRecordHashFieldName);
  const TFieldDefinition* field = table.GetFieldDefinitionByNumber(fieldNum);
  return field != nullptr ? field->FieldName : "field " + std::to_string(fieldNum);
}

const char* CompressionName(uint8_t type) {
  switch (type) {
    case icNone:
      return "none";
    case icDuplicateByte:
      return "duplicate bytes";
    case icTrailingByte:
      return "trailing bytes";
    default:
      return "duplicate and trailing bytes";
  }
}

void PrintIndex(TDataTable& table, int pos) {
  const TIndexDefinition& index = table.GetIndexDefinition(pos);
  std::string keys;
  for (int i = 0; i < kMaxKeyFields && index.KeyFields[i] != 0; ++i) {
    if (!keys.empty()) keys += ", ";
    keys += FieldName(table, index.KeyFields[i]);
    if (index.KeyDescendingFields[i]) keys += " descending";
  }
  std::string line = pos == 0 ? "Primary" : index.IndexName;
  line += " (" + keys + ")";
  if (pos == 0 && table.AutoPrimaryIndex()) line += ", automatic";
  if (index.KeyUnique && pos != kFullTextIndexPos) line += ", unique";
  if (index.KeyCaseInsensitive) line += ", case-insensitive";
  line += ", compression ";
  line += CompressionName(index.KeyCompressionType);
  if (index.NoKeyStatistics) line += ", no key statistics";
  if (pos == kFullTextIndexPos) line += ", full text";
  std::printf("  %s\n", line.c_str());
}

void PrintInfo(TDataTable& table) {
  const bool hasBlobs = table.BlobFieldCount() > 0;
  std::printf("Table: %s\n", table.TableName().c_str());
  std::printf("Version: %s\n", TDataEngine::VersionToStr(table.VersionNum()).c_str());
  std::printf("Records: %d\n", table.RecordCount());
  std::printf("Encrypted: %s\n", table.Encrypted() ? "yes" : "no");
  std::printf("Last record identifier: %d\n", table.LastRecordID());
  std::printf("Last auto-increment value: %d\n", table.LastAutoIncID());
  std::printf("Record size: %u\n", table.RecordLength());
  std::printf("Index page size: %d\n", table.IndexPageSize());
  std::printf("Blob block size: %d%s\n", table.BlobBlockSize(), hasBlobs ? "" : " (no blob file)");
  std::printf("Locale: %d\n", table.LocaleID());
  std::printf("User version: %u.%u\n", table.UserMajorVersion(), table.UserMinorVersion());
  std::printf("Description: %s\n", table.Description().c_str());

  std::printf("\nFields:\n");
  for (const TFieldDefinition& field : table.FieldDefinitions()) {
    std::string line =
        std::to_string(field.FieldNum) + " " + field.FieldName + " " + FieldTypeSqlText(field);
    if (field.Required) line += ", required";
    if (field.Compression != 0) line += ", compression " + std::to_string(field.Compression);
    if (!field.Default.empty()) line += ", default " + field.Default;
    if (!field.Minimum.empty()) line += ", minimum " + field.Minimum;
    if (!field.Maximum.empty()) line += ", maximum " + field.Maximum;
    if (!field.Description.empty()) line += ", description " + field.Description;
    std::printf("  %s\n", line.c_str());
  }

  std::printf("\nIndexes:\n");
  for (int pos = 0; pos <= table.IndexCount(); ++pos) PrintIndex(table, pos);
  if (table.GetIndexDefinition(kFullTextIndexPos).KeyFields[0] != 0)
    PrintIndex(table, kFullTextIndexPos);
}

}  // namespace

int RunInfo(int argc, char** argv) {
  TTableArguments arguments;
  if (!ParseTableArguments(argc, argv, {}, arguments)) return Usage();
  return RunReporting([&] {
    TToolSession tool(arguments.Directory, arguments.PasswordSource);
    PrintInfo(tool.OpenCursor(arguments.Table).DataTable());
  });
}

}  // namespace cairn::tool
