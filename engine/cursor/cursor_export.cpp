// TDataCursor::ExportTable: the visible records as delimited text.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/delimited_text_reader.h"
#include "engine/cursor/step_progress.h"
#include "engine/foundation/errors.h"
#include "engine/foundation/replacing_file.h"
#include "engine/storage/field_value.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text.h"

namespace cairn {
namespace {

[[noreturn]] void RaiseExportError(const TDataCursor& cursor, std::string message,
                                   std::string_view field = {}) {
  TErrorItems items;
  items.TableName = cursor.ProperTableName();
  items.FieldName = field;
  items.Message = std::move(message);
  RaiseError(CAIRN_EXPORTERROR, items);
}

// The engine's own files must never be replaced by an export: one it has
// open (under whatever name), or any file named as a table's or the lock
// file.
bool IsEngineFile(TDataEngine& engine, const std::string& path) {
  const std::string_view name = FileNamePart(path);
  const std::string_view extension = FileExtension(name);
  const std::string* extensions[] = {
      &engine.FDataExtension,        &engine.FIndexExtension,        &engine.FBlobExtension,
      &engine.FDataBackupExtension,  &engine.FIndexBackupExtension,  &engine.FBlobBackupExtension,
      &engine.FDataUpgradeExtension, &engine.FIndexUpgradeExtension, &engine.FBlobUpgradeExtension,
      &engine.FDataTempExtension,    &engine.FIndexTempExtension,    &engine.FBlobTempExtension};
  for (const std::string* e : extensions)
    if (!e->empty() && SameText(extension, *e)) return true;
  return SameText(name, engine.FLockFileName) || engine.FileRegistry(false).HoldsFile(path);
}

bool NeedsQuotes(std::string_view text, char delimiter) {
  return text.find_first_of(std::string{delimiter, '"', '\'', '\r', '\n'}) != std::string::npos ||
         (!text.empty() && (text.front() == ' ' || text.front() == '\t'));
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void EndField(std::string& out, bool last, char delimiter) {
  if (last) {
    out += "\r\n";
  } else {
    out += delimiter;
  }
}

}  // namespace

int32_t TDataCursor::ExportTable(std::string_view fileName, const TTextFormat& format,
                                 bool writeHeaders, std::span<const TFieldDefinition> fields,
                                 bool sendProgress) {
  if (fields.empty()) RaiseExportError(*this, "No fields specified for export data");
  const char d = format.Delimiter;
  if (d == '\r' || d == '\n' || d == '\0' || d == '"' || d == '\'')
    RaiseExportError(*this, "Invalid delimiter for export data");
  if (format.DecimalSeparator == d)
    RaiseExportError(*this, "Decimal separator equal to the delimiter for export data");
  std::vector<const TFieldDefinition*> list;
  for (const TFieldDefinition& f : fields) list.push_back(&GetFieldDefinitionByName(f.FieldName));
  const std::string path(Trim(fileName));
  if (IsEngineFile(DataSession().DataEngine(), path))
    RaiseExportError(*this, "The export file '" + path + "' is a file of the engine");

  TReplacingFile file(path);
  std::string block;
  block.reserve(kImportBlockSize + 1024);
  const auto flushFull = [&] {
    if (block.size() < kImportBlockSize) return;
    file.Append(block.data(), block.size());
    block.clear();
  };
  if (writeHeaders) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& name = list[i]->FieldName;
      if (NeedsQuotes(name, d)) {
        AppendQuoted(block, name);
      } else {
        block += name;
      }
      EndField(block, i + 1 == list.size(), d);
    }
  }
  std::vector<uint8_t> record(RecordSize());
  std::vector<uint8_t> value;
  std::string text;
  TStepProgress progress(*this, sendProgress);
  const int32_t total = RecordCount();
  int32_t written = 0;
  SetToBegin();
  while (GetNextRecord(record.data()) == 0) {
    ++written;
    for (size_t i = 0; i < list.size(); ++i) {
      const TFieldDefinition& f = *list[i];
      value.resize(f.DataSize);
      if (f.DataType != dtBlob && GetFieldValue(f, record.data(), value.data())) {
        if (!FieldValueToText(f, value.data(), format, text))
          RaiseExportError(*this,
                           "Error exporting data value of the field '" + f.FieldName +
                               "' in record " + std::to_string(written),
                           f.FieldName);
        if (f.DataType == dtString) {
          // No import could read a line end back.
          if (text.find_first_of("\r\n") != std::string::npos)
            RaiseExportError(*this,
                             "Error exporting data value of the field '" + f.FieldName +
                                 "' in record " + std::to_string(written) +
                                 ": a line end cannot be exported",
                             f.FieldName);
          AppendQuoted(block, text);
        } else if (NeedsQuotes(text, d)) {
          AppendQuoted(block, text);
        } else {
          block += text;
        }
      }
      EndField(block, i + 1 == list.size(), d);
    }
    flushFull();
    progress.Report(written, total);
  }
  file.Append(block.data(), block.size());
  file.Commit();
  progress.Finish();
  return written;
}

}  // namespace cairn
