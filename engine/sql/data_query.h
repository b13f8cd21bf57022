// The parsed form of one SQL statement: which statement it is and every
// clause in structured form.
//
// ParseQuery fills it from the parser's current token; preparation and
// execution read it (and add their own state later). Everything here is
// plain data: names as written (quotes removed, trimmed), expression trees
// with their texts and positions, the options given and a flag for each
// option that has no "not given" value of its own.
//
// Sub-selects (IN (SELECT ...)), the SELECT of INSERT ... SELECT and the
// UNION, INTERSECT and EXCEPT parts are child queries of the query they
// appear in; "?" parameters are collected by the top-level query in the
// order they appear.
//
// Preparation and execution (PrepareQuery, ExecuteQuery) run by statement
// kind; the kinds' preparers and executors are listed in query_kinds.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/index_definition.h"

namespace cairn {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TQueryStatement;
class TSelectQuery;
// Frees a TSelectQuery where its type is complete (select_statement.cpp).
struct TSelectQueryDelete {
  void operator()(TSelectQuery* select) const;
};
struct TTableDescription;

// A table name that stays a name inside its directory: not empty, not ".",
// without "..", "/", "\", ":" or control characters.
bool IsBareTableName(std::string_view name);

// ORDER BY columns of one SELECT: the result's index takes no more key
// fields besides the record identifier that keeps equal keys apart.
constexpr size_t kMaxOrderByFields = 127;

// Statement kinds (FQueryType).
enum TQueryType : uint8_t {
  qtUnknown = 0,
  qtSelect = 1,
  qtInsert = 2,
  qtUpdate = 3,
  qtDelete = 4,
  qtCreateTable = 5,
  qtAlterTable = 6,
  qtEmptyTable = 7,
  qtOptimizeTable = 8,
  qtExportTable = 9,
  qtImportTable = 10,
  qtVerifyTable = 11,
  qtRepairTable = 12,
  qtUpgradeTable = 13,
  qtDropTable = 14,
  qtRenameTable = 15,
  qtCreateIndex = 16,
  qtDropIndex = 17,
  qtStartTransaction = 18,
  qtRollback = 19,
  qtCommit = 20,
  qtBackup = 21,   // named, never parsed
  qtRestore = 22,  // named, never parsed
};

// "SELECT", "CREATE TABLE", ...; "UNKNOWN" for any other value.
std::string_view QueryTypeName(uint8_t queryType);

// Scoped: stNone would collide with the sub-type codes.
enum class TSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

enum TMergeType : uint8_t {
  mtNone,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll
};

enum TJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };

// A column of CREATE TABLE, or a column alteration of ALTER TABLE.
struct TCreateField {
  std::string FFieldName;
  std::string FNewFieldName;   // REDEFINE with a new name
  uint16_t FFieldNum = 0;      // assigned by preparation
  uint8_t FDataType = dtNone;  // dtNone: no data type given (REDEFINE, DROP)
  uint8_t FSubType = stNone;
  uint16_t FLength = 0;  // string, bytes, varbytes; characters for wide strings
  uint8_t FDecimals = 0;
  std::string FDescription;
  bool FRequired = false;
  uint8_t FCharCase = fcNoChange;
  uint8_t FCompression = 0;
  std::string FMinimumValue;
  std::string FMaximumValue;
  std::string FDefaultValue;
  bool FDescriptionSet = false;
  bool FRequiredSet = false;
  bool FCharCaseSet = false;
  bool FCompressionSet = false;
  bool FMinimumValueSet = false;
  bool FMaximumValueSet = false;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  int32_t FAtPos = 0;  // 1-based position asked for with AT, 0 when not given
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  // Field nodes of the names, for positions in messages.
  std::unique_ptr<TExpToken> FExpressionTokens;
  std::string FExpressionLiteral;
  std::unique_ptr<TExpToken> FNewExpressionTokens;
  std::string FNewExpressionLiteral;
};

struct TCreateIndexField {
  std::string FFieldName;
  bool FDescending = false;
  std::unique_ptr<TExpToken> FExpressionTokens;  // the name's field node
  std::string FExpressionLiteral;
};

