#include "engine/sql/query_parser.h"

#include <charconv>
#include <limits>

#include "engine/core/engine.h"
#include "platform/text.h"

namespace cairn {
namespace {

struct TTableKeyword {
  std::string_view Word;
  uint8_t QueryType;
};

// Statements whose first keyword needs TABLE after it.
constexpr TTableKeyword kTableStatements[] = {
    {"ALTER", qtAlterTable},   {"EMPTY", qtEmptyTable},     {"OPTIMIZE", qtOptimizeTable},
    {"EXPORT", qtExportTable}, {"IMPORT", qtImportTable},   {"VERIFY", qtVerifyTable},
    {"REPAIR", qtRepairTable}, {"UPGRADE", qtUpgradeTable}, {"RENAME", qtRenameTable},
};

constexpr std::string_view kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

}  // namespace

std::string_view QueryTypeName(uint8_t queryType) {
  static constexpr std::string_view kNames[] = {"UNKNOWN",
                                                "SELECT",
                                                "INSERT",
                                                "UPDATE",
                                                "DELETE",
                                                "CREATE TABLE",
                                                "ALTER TABLE",
                                                "EMPTY TABLE",
                                                "OPTIMIZE TABLE",
                                                "EXPORT TABLE",
                                                "IMPORT TABLE",
                                                "VERIFY TABLE",
                                                "REPAIR TABLE",
                                                "UPGRADE TABLE",
                                                "DROP TABLE",
                                                "RENAME TABLE",
                                                "CREATE INDEX",
                                                "DROP INDEX",
                                                "START TRANSACTION",
                                                "ROLLBACK",
                                                "COMMIT",
                                                "BACKUP",
                                                "RESTORE"};
  return queryType < std::size(kNames) ? kNames[queryType] : kNames[0];
}

void TQueryParser::SetKind(uint8_t queryType) {
  Q.FQueryType = queryType;
  P.FErrorContext = std::string(QueryTypeName(queryType)) + " SQL statement";
}

void TQueryParser::ParseStatement() {
  if (P.CheckToken('(') || P.CheckTokenSymbol("SELECT")) {
    ParseSelect();
  } else if (P.SkipSymbol("INSERT")) {
    SetKind(qtInsert);
    ParseInsert();
  } else if (P.SkipSymbol("UPDATE")) {
    SetKind(qtUpdate);
    ParseUpdate();
  } else if (P.SkipSymbol("DELETE")) {
    SetKind(qtDelete);
    ParseDelete();
  } else if (P.SkipSymbol("CREATE")) {
    if (P.SkipSymbol("TABLE")) {
      SetKind(qtCreateTable);
      ParseCreateTable();
    } else if (P.CheckTokenSymbol("INDEX") || P.CheckTokenSymbol("UNIQUE") ||
               P.CheckTokenSymbol("NOCASE")) {
      SetKind(qtCreateIndex);
      ParseCreateIndex();
    } else {
      P.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE");
    }
  } else if (P.SkipSymbol("DROP")) {
    if (P.SkipSymbol("TABLE")) {
      SetKind(qtDropTable);
      ParseTableStatement(qtDropTable);
    } else if (P.SkipSymbol("INDEX")) {
      SetKind(qtDropIndex);
      ParseDropIndex();
    } else {
      P.ExpectedExpressionError("TABLE or INDEX");
    }
  } else if (P.SkipSymbol("START")) {
    P.ErrorIfNotSkipSymbol("TRANSACTION");
    SetKind(qtStartTransaction);
    ParseTransaction();
  } else if (P.SkipSymbol("ROLLBACK")) {
    SetKind(qtRollback);
    P.SkipSymbol("WORK");
  } else if (P.SkipSymbol("COMMIT")) {
    SetKind(qtCommit);
    P.SkipSymbol("WORK");
    Q.FCommitFlush = P.SkipSymbol("FLUSH");
  } else {
    const TTableKeyword* statement = nullptr;
    for (const TTableKeyword& candidate : kTableStatements) {
      if (P.CheckTokenSymbol(candidate.Word)) statement = &candidate;
    }
    if (statement == nullptr) P.ExpectedExpressionError(kStatementWords);
    P.NextToken();
    P.ErrorIfNotSkipSymbol("TABLE");
    SetKind(statement->QueryType);
    if (statement->QueryType == qtAlterTable) {
      ParseAlterTable();
    } else {
      ParseTableStatement(statement->QueryType);
    }
  }
  // A statement ends with ";", which is not read past, or with the text.
  if (!P.CheckToken(';') && !P.CheckToken(tkEndOfText)) {
    P.ExpectedExpressionError("end of statement");
  }
}

void TQueryParser::ParseSelectQuery() {
  if (!P.CheckToken('(') && !P.CheckTokenSymbol("SELECT")) P.ExpectedExpressionError("SELECT");
  ParseSelect();
}

// DROP, EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, RENAME, EXPORT and IMPORT
// TABLE: the table, then the statement's own options.
void TQueryParser::ParseTableStatement(uint8_t queryType) {
  Q.FOnlyIfExists = ReadIfExists();
  Q.FResultTableName = ReadTableName();
  switch (queryType) {
    case qtOptimizeTable:
      if (P.SkipSymbol("ON")) Q.FResultIndexName = ReadName("index name");
      Q.FNoBackups = P.SkipSymbol("NOBACKUP");
      break;
    case qtRepairTable:
      Q.FForceIndexRebuild = P.SkipSymbol("FORCEINDEXREBUILD");
      break;
    case qtRenameTable:
      P.ErrorIfNotSkipSymbol("TO");
      Q.FNewResultTableName = ReadTableName();
      break;
    case qtExportTable:
    case qtImportTable:
      Q.FResultExclusive = P.SkipSymbol("EXCLUSIVE");
      P.ErrorIfNotSkipSymbol(queryType == qtExportTable ? "TO" : "FROM");
      Q.FResultFile = ReadName("file name");
      ParseFileOptions();
      break;
  }
}

void TQueryParser::ParseFileOptions() {
  if (P.SkipSymbol("DELIMITER")) Q.FDelimiter = ReadCharacter();
  if (P.SkipSymbol("WITH")) {
    P.ErrorIfNotSkipSymbol("HEADERS");
    Q.FHeaders = true;
  }
  if (P.SkipSymbol("COLUMNS")) {
    P.ErrorIfNotSkipToken('(');
    do {
      Q.FFields.push_back(ReadNameToken("column name"));
    } while (P.SkipToken(','));
    P.ErrorIfNotSkipToken(')');
  }
  if (P.SkipSymbol("DATE")) Q.FDateFormat = ReadString();
  if (P.SkipSymbol("TIME")) Q.FTimeFormat = ReadString();
  if (P.SkipSymbol("DECIMAL")) Q.FDecSeparator = ReadCharacter();
}

void TQueryParser::ParseTransaction() {
  if (!P.SkipSymbol("WITH")) return;
  do {
    Q.FTransactionTables.push_back(ReadTableName());
  } while (P.SkipToken(','));
}

std::string TQueryParser::ReadName(std::string_view expected) {
  if (!P.TokenIsSymbol()) P.ExpectedExpressionError(expected);
  std::string name(Trim(P.TokenAsString()));
  P.NextToken();
  return name;
}

std::unique_ptr<TExpToken> TQueryParser::ReadNameToken(std::string_view expected) {
  if (!P.TokenIsSymbol()) P.ExpectedExpressionError(expected);
  auto node = std::make_unique<TExpToken>(etFIELD, eoFIELD);
  node->FFieldName = Trim(P.TokenAsString());
  node->FTokenLiteral = P.TokenLiteralString();
  node->FLine = P.Token().Start.Line;
  node->FColumn = P.Token().Start.Column;
  P.NextToken();
  return node;
}

std::string TQueryParser::ReadTableName() {
  std::string name = ReadName("table name");
  if (P.SkipToken('\\')) name.append(1, '\\').append(ReadName("table name"));
  return name;
}

int64_t TQueryParser::ReadInteger(int64_t minimum, int64_t maximum) {
  if (!P.CheckToken(tkInteger)) P.ExpectedExpressionError("Integer");
  const std::string_view digits = P.TokenLiteralString();
  uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || value > static_cast<uint64_t>(maximum) ||
      static_cast<int64_t>(value) < minimum) {
    P.ExpectedExpressionError("Integer between " + std::to_string(minimum) + " and " +
                              std::to_string(maximum));
  }
  P.NextToken();
  return static_cast<int64_t>(value);
}

