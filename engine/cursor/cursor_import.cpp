// TDataCursor::ImportTable: records from delimited text.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/delimited_text_reader.h"
#include "engine/cursor/step_progress.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "platform/file.h"
#include "platform/text.h"

namespace cairn {
namespace {

[[noreturn]] void RaiseImportError(const TDataCursor& cursor, std::string message) {
  TErrorItems items;
  items.TableName = cursor.ProperTableName();
  items.Message = std::move(message);
  RaiseError(CAIRN_IMPORTERROR, items);
}

}  // namespace

int32_t TDataCursor::ImportTable(std::string_view fileName, const TTextFormat& format,
                                 std::span<const TFieldDefinition> fields, bool readHeaders,
                                 bool sendProgress) {
  CheckNotReadOnly();
  const char d = format.Delimiter;
  if (d == '\r' || d == '\n' || d == '\0' || d == '"' || d == '\'')
    RaiseImportError(*this, "Invalid delimiter in import data");
  if (format.DecimalSeparator == d)
    RaiseImportError(*this, "Decimal separator equal to the delimiter in import data");
  if (fields.empty() && !readHeaders) RaiseImportError(*this, "No fields specified in import data");
  // The columns' fields; null skips a column.
  std::vector<const TFieldDefinition*> list;
  if (!readHeaders) {
    for (const TFieldDefinition& f : fields)
      list.push_back(Trim(f.FieldName).empty() ? nullptr : &GetFieldDefinitionByName(f.FieldName));
  }

  const std::string path(Trim(fileName));
  std::unique_ptr<TPlatformFile> file;
  int64_t size = 0;
  int error = TPlatformFile::Open(path, true, true, file);
  if (error == 0) error = file->Size(size);
  if (error != 0) RaiseTableError(static_cast<uint16_t>(OSError(error)), path);
  int64_t position = 0;
  TDelimitedTextReader reader(
      [&](char* buffer, size_t count) {
        size_t done = 0;
        if (int e = file->Read(position, buffer, count, done))
          RaiseTableError(static_cast<uint16_t>(OSError(e)), path);
        position += static_cast<int64_t>(done);
        return done;
      },
      d, ProperTableName());
  std::vector<TDelimitedTextReader::TValue> values;
  size_t count = 0;

  if (readHeaders) {
    if (reader.ReadLine(values, count)) {
      for (size_t i = 0; i < count; ++i) {
        const std::string name(Trim(values[i].Text));
        if (name.empty()) {
          list.push_back(nullptr);
          continue;
        }
        const TFieldDefinition* f = &GetFieldDefinitionByName(name);
        for (const TFieldDefinition* other : list)
          if (other == f)
            reader.Fail("Duplicate field name " + name + " in import data", reader.Line(),
                        reader.Column(values[i]), name);
        list.push_back(f);
      }
    }
    if (std::all_of(list.begin(), list.end(), [](const auto* f) { return f == nullptr; }))
      RaiseImportError(*this, "No fields specified in import data");
  }

  std::vector<uint8_t> record(RecordSize());
  std::vector<uint8_t> value;
  TStepProgress progress(*this, sendProgress);
  int32_t added = 0;
  const auto refresh = [&] { Reading([&] { ForceRefresh(); }, false); };
  try {
    while (reader.ReadLine(values, count)) {
      if (count > list.size())
        reader.Fail("Invalid number of fields in import data", reader.Line(),
                    reader.Column(values[list.size()]));
      InitRecord(record.data());
      for (size_t i = 0; i < count; ++i) {
        const TFieldDefinition* f = list[i];
        if (f == nullptr) continue;
        const std::string& text = values[i].Text;
        if (f->DataType == dtBlob || text.empty()) {
          PutFieldValue(*f, record.data(), nullptr);
          continue;
        }
        value.resize(f->DataSize);
        if (!TextToFieldValue(*f, text, format, value.data()))
          reader.Fail("Invalid value for the field " + f->FieldName + " found in import data",
                      reader.Line(), reader.Column(values[i]), f->FieldName);
        PutFieldValue(*f, record.data(), value.data());
      }
      // With the checks of every append: validity, unique keys, triggers.
      if (AppendRecord(record.data(), false)) ++added;
      progress.Report(reader.BytesRead(), size);
    }
  } catch (...) {
    // The records added so far stay; the cursor is told of them.
    try {
      refresh();
    } catch (const std::exception&) {
    }
    throw;
  }
  refresh();
  progress.Finish();
  return added;
}

}  // namespace cairn