// A key clause (column-level PRIMARY KEY or UNIQUE, a table-level key, a key
// alteration), the index of CREATE INDEX, or the full-text index.
struct TCreateIndex {
  std::string FIndexName;  // a column-level UNIQUE takes its column's name
  std::string FConstraintName;
  std::vector<TCreateIndexField> FFieldsList;
  bool FUnique = false;  // UNIQUE, or a PRIMARY KEY clause
  bool FCaseInsensitive = false;
  uint8_t FCompressionLevel = icNone;
  bool FNoKeyStats = false;
  // Key alterations of ALTER TABLE; a column-level key inside ADD or
  // REDEFINE has none of the three.
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  int32_t FLine = 0;  // where the clause began
  int32_t FColumn = 0;
};

// A table of FROM, JOIN, INSERT INTO, UPDATE or DELETE FROM.
struct TSourceTable {
  std::string FTableName;  // as written, a database part joined with "\"
  std::string FAliasName;  // empty when none was given
  bool FExclusive = false;
  int32_t FOutputOrder = 0;  // 1-based position among the query's tables
  int32_t FLine = 0;         // of the table's name
  int32_t FColumn = 0;
};

// A JOIN clause as written, before the joins are placed.
struct TJoinExpression {
  TJoinType FJoinType = jtInner;
  TSourceTable* FTargetTable = nullptr;  // one of the query's source tables
  std::unique_ptr<TExpToken> FJoinTokens;
};

struct TResultField {
  std::string FExpressionLiteral;
  std::unique_ptr<TExpToken> FExpressionTokens;
  std::string FResultName;      // the AS name
  bool FAutoResultName = true;  // no name was given
};

struct TGroupByField {
  std::string FExpressionLiteral;
  std::unique_ptr<TExpToken> FExpressionTokens;
};

struct TOrderByField {
  std::string FExpressionLiteral;
  std::unique_ptr<TExpToken> FExpressionTokens;
  bool FDescending = false;
};

// A column of INSERT's list or of UPDATE's SET.
struct TUpdateField {
  std::string FFieldName;
  std::string FExpressionLiteral;
  std::unique_ptr<TExpToken> FExpressionTokens;  // the name's field node
};

struct TUpdateValue {
  std::string FExpressionLiteral;
  std::unique_ptr<TExpToken> FExpressionTokens;
};

// Sets the parser up for one statement of a script as statement preparation
// does: error code 11949, the database's name, no table name, the context
// "SQL statement", the statement's text with its line and column in the
// script, standing at its first token.
void BeginStatement(TExpressionParser& parser, std::string_view text, int32_t line, int32_t column,
                    std::string_view databaseName = {});

// A column of a result table: the field a plain column reads (source, when
// given) or else the type of the expression's node, under its number and
// name. A result is a copy of values, so nothing of the source's rules
// comes with it: not required, no limits, defaults or character case, no
// auto-increment, no computation, no description; the size follows the
// type.
TFieldDefinition ResultFieldDefinition(const TFieldDefinition* source, const TExpToken& node,
                                       uint16_t fieldNum, const std::string& name, bool hidden);

// A key for one temporary result table: 32 random bytes as hex digits. It
// lives only in this process and only as long as the open result, so that
// a result of an encrypted source never reaches the disk in clear.
std::string NewResultTableKey();
// Runs make, which creates a table from description, while the session
// knows the description's password (when it is encrypted): a password the
// session lacked is known only for the making, after which the open table
// alone keeps its cipher.
void MakeWithPassword(TDataSession& session, const TTableDescription& description,
                      const std::function<void()>& make);

// The directory of a table named in a statement: a bare name is a table of
// the statement's own directory, "Memory\name" one of the in-memory
// database, "database\name" (or "database:name") one of that existing
// database, named as the session opened it or by its path. tableName
// receives the name without the database part. A table name that is empty
// or holds "/", "..", or a control character is refused with 11950, and so
// is a database part that names no database. The directory counts one more
// use of the session (give it back with CloseDataDirectory).
TDataDirectory& OpenTableDirectory(TDataDirectory& own, std::string_view written,
                                   std::string& tableName);

