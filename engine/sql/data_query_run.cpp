// Preparation and execution of a parsed query: the dispatch by kind, the
// plan's header and footer, the timing, and the target table.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_rules.h"
#include "engine/sql/data_query.h"
#include "engine/sql/ddl_support.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_text.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cairn {
namespace {

struct TKindHandlers {
  TQueryPreparer Prepare = nullptr;
  TQueryExecutor Execute = nullptr;
};

TKindHandlers HandlersOf(uint8_t queryType) {
  switch (queryType) {
    case qtSelect:
      return {PrepareSelect, ExecuteSelect};
    case qtInsert:
    case qtUpdate:
    case qtDelete:
      return {PrepareChange, ExecuteChange};
    case qtCreateTable:
      return {PrepareCreateTable, ExecuteCreateTable};
    case qtAlterTable:
      return {PrepareAlterTable, ExecuteAlterTable};
    case qtCreateIndex:
      return {PrepareCreateIndex, ExecuteCreateIndex};
    case qtDropIndex:
      return {PrepareDropIndex, ExecuteDropIndex};
    case qtEmptyTable:
      return {PrepareMaintenance, ExecuteEmptyTable};
    case qtOptimizeTable:
      return {PrepareMaintenance, ExecuteOptimizeTable};
    case qtVerifyTable:
      return {PrepareMaintenance, ExecuteVerifyTable};
    case qtRepairTable:
      return {PrepareMaintenance, ExecuteRepairTable};
    case qtUpgradeTable:
      return {PrepareMaintenance, ExecuteUpgradeTable};
    case qtDropTable:
      return {PrepareMaintenance, ExecuteDropTable};
    case qtRenameTable:
      return {PrepareRenameTable, ExecuteRenameTable};
    case qtExportTable:
      return {PrepareTableFile, ExecuteExportTable};
    case qtImportTable:
      return {PrepareTableFile, ExecuteImportTable};
    case qtStartTransaction:
      return {PrepareStartTransaction, ExecuteStartTransaction};
    case qtRollback:
      return {nullptr, ExecuteRollback};
    case qtCommit:
      return {nullptr, ExecuteCommit};
    default:
      return {};
  }
}

// The table-name prefix of the in-memory database.
constexpr std::string_view kMemoryDatabase = "Memory";

const std::string kTopRule(80, '=');
const std::string kChildRule(80, '-');

std::string_view MergeName(TMergeType type) {
  switch (type) {
    case mtUnion:
      return "UNION";
    case mtUnionAll:
      return "UNION ALL";
    case mtIntersect:
      return "INTERSECT";
    case mtIntersectAll:
      return "INTERSECT ALL";
    case mtExcept:
      return "EXCEPT";
    case mtExceptAll:
      return "EXCEPT ALL";
    case mtNone:
      break;
  }
  return {};
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// The shortest decimal text that reads back as the same double.
std::string ShortestDecimal(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace

bool IsBareTableName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == ':';
  });
}

TDataQuery::~TDataQuery() {
  ReleaseResultTarget();
}

void TDataQuery::ExecuteError(std::string_view message) const {
  Statement().ExecuteError(message);
}

void TDataQuery::PrepareQuery() {
  for (const auto& subQuery : FSubQueries) {
    subQuery->FQueryStatement = FQueryStatement;
    subQuery->PrepareQuery();
  }
  for (const auto& mergeQuery : FMergeQueries) {
    mergeQuery->FQueryStatement = FQueryStatement;
    mergeQuery->PrepareQuery();
  }
  const TKindHandlers handlers = HandlersOf(FQueryType);
  if (handlers.Execute == nullptr) {
    ExecuteError("The " + std::string(QueryTypeName(FQueryType)) +
                 " statement cannot be executed by this engine");
  }
  if (handlers.Prepare != nullptr) handlers.Prepare(*this);
}

