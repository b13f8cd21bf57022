// CREATE TABLE: the columns, keys and options of the statement become the
// description of a new table.
#include <algorithm>
#include <vector>

#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/ddl_description.h"
#include "engine/sql/ddl_support.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "platform/text.h"

namespace cairn {
namespace {

// A secondary index that the statement does not name is named after its
// constraint, else after its first key column; a name taken already gets
// "_1", "_2" ... until it is free.
std::string SecondaryName(const TCreateIndex& clause, const std::vector<std::string>& taken) {
  std::string base = !clause.FIndexName.empty()        ? clause.FIndexName
                     : !clause.FConstraintName.empty() ? clause.FConstraintName
                                                       : clause.FFieldsList.front().FFieldName;
  const auto isTaken = [&](const std::string& name) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return SameText(t, name); });
  };
  std::string name = base;
  for (int n = 1; isTaken(name); ++n) name = base + "_" + std::to_string(n);
  return name;
}

// The description is made anew for every execution from the statement.
TTableDescription CreateDescription(TDataQuery& query) {
  TQueryStatement& statement = query.Statement();
  TTableDescription d;
  d.LocaleID = query.FLocaleIDSet ? query.FLocaleID : 0;
  d.IndexPageSize = query.FIndexPageSizeSet ? query.FIndexPageSize : 4096;
  d.BlobBlockSize = query.FBlobBlockSizeSet ? query.FBlobBlockSize : 512;
  d.UserMajorVersion = query.FUserMajorVersionSet ? query.FUserMajorVersion : 1;
  d.UserMinorVersion = query.FUserMinorVersionSet ? query.FUserMinorVersion : 0;
  d.LastAutoIncID = std::max(query.FLastAutoInc, 0);
  d.Description = query.FDescription;
  d.Encrypted = query.FEncryptedSet && query.FEncrypted;
  if (d.Encrypted) d.Password = query.FEncryptionPassword;
  for (size_t i = 0; i < query.FCreateFields.size(); ++i) {
    d.Fields.push_back(ColumnDefinition(query.FCreateFields[i], static_cast<uint16_t>(i + 1)));
  }
  // The first key clause is the primary index, each further one the next
  // secondary index.
  std::vector<std::string> names;
  for (size_t i = 0; i < query.FCreateIndexes.size(); ++i) {
    const TCreateIndex& clause = query.FCreateIndexes[i];
    TIndexDefinition index = KeyDefinition(statement, clause, d.Fields);
    if (i == 0) {
      index.IndexName.clear();
      d.Indexes[0] = index;
      continue;
    }
    if (d.IndexCount + 1 >= kFullTextIndexPos) {
      statement.Verifier().GeneralError(clause.FLine, clause.FColumn,
                                        "Too many indexes for one table");
    }
    index.IndexName = SecondaryName(clause, names);
    names.push_back(index.IndexName);
    d.Indexes[++d.IndexCount] = index;
  }
  if (query.FCreateIndexes.empty()) d.Indexes[0] = TIndexDefinition::AutoPrimary();
  if (query.FCreateTextIndex != nullptr) {
    d.Indexes[kFullTextIndexPos] =
        TextIndexDefinition(statement, *query.FCreateTextIndex, d.Fields);
  }
  if (TextParamsGiven(query)) d.TextIndexParams = TextParamsOf(query);
  return d;
}

}  // namespace

void PrepareCreateTable(TDataQuery& query) {
  query.OpenResultTarget();
  CreateDescription(query);
}

void ExecuteCreateTable(TDataQuery& query, TDataCursor*&) {
  if (query.FOnlyIfNotExists && TargetExists(query)) return;
  CreateTable(ClosedTarget(query, true), CreateDescription(query), false, false);
}

}  // namespace cairn