// What a kind's preparation keeps for the executions of its query.
class TQueryWork {
 public:
  virtual ~TQueryWork() = default;
};

class TDataQuery : public TExpObjectContext {
 public:
  TDataQuery() = default;
  // Frees the result table and gives back its directory.
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Parses one statement at the parser's current token. The caller has set
  // up the parser (error code, names, context "SQL statement", the text)
  // and read the first token. A top-level statement ends with ";", which
  // stays the current token, or with the end of the text. With a calling
  // query this is a child query (a sub-select, the SELECT of an INSERT, a
  // merge part) and must be a SELECT. A failed parse leaves the query
  // empty.
  void ParseQuery(TExpressionParser& parser, TDataQuery* callingQuery = nullptr);

  void AddParameter(TExpToken& token) override;
  TExpObjectContext* ParseSubSelect(TExpressionParser& parser) override;

  TDataQuery* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> FSubQueries;
  std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;
  uint8_t FQueryType = qtUnknown;
  TSubSelectType FSubSelectType = TSubSelectType::stNone;
  TMergeType FMergeType = mtNone;  // of this query, as a merge part
  bool FParenthesised = false;
  std::string FStatementText;  // from the first token to the end of the last
  int32_t FLine = 0;           // of the first token
  int32_t FColumn = 0;
  std::vector<TExpToken*> FConstantParameters;  // the "?" nodes (top-level query)

  // Target of DDL and maintenance statements, SELECT INTO.
  std::string FResultTableName;
  std::string FNewResultTableName;
  std::string FResultIndexName;  // "PRIMARY" for DROP INDEX without a name
  std::string FResultFile;
  bool FResultExclusive = false;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  bool FUniqueIndex = false;
  bool FNoCaseIndex = false;
  std::vector<TCreateField> FCreateFields;
  // Key clauses in the order met: column-level ones, then the table-level
  // one; the index of CREATE INDEX; the key alterations of ALTER TABLE.
  std::vector<TCreateIndex> FCreateIndexes;
  std::unique_ptr<TCreateIndex> FCreateTextIndex;

  // Table options; SELECT takes LOCALE and ENCRYPTED WITH too.
  std::string FDescription;
  int32_t FIndexPageSize = 0;
  int32_t FBlobBlockSize = 0;
  int32_t FLocaleID = 0;
  uint16_t FUserMajorVersion = 0;
  uint16_t FUserMinorVersion = 0;
  std::vector<std::string> FStopWords;  // the STOP WORDS text split at blanks
  std::string FSpaceChars;
  std::string FIncludeChars;
  bool FEncrypted = false;
  std::string FEncryptionPassword;
  bool FDescriptionSet = false;
  bool FIndexPageSizeSet = false;
  bool FBlobBlockSizeSet = false;
  bool FLocaleIDSet = false;
  bool FUserMajorVersionSet = false;
  bool FUserMinorVersionSet = false;
  bool FStopWordsSet = false;
  bool FSpaceCharsSet = false;
  bool FIncludeCharsSet = false;
  bool FEncryptedSet = false;
  int32_t FLastAutoInc = -1;  // LAST AUTOINC, -1 when not given
  bool FStructureAltered = false;
  bool FNoBackups = false;
  bool FForceIndexRebuild = false;

  // IMPORT and EXPORT.
  char FDelimiter = ',';
  bool FHeaders = false;
  std::vector<std::unique_ptr<TExpToken>> FFields;  // the COLUMNS names as field nodes
  std::string FDateFormat = "yyyy-mm-dd";
  std::string FTimeFormat = "hh:mm:ss.zzz ampm";
  char FDecSeparator = '.';

  // Statement transactions of INSERT, UPDATE and DELETE.
  int32_t FCommitInterval = 0;
  bool FCommitIntervalSet = false;
  bool FCommitFlush = false;
  std::vector<std::string> FTransactionTables;  // START TRANSACTION WITH

