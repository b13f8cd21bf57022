// ALTER TABLE: the table's structure with the statement's alterations
// applied, handed to the restructuring as a whole new description.
#include <algorithm>
#include <optional>

#include "engine/cursor/cursor_alter.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/ddl_description.h"
#include "engine/sql/ddl_support.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"

namespace cairn {
namespace {

// A key attribute written on a column inside ADD or REDEFINE is none of
// ADD, REDEFINE or DROP PRIMARY KEY; it would otherwise change the primary
// index unasked.
void RefuseColumnKeys(TDataQuery& query) {
  for (const TCreateIndex& key : query.FCreateIndexes) {
    if (key.FAddIndex || key.FRedefineIndex || key.FDropIndex) continue;
    query.Statement().Verifier().GeneralError(
        key.FLine, key.FColumn,
        "PRIMARY KEY or UNIQUE is not allowed on a column in ALTER TABLE, use ADD PRIMARY KEY "
        "or CREATE INDEX instead");
  }
}

void ApplyColumnAlterations(TDataQuery& query, TFieldDefinitions& fields, bool& altered) {
  TQueryStatement& statement = query.Statement();
  uint16_t largest = 0;
  for (const TFieldDefinition& field : fields) largest = std::max(largest, field.FieldNum);
  for (const TCreateField& column : query.FCreateFields) {
    const TFieldDefinition* found = FindColumn(fields, column.FFieldName);
    const auto at = found == nullptr ? fields.end() : fields.begin() + (found - fields.data());
    if (column.FAddField) {
      if (found != nullptr) {
        if (column.FOnlyIfNotExists) continue;
        statement.Verifier().GeneralError(*column.FExpressionTokens,
                                          "Duplicate " + column.FFieldName + " column not allowed");
      }
      altered = true;
      TFieldDefinition added = ColumnDefinition(column, ++largest);
      const auto count = static_cast<int32_t>(fields.size());
      if (column.FAtPos >= 1 && column.FAtPos <= count + 1) {
        fields.insert(fields.begin() + (column.FAtPos - 1), std::move(added));
      } else {
        fields.push_back(std::move(added));
      }
      continue;
    }
    if (found == nullptr) {
      if (column.FOnlyIfExists) continue;
      UnknownColumnError(statement, *column.FExpressionTokens);
    }
    if (column.FDropField) {
      fields.erase(at);
      altered = true;
      continue;
    }
    TFieldDefinition field = *found;
    if (RedefineColumn(field, column)) altered = true;
    const auto count = static_cast<int32_t>(fields.size());
    if (column.FAtPos >= 1) {
      const int32_t from = static_cast<int32_t>(at - fields.begin());
      const int32_t to = std::min(column.FAtPos, count) - 1;
      if (to != from) altered = true;
      fields.erase(at);
      fields.insert(fields.begin() + to, std::move(field));
    } else {
      *at = std::move(field);
    }
  }
}

void ApplyKeyAlterations(TDataQuery& query, TDataCursor& cursor, TTableDescription& d,
                         bool& altered) {
  TQueryStatement& statement = query.Statement();
  bool primaryDropped = false;
  for (const TCreateIndex& key : query.FCreateIndexes) {
    altered = true;
    if (key.FDropIndex) {
      d.Indexes[0] = TIndexDefinition::AutoPrimary();
      primaryDropped = true;
      continue;
    }
    if (key.FAddIndex && !cursor.AutoPrimaryIndex() && !primaryDropped) {
      statement.Verifier().GeneralError(
          key.FLine, key.FColumn,
          "Cannot REDEFINE an existing primary index using the ADD keyword");
    }
    d.Indexes[0] = KeyDefinition(statement, key, d.Fields);
    d.Indexes[0].IndexName.clear();
  }
}

// The table's description with the alterations applied, read from the
// open cursor; nothing when the statement changes nothing.
std::optional<TTableDescription> AlteredDescription(TDataQuery& query, TDataCursor& cursor) {
  bool altered = query.FStructureAltered;
  TTableDescription d;
  std::string password;
  const TDataHeader header = cursor.GetDataHeader(password);
  const auto take = [&](bool given, auto& target, const auto& statementValue,
                        const auto& tableValue) {
    target = given ? statementValue : tableValue;
    if (given) altered = true;
  };
  take(query.FEncryptedSet, d.Encrypted, query.FEncrypted, header.Encrypted);
  take(query.FEncryptedSet, d.Password, query.FEncryptionPassword, password);
  if (!d.Encrypted) d.Password.clear();
  take(query.FLocaleIDSet, d.LocaleID, query.FLocaleID, header.LocaleID);
  take(query.FIndexPageSizeSet, d.IndexPageSize, query.FIndexPageSize, cursor.IndexPageSize());
  take(query.FBlobBlockSizeSet, d.BlobBlockSize, query.FBlobBlockSize, cursor.BlobBlockSize());
  take(query.FDescriptionSet, d.Description, query.FDescription, header.Description);
  take(query.FUserMajorVersionSet, d.UserMajorVersion, query.FUserMajorVersion,
       header.UserMajorVersion);
  take(query.FUserMinorVersionSet, d.UserMinorVersion, query.FUserMinorVersion,
       header.UserMinorVersion);
  d.LastAutoIncID = query.FLastAutoInc;  // -1 keeps the table's
  if (TextParamsGiven(query)) {
    altered = true;
    d.TextIndexParams = TextParamsOf(query);
  } else {
    d.TextIndexParams = {};  // empty sets keep the table's
  }

  d.Fields = cursor.DataTable().FieldDefinitions();
  ApplyColumnAlterations(query, d.Fields, altered);

  d.IndexCount = cursor.IndexCount();
  for (int i = 0; i <= d.IndexCount; ++i) d.Indexes[i] = cursor.GetIndexDefinition(i);
  d.Indexes[kFullTextIndexPos] = cursor.GetIndexDefinition(kFullTextIndexPos);
  ApplyKeyAlterations(query, cursor, d, altered);
  if (query.FCreateTextIndex != nullptr) {
    altered = true;
    d.Indexes[kFullTextIndexPos] =
        TextIndexDefinition(query.Statement(), *query.FCreateTextIndex, d.Fields);
  }
  if (!altered) return std::nullopt;
  return d;
}

std::optional<TTableDescription> ReadAlteredDescription(TDataQuery& query) {
  const TOpenTarget target(query, true, true);
  return AlteredDescription(query, target.Cursor());
}

}  // namespace

void PrepareAlterTable(TDataQuery& query) {
  RefuseColumnKeys(query);
  query.OpenResultTarget();
  if (query.FOnlyIfExists && !TargetExists(query)) return;
  ReadAlteredDescription(query);
}

void ExecuteAlterTable(TDataQuery& query, TDataCursor*&) {
  if (query.FOnlyIfExists && !TargetExists(query)) return;
  // Made now from the table as it is: an earlier execution may have
  // changed it.
  std::optional<TTableDescription> description = ReadAlteredDescription(query);
  if (!description) return;
  TDataCursor& cursor = ClosedTarget(query, true);
  const TLossPolicy losses(query, cursor, true);
  TAlterTableOptions options;
  options.SuppressBackups = query.FNoBackups;
  // Stop words not given stay, as do the character sets not given.
  options.KeepStopWords = !query.FStopWordsSet;
  const TRestructureResult result = AlterTable(cursor, std::move(*description), options);
  losses.Check(result);
  query.FRowsAffected = result.RecordsLost;
}

}  // namespace cairn
