// EXPORT TABLE and IMPORT TABLE: a table's records to and from a delimited
// text file.
#include <filesystem>
#include <vector>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/ddl_description.h"
#include "engine/sql/ddl_support.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"

namespace cairn {
namespace {

// A relative file name names a file of the table's database directory.
std::string FilePath(const TDataQuery& query) {
  const std::filesystem::path file(query.FResultFile);
  const std::string& directory = query.FResultDataDirectory->Directory();
  if (file.is_absolute() || directory.empty()) return query.FResultFile;
  return (std::filesystem::path(directory) / file).string();
}

TTextFormat FormatOf(const TDataQuery& query) {
  TTextFormat format;
  format.Delimiter = query.FDelimiter;
  format.DateFormat = query.FDateFormat;
  format.TimeFormat = query.FTimeFormat;
  format.DecimalSeparator = query.FDecSeparator;
  return format;
}

// The COLUMNS fields by name, else every field in position order; an
// unknown name is refused at its place.
std::vector<TFieldDefinition> FileFields(TDataQuery& query, const TDataCursor& cursor) {
  const TFieldDefinitions& fields = cursor.DataTable().FieldDefinitions();
  if (query.FFields.empty()) return {fields.begin(), fields.end()};
  std::vector<TFieldDefinition> chosen;
  for (const auto& name : query.FFields) {
    const TFieldDefinition* field = FindColumn(fields, name->FFieldName);
    if (field == nullptr) UnknownColumnError(query.Statement(), *name);
    chosen.push_back(*field);
  }
  return chosen;
}

template <class F>
void RunOnTable(TDataQuery& query, F&& work) {
  if (query.FOnlyIfExists && !TargetExists(query)) return;
  const TOpenTarget target(query, query.FResultExclusive);
  TDataCursor& cursor = target.Cursor();
  query.Statement().ForwardCallbacks(cursor);
  query.FRowsAffected = work(cursor, FileFields(query, cursor));
}

}  // namespace

void PrepareTableFile(TDataQuery& query) {
  query.OpenResultTarget();
  if (query.FOnlyIfExists && !TargetExists(query)) return;
  const TOpenTarget target(query, false);
  FileFields(query, target.Cursor());
}

void ExecuteExportTable(TDataQuery& query, TDataCursor*&) {
  RunOnTable(query, [&](TDataCursor& cursor, const std::vector<TFieldDefinition>& fields) {
    return cursor.ExportTable(FilePath(query), FormatOf(query), query.FHeaders, fields, true);
  });
}

void ExecuteImportTable(TDataQuery& query, TDataCursor*&) {
  RunOnTable(query, [&](TDataCursor& cursor, const std::vector<TFieldDefinition>& fields) {
    return cursor.ImportTable(FilePath(query), FormatOf(query), fields, query.FHeaders, true);
  });
}

}  // namespace cairn