void TDataQuery::ExecuteQuery(TDataCursor*& resultSet) {
  const auto started = std::chrono::steady_clock::now();
  TQueryStatement& statement = Statement();
  const bool plan = statement.GeneratePlan();
  if (plan) {
    const bool top = FParentQuery == nullptr;
    const std::string& rule = top ? kTopRule : kChildRule;
    statement.AddPlanLine(rule);
    if (top) {
      statement.AddPlanLine("SQL statement (Executed with 1.0 Build 1)");
    } else if (FMergeType != mtNone) {
      statement.AddPlanLine(std::string(MergeName(FMergeType)) + " query");
    } else {
      statement.AddPlanLine("Sub-query");
    }
    statement.AddPlanLine(rule);
    statement.AddPlanLine("");
    statement.AddPlanLine(WithoutTrailingBlanks(MaskEncryptionPasswords(FStatementText)));
    statement.AddPlanLine("");
  }
  FRowsAffected = 0;
  FExecutionTime = 0;
  for (const auto& subQuery : FSubQueries) {
    TDataCursor* ignored = nullptr;
    subQuery->ExecuteQuery(ignored);
  }
  for (const auto& mergeQuery : FMergeQueries) {
    TDataCursor* ignored = nullptr;
    mergeQuery->ExecuteQuery(ignored);
  }
  resultSet = nullptr;
  HandlersOf(FQueryType).Execute(*this, resultSet);
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
  FExecutionTime = ticks > 0 ? static_cast<double>(ticks) / 1000 : 0;
  if (!plan) return;
  if (FParentQuery == nullptr) {
    statement.AddPlanLine(kTopRule);
    statement.AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
                          ShortestDecimal(FExecutionTime) + " seconds");
    statement.AddPlanLine(kTopRule);
  } else {
    statement.AddPlanLine(kChildRule);
    statement.AddPlanLine("");
  }
}

// Target tables --------------------------------------------------------------

TDataDirectory& OpenTableDirectory(TDataDirectory& own, std::string_view written,
                                   std::string& tableName) {
  const auto fail = [&](const std::string& message) {
    TErrorItems items;
    items.DatabaseName = own.ProperDataDirectoryName();
    items.Message = message;
    RaiseError(CAIRN_SQLEXEC, items);
  };
  TDataSession& session = own.DataSession();
  const size_t split = written.find_last_of("\\:");
  tableName = std::string(split == std::string::npos ? written : written.substr(split + 1));
  if (!IsBareTableName(tableName)) fail("Invalid table name '" + tableName + "'");
  if (split == std::string::npos)
    return session.OpenDataDirectory(own.Name(), own.Directory(), own.FKeepTablesOpen, true);
  const std::string database(written.substr(0, split));
  if (SameText(database, kMemoryDatabase))
    return session.OpenDataDirectory(kMemoryDatabase, "", false, false);
  // A database the session has open by that name, else a directory that
  // exists.
  for (const auto& open : session.DataDirectories()) {
    if (!open->InMemory() && SameText(open->Name(), database)) {
      return session.OpenDataDirectory(open->Name(), open->Directory(), open->FKeepTablesOpen,
                                       true);
    }
  }
  std::error_code ignored;
  if (database.empty() || !std::filesystem::is_directory(database, ignored))
    fail("The database '" + database + "' does not exist");
  return session.OpenDataDirectory(database, database, false, false);
}

void TDataQuery::OpenResultTarget() {
  ReleaseResultTarget();
  std::string tableName;
  TDataDirectory& directory =
      OpenTableDirectory(Statement().DataDirectory(), FResultTableName, tableName);
  FResultDataDirectory = &directory;
  try {
    FResultTable = &TDataCursor::Create(directory);
    FResultTable->SetTableName(tableName);
  } catch (...) {
    ReleaseResultTarget();
    throw;
  }
}