std::string TQueryParser::ReadString() {
  if (!P.TokenIsString()) P.ExpectedExpressionError("String");
  std::string text = P.TokenAsString();
  P.NextToken();
  return text;
}

std::string TQueryParser::ReadAnyToken() {
  if (P.CheckToken(tkEndOfText)) P.ExpectedExpressionError("String");
  std::string text = P.TokenAsString();
  P.NextToken();
  return text;
}

// A constant expression taken as text: string and character constants,
// joined with "+" or "||" (NULL and the empty string add nothing).
std::string TQueryParser::ReadConstantText(std::unique_ptr<TExpToken>* expression) {
  auto tree = P.ParseExpression1(0);
  std::string text;
  std::vector<const TExpToken*> pending = {tree.get()};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node->FTokenType == etBINARY && node->FTokenOperator == eoADD) {
      pending.push_back(node->FRightExpToken.get());
      pending.push_back(node->FLeftExpToken.get());
    } else if (node->FTokenType == etCONST && (node->FIsNull || node->FDataType == dtString)) {
      if (!node->FIsNull) text += node->StringValue();
    } else {
      P.ExpectedNodeError("constant text", *node);
    }
  }
  if (expression != nullptr) *expression = std::move(tree);
  return text;
}

// DELIMITER and DECIMAL: a constant text of exactly one ASCII character.
char TQueryParser::ReadCharacter() {
  std::unique_ptr<TExpToken> expression;
  const std::string text = ReadConstantText(&expression);
  if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80) {
    P.ExpectedNodeError("single ASCII character", *expression);
  }
  return text[0];
}