  // SELECT, and the sources and conditions of UPDATE and DELETE.
  int32_t FTopRows = -1;
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FDistinctResult = false;
  bool FIdentityOnly = false;  // SELECT @@IDENTITY
  std::vector<TResultField> FResultFields;
  // The target of INSERT, UPDATE and DELETE first.
  std::vector<std::unique_ptr<TSourceTable>> FSourceTables;
  std::vector<TJoinExpression> FJoinExpressions;
  std::unique_ptr<TExpToken> FWhereExpressionTokens;
  std::vector<TGroupByField> FGroupByFields;
  std::unique_ptr<TExpToken> FHavingExpressionTokens;
  std::vector<TOrderByField> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  std::vector<TUpdateField> FUpdateFields;
  std::vector<TUpdateValue> FUpdateValues;

  // ---- Preparation and execution ----

  // The statement this query and its child queries belong to; set before
  // preparation.
  TQueryStatement* FQueryStatement = nullptr;
  // SELECT: what the caller asks, and what preparation decided.
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = -1;
  bool FLiveResult = false;
  bool FInPlaceResult = false;
  bool FSelectAllColumns = false;
  // The directory of the target table (held open by this query) and an
  // unopened cursor on it, from OpenResultTarget or OpenSelectResultTable.
  TDataDirectory* FResultDataDirectory = nullptr;
  TDataCursor* FResultTable = nullptr;
  // A SELECT's preparation and execution (also of a merge part and of the
  // SELECT of INSERT ... SELECT); null for the other kinds.
  std::unique_ptr<TSelectQuery, TSelectQueryDelete> FSelectQuery;
  // What preparation keeps for the executions (the kind's own state).
  std::unique_ptr<TQueryWork> FQueryWork;
  // Of the last execution.
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;

  // Prepares every sub-query and merge part, then this query by its kind.
  // A kind without an executor raises 11950.
  void PrepareQuery();
  // Executes every sub-query and merge part, then this query by its kind,
  // writing the plan sections when the statement makes a plan; resultSet
  // is the result cursor, or null for a kind without one. FExecutionTime
  // is the time taken in whole milliseconds, as seconds.
  void ExecuteQuery(TDataCursor*& resultSet);

  TQueryStatement& Statement() const { return *FQueryStatement; }
  // 11950 "SQL execution error - <message>" naming the database.
  [[noreturn]] void ExecuteError(std::string_view message) const;

  // The target table of FResultTableName: a bare name is a table of the
  // statement's own directory, "Memory\name" one of the in-memory
  // database, "database\name" (or "database:name") one of that existing
  // database, named as the session opened it or by its path. A table name
  // is refused with 11950 when it is empty or holds "/", "..", or a
  // control character; a database part that names no database, likewise.
  // The directory is opened and the cursor created (not opened) on it.
  void OpenResultTarget();
  // The result table of a SELECT without INTO: a new temporary name in the
  // session's private directory, the cursor's error table name
  // "query (<name>)".
  void OpenSelectResultTable();
  // Frees the result cursor (closing it) and gives back its directory.
  void ReleaseResultTarget();
  // Creates the target table (SELECT INTO) from the description, replacing
  // a table of that name: the cursor is set for exclusive use, not
  // temporary, and is open on the new table with keepOpen. A table that
  // another cursor has open is not replaced (the errors of CreateTable).
  void ReplaceResultTarget(TTableDescription description, bool keepOpen);

  // The records an INSERT, UPDATE or DELETE changes between two commits of
  // its statement transaction: COMMIT INTERVAL when given (at least 1 by
  // the grammar), else as many records of recordSize bytes as fill twice
  // the engine's largest data buffer, at most the engine's data buffer
  // count, and never fewer than 1.
  int32_t CommitInterval(uint32_t recordSize) const;

 private:
  // Child queries point back at their parent, so a query stays where it
  // is; an empty query is moved in only to clear a failed parse.
  TDataQuery& operator=(TDataQuery&&) = default;
};

}  // namespace cairn
