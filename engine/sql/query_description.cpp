#include "engine/sql/query_description.h"

#include "engine/expr/expression_description.h"

namespace cairn {
namespace {

using TLines = std::vector<std::string>;

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

std::string TableText(const TSourceTable& table) {
  std::string text = table.FTableName;
  if (!table.FAliasName.empty()) text += " AS " + table.FAliasName;
  if (table.FExclusive) text += " EXCLUSIVE";
  return text;
}

std::string FieldText(const TCreateField& field) {
  std::string text = field.FFieldName;
  if (!field.FNewFieldName.empty()) text += " AS " + field.FNewFieldName;
  if (field.FDataType != dtNone) {
    text += " " + DataTypeText({field.FDataType, field.FSubType, field.FLength, field.FDecimals});
  }
  if (field.FAtPos != 0) text += " AT " + std::to_string(field.FAtPos);
  if (field.FDescriptionSet) text += " DESCRIPTION " + Quoted(field.FDescription);
  if (field.FRequiredSet) text += field.FRequired ? " NOT NULL" : " NULLABLE";
  if (field.FDefaultValueSet) text += " DEFAULT " + Quoted(field.FDefaultValue);
  if (field.FMinimumValueSet) text += " MIN " + Quoted(field.FMinimumValue);
  if (field.FMaximumValueSet) text += " MAX " + Quoted(field.FMaximumValue);
  if (field.FCharCaseSet) {
    text += field.FCharCase == fcUpperCase   ? " CHARCASE UPPER"
            : field.FCharCase == fcLowerCase ? " CHARCASE LOWER"
                                             : " CHARCASE NOCHANGE";
  }
  if (field.FCompressionSet) text += " COMPRESS " + std::to_string(field.FCompression);
  if (field.FOnlyIfExists) text += " IF EXISTS";
  if (field.FOnlyIfNotExists) text += " IF NOT EXISTS";
  return text;
}

std::string IndexText(const TCreateIndex& index) {
  std::string text = index.FAddIndex        ? "add primary key:"
                     : index.FRedefineIndex ? "redefine primary key:"
                     : index.FDropIndex     ? "drop primary key"
                     : index.FTextIndex     ? "text index:"
                                            : "index:";
  if (!index.FIndexName.empty() && !index.FTextIndex) text += " " + index.FIndexName;
  if (!index.FConstraintName.empty()) text += " CONSTRAINT " + index.FConstraintName;
  if (!index.FDropIndex) {
    text += " (";
    for (size_t i = 0; i < index.FFieldsList.size(); ++i) {
      if (i > 0) text += ", ";
      text += index.FFieldsList[i].FFieldName;
      if (index.FFieldsList[i].FDescending) text += " DESC";
    }
    text += ")";
  }
  if (index.FUnique) text += " UNIQUE";
  if (index.FCaseInsensitive) text += " NOCASE";
  static constexpr const char* kCompression[] = {"NONE", "DUPBYTE", "TRAILBYTE", "FULL"};
  if (index.FCompressionLevel != icNone && index.FCompressionLevel <= icFull) {
    text += std::string(" COMPRESS ") + kCompression[index.FCompressionLevel];
  }
  if (index.FNoKeyStats) text += " NOKEYSTATS";
  return text;
}

void Nested(TLines& lines, const std::string& title, const TDataQuery& query) {
  lines.push_back(title + ":");
  for (const std::string& line : DescribeQuery(query)) lines.push_back("  " + line);
}

void DescribeTableOptions(TLines& lines, const TDataQuery& q) {
  if (q.FCreateTextIndex) lines.push_back(IndexText(*q.FCreateTextIndex));
  if (q.FStopWordsSet) {
    std::string words;
    for (const std::string& word : q.FStopWords) words += (words.empty() ? "" : " ") + word;
    lines.push_back("stop words: " + Quoted(words));
  }
  if (q.FSpaceCharsSet) lines.push_back("space chars: " + Quoted(q.FSpaceChars));
  if (q.FIncludeCharsSet) lines.push_back("include chars: " + Quoted(q.FIncludeChars));
  if (q.FDescriptionSet) lines.push_back("description: " + Quoted(q.FDescription));
  if (q.FIndexPageSizeSet) lines.push_back("index page size: " + std::to_string(q.FIndexPageSize));
  if (q.FBlobBlockSizeSet) lines.push_back("blob block size: " + std::to_string(q.FBlobBlockSize));
  if (q.FLocaleIDSet) lines.push_back("locale: " + std::to_string(q.FLocaleID));
  if (q.FEncryptedSet) lines.push_back(q.FEncrypted ? "encrypted with: '***'" : "not encrypted");
  if (q.FUserMajorVersionSet) {
    lines.push_back("user major version: " + std::to_string(q.FUserMajorVersion));
  }
  if (q.FUserMinorVersionSet) {
    lines.push_back("user minor version: " + std::to_string(q.FUserMinorVersion));
  }
  if (q.FLastAutoInc >= 0) lines.push_back("last autoinc: " + std::to_string(q.FLastAutoInc));
}

void DescribeSources(TLines& lines, const TDataQuery& q, size_t first, const char* label) {
  for (size_t i = first; i < q.FSourceTables.size(); ++i) {
    lines.push_back(std::string(label) + ": " + TableText(*q.FSourceTables[i]));
  }
  for (const TJoinExpression& join : q.FJoinExpressions) {
    static constexpr const char* kJoins[] = {"CROSS", "INNER", "LEFT OUTER", "RIGHT OUTER",
                                             "FULL OUTER"};
    lines.push_back(std::string("join: ") + kJoins[join.FJoinType] + " " +
                    TableText(*join.FTargetTable) + " ON " + DescribeExpression(*join.FJoinTokens));
  }
}

void DescribeSelect(TLines& lines, const TDataQuery& q) {
  if (q.FIdentityOnly) lines.push_back("@@IDENTITY");
  if (q.FDistinctResult) lines.push_back("distinct");
  for (const TResultField& column : q.FResultFields) {
    std::string text = "column: " + DescribeExpression(*column.FExpressionTokens);
    if (!column.FAutoResultName) text += " AS " + column.FResultName;
    lines.push_back(text);
  }
  if (!q.FResultTableName.empty()) lines.push_back("into: " + q.FResultTableName);
  DescribeSources(lines, q, 0, "from");
  if (q.FWhereExpressionTokens) {
    lines.push_back("where: " + DescribeExpression(*q.FWhereExpressionTokens));
  }
  for (const TGroupByField& item : q.FGroupByFields) {
    lines.push_back("group by: " + DescribeExpression(*item.FExpressionTokens));
  }
  if (q.FHavingExpressionTokens) {
    lines.push_back("having: " + DescribeExpression(*q.FHavingExpressionTokens));
  }
  for (const TOrderByField& item : q.FOrderByFields) {
    lines.push_back("order by: " + DescribeExpression(*item.FExpressionTokens) +
                    (item.FDescending ? " DESC" : ""));
  }
  if (q.FOrderByCaseInsensitive) lines.push_back("order by nocase");
  if (q.FTopRows >= 0) lines.push_back("top: " + std::to_string(q.FTopRows));
  DescribeTableOptions(lines, q);
}

void DescribeChanges(TLines& lines, const TDataQuery& q) {
  if (!q.FSourceTables.empty()) {
    const char* label = q.FQueryType == qtInsert ? "into" : "table";
    if (q.FQueryType == qtDelete) {
      DescribeSources(lines, q, 0, "from");
    } else {
      lines.push_back(std::string(label) + ": " + TableText(*q.FSourceTables[0]));
    }
  }
  for (size_t i = 0; i < q.FUpdateFields.size(); ++i) {
    if (q.FQueryType == qtUpdate && i < q.FUpdateValues.size()) {
      lines.push_back("set: " + q.FUpdateFields[i].FFieldName + " = " +
                      DescribeExpression(*q.FUpdateValues[i].FExpressionTokens));
    } else {
      lines.push_back("column: " + q.FUpdateFields[i].FFieldName);
    }
  }
  if (q.FQueryType == qtInsert) {
    for (const TUpdateValue& value : q.FUpdateValues) {
      lines.push_back("value: " + DescribeExpression(*value.FExpressionTokens));
    }
  }
  if (q.FQueryType == qtUpdate) DescribeSources(lines, q, 1, "from");
  if (q.FWhereExpressionTokens) {
    lines.push_back("where: " + DescribeExpression(*q.FWhereExpressionTokens));
  }
  if (q.FCommitIntervalSet)
    lines.push_back("commit interval: " + std::to_string(q.FCommitInterval));
  if (q.FCommitFlush) lines.push_back("commit flush");
}

void DescribeTableStatement(TLines& lines, const TDataQuery& q) {
  lines.push_back("table: " + q.FResultTableName);
  if (!q.FNewResultTableName.empty()) lines.push_back("to: " + q.FNewResultTableName);
  if (!q.FResultIndexName.empty() && q.FQueryType != qtCreateIndex) {
    lines.push_back((q.FQueryType == qtOptimizeTable ? "on: " : "index: ") + q.FResultIndexName);
  }
  if (q.FResultExclusive) lines.push_back("exclusive");
  if (!q.FResultFile.empty()) lines.push_back("file: " + q.FResultFile);
  if (q.FQueryType == qtExportTable || q.FQueryType == qtImportTable) {
    lines.push_back("delimiter: " + Quoted(std::string(1, q.FDelimiter)));
    if (q.FHeaders) lines.push_back("with headers");
    for (const auto& column : q.FFields) lines.push_back("column: " + column->FFieldName);
    lines.push_back("date format: " + Quoted(q.FDateFormat));
    lines.push_back("time format: " + Quoted(q.FTimeFormat));
    lines.push_back("decimal separator: " + Quoted(std::string(1, q.FDecSeparator)));
  }
  for (const TCreateField& field : q.FCreateFields) {
    const char* label = field.FAddField        ? "add column: "
                        : field.FRedefineField ? "redefine column: "
                        : field.FDropField     ? "drop column: "
                                               : "column: ";
    lines.push_back(label + FieldText(field));
  }
  for (const TCreateIndex& index : q.FCreateIndexes) lines.push_back(IndexText(index));
  DescribeTableOptions(lines, q);
  if (q.FForceIndexRebuild) lines.push_back("force index rebuild");
  if (q.FNoBackups) lines.push_back("no backups");
}

}  // namespace

std::vector<std::string> DescribeQuery(const TDataQuery& q) {
  TLines lines = {std::string(QueryTypeName(q.FQueryType))};
  if (q.FOnlyIfExists) lines.push_back("if exists");
  if (q.FOnlyIfNotExists) lines.push_back("if not exists");
  switch (q.FQueryType) {
    case qtSelect:
      DescribeSelect(lines, q);
      break;
    case qtInsert:
    case qtUpdate:
    case qtDelete:
      DescribeChanges(lines, q);
      break;
    case qtStartTransaction:
      for (const std::string& table : q.FTransactionTables) lines.push_back("table: " + table);
      break;
    case qtRollback:
      break;
    case qtCommit:
      if (q.FCommitFlush) lines.push_back("flush");
      break;
    default:
      DescribeTableStatement(lines, q);
  }
  if (q.FNoJoinOptimizations) lines.push_back("no join optimizations");
  if (q.FJoinOptimizeCosts) lines.push_back("join optimize costs");
  if (!q.FConstantParameters.empty()) {
    lines.push_back("parameters: " + std::to_string(q.FConstantParameters.size()));
  }
  for (size_t i = 0; i < q.FSubQueries.size(); ++i) {
    const bool insertSelect = q.FSubQueries[i]->FSubSelectType == TSubSelectType::stInsertSelect;
    Nested(lines, insertSelect ? "select" : "sub-query " + std::to_string(i + 1),
           *q.FSubQueries[i]);
  }
  static constexpr const char* kMerges[] = {
      "", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
  for (const auto& part : q.FMergeQueries) Nested(lines, kMerges[part->FMergeType], *part);
  return lines;
}

}  // namespace cairn