TFieldDefinition ResultFieldDefinition(const TFieldDefinition* source, const TExpToken& node,
                                       uint16_t fieldNum, const std::string& name, bool hidden) {
  TFieldDefinition f;
  if (source != nullptr) {
    f = *source;
    if (f.SubType == stAutoInc) f.SubType = stNone;
  } else {
    const TNodeType type = TypeOfNode(node);
    f.DataType = type.DataType;
    f.SubType = type.SubType;
    if (type.DataType == dtString) f.Length = static_cast<uint16_t>(type.DataSize - 1);
    if (type.DataType == dtBytes || type.DataType == dtVarBytes) {
      f.Length = static_cast<uint16_t>(type.DataSize);
    }
    if (type.DataType == dtBCD) f.Decimals = type.Decimals;
  }
  f.FieldNum = fieldNum;
  f.FieldName = name;
  f.Description.clear();
  f.Required = false;
  f.CharCase = fcNoChange;
  f.Minimum.clear();
  f.Maximum.clear();
  f.Default.clear();
  f.Hidden = hidden;
  f.ExpressionField = false;
  f.ExpressionTokens.reset();
  f.DataSize = FieldDataSize(f.DataType, f.SubType, f.Length);
  return f;
}

std::string NewResultTableKey() {
  uint8_t bytes[32] = {};
  if (const int error = FillRandom(bytes, sizeof bytes); error != 0)
    RaiseError(static_cast<uint16_t>(OSError(error)));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  for (uint8_t b : bytes) {
    key.push_back(kDigits[b >> 4]);
    key.push_back(kDigits[b & 15]);
  }
  return key;
}

void MakeWithPassword(TDataSession& session, const TTableDescription& description,
                      const std::function<void()>& make) {
  // make may take the description apart: the key is read first.
  const std::string key = description.Encrypted ? description.Password : std::string();
  const bool added = description.Encrypted && !session.CheckForPassword(key);
  if (added) session.AddPassword(key);
  try {
    make();
  } catch (...) {
    if (added) session.DeletePassword(key);
    throw;
  }
  if (added) session.DeletePassword(key);
}

void TDataQuery::OpenSelectResultTable() {
  ReleaseResultTarget();
  TDataSession& session = Statement().DataSession();
  const std::string path = session.PrivateDirectory();
  TDataDirectory& directory = session.OpenDataDirectory(path, path, false, false);
  FResultDataDirectory = &directory;
  try {
    std::string name = directory.GetTempDataTableName();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    FResultTable = &TDataCursor::Create(directory);
    FResultTable->SetTableName(name);
    FResultTable->SetErrorTableName("query (" + name + ")");
  } catch (...) {
    ReleaseResultTarget();
    throw;
  }
}

void TDataQuery::ReleaseResultTarget() {
  if (FResultDataDirectory == nullptr) return;
  TDataSession& session = Statement().DataSession();
  // A directory that the session is freeing (or has freed) frees its
  // cursors itself.
  const auto& open = session.DataDirectories();
  const bool alive = std::any_of(open.begin(), open.end(),
                                 [&](const auto& d) { return d.get() == FResultDataDirectory; });
  if (alive) {
    if (FResultTable != nullptr) FResultTable->Free();
    session.CloseDataDirectory(FResultDataDirectory);
  }
  FResultTable = nullptr;
  FResultDataDirectory = nullptr;
}

void TDataQuery::ReplaceResultTarget(TTableDescription description, bool keepOpen) {
  CreateTable(ClosedTarget(*this, true), std::move(description), true, keepOpen);
}

int32_t TDataQuery::CommitInterval(uint32_t recordSize) const {
  if (FCommitIntervalSet) return std::max(FCommitInterval, 1);
  const TDataEngine& engine = Statement().DataDirectory().DataEngine();
  const int64_t records = recordSize == 0 ? 1 : 2 * int64_t{engine.FMaxDataBufferSize} / recordSize;
  return static_cast<int32_t>(
      std::clamp<int64_t>(std::min<int64_t>(records, engine.FMaxDataBufferCount), 1, INT32_MAX));
}

}  // namespace cairn