void TQueryParser::ReadLocale() {
  if (P.SkipSymbol("CODE")) {
    const std::string_view digits = P.TokenLiteralString();
    int32_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (!P.CheckToken(tkInteger) || error != std::errc() || !Engine().IsValidLocale(id)) {
      P.ExpectedExpressionError("locale code");
    }
    P.NextToken();
    Q.FLocaleID = id;
  } else {
    if (!P.TokenIsSymbol() || !Engine().IsValidLocaleConstant(Trim(P.TokenAsString()))) {
      P.ExpectedExpressionError("locale constant");
    }
    Q.FLocaleID = Engine().ConvertLocaleConstantToID(Trim(P.TokenAsString()));
    P.NextToken();
  }
  Q.FLocaleIDSet = true;
}

// ENCRYPTED WITH 'password'; the empty password stores the table without
// encryption.
void TQueryParser::ReadEncryption() {
  P.ErrorIfNotSkipSymbol("WITH");
  Q.FEncryptionPassword = ReadString();
  Q.FEncrypted = !Q.FEncryptionPassword.empty();
  Q.FEncryptedSet = true;
}

bool TQueryParser::ReadIfExists() {
  if (!P.SkipSymbol("IF")) return false;
  P.ErrorIfNotSkipSymbol("EXISTS");
  return true;
}

bool TQueryParser::ReadIfNotExists() {
  if (!P.SkipSymbol("IF")) return false;
  P.ErrorIfNotSkipSymbol("NOT");
  P.ErrorIfNotSkipSymbol("EXISTS");
  return true;
}

std::unique_ptr<TExpToken> TQueryParser::ParseExpression(TParseModifiers options,
                                                         std::string& literal) {
  const size_t start = P.Token().Start.Offset;
  auto tree = P.ParseExpression1(options);
  literal = P.TextFrom(start);
  return tree;
}

}  // namespace cairn
