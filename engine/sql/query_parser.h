// The statement grammar: reads one statement from the parser into a
// TDataQuery. Used by TDataQuery::ParseQuery.
//
// A statement begins with its leading keywords, which select its kind and
// make the error context that kind's name followed by " SQL statement"
// ("ALTER TABLE SQL statement"). Keywords are kind-1 tokens in any case; a
// name is a token of kind 1, 2 or 4; an integer option is a kind-6 token
// whose whole value must fit the option, else the expected text names the
// range ("Integer between 0 and 65535"). Every value expression goes to the
// expression parser with the options of its clause.
//
// The statement parts live in three sources: query_parser.cpp (dispatch,
// common readers, the table maintenance and transaction statements),
// query_parser_select.cpp (SELECT, INSERT, UPDATE, DELETE) and
// query_parser_tables.cpp (CREATE and ALTER TABLE, CREATE INDEX).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"

namespace cairn {

class TQueryParser {
 public:
  TQueryParser(TExpressionParser& parser, TDataQuery& query) : P(parser), Q(query) {}

  // A top-level statement, up to its ";" or the end of the text.
  void ParseStatement();
  // A child query: a SELECT, optionally in parentheses.
  void ParseSelectQuery();

 private:
  // Common readers.
  void SetKind(uint8_t queryType);
  std::string ReadName(std::string_view expected);
  std::unique_ptr<TExpToken> ReadNameToken(std::string_view expected);
  std::string ReadTableName();
  int64_t ReadInteger(int64_t minimum, int64_t maximum);
  std::string ReadString();
  std::string ReadAnyToken();  // DESCRIPTION takes whatever token follows
  // With `expression`, the parsed tree is handed back too.
  std::string ReadConstantText(std::unique_ptr<TExpToken>* expression = nullptr);
  char ReadCharacter();
  void ReadLocale();
  void ReadEncryption();
  bool ReadIfExists();     // [IF EXISTS]
  bool ReadIfNotExists();  // [IF NOT EXISTS]
  std::unique_ptr<TExpToken> ParseExpression(TParseModifiers options, std::string& literal);

  // Dispatch.
  void ParseTableStatement(uint8_t queryType);
  void ParseTransaction();
  void ParseFileOptions();

  // query_parser_select.cpp
  void ParseSelect();
  void ParseResultColumn();
  void ParseSelectOptions();
  void ParseMergeParts();
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseSources();
  void ParseSource();
  TSourceTable& ParseTableReference();
  void ParseCommitClause();
  void ParseJoinOptions();

  // query_parser_tables.cpp
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseAlteration();
  void ParseCreateIndex();
  void ParseDropIndex();
  void ParseTableOptions();
  void ParseColumnName(TCreateField& field);
  void ParseColumnType(TCreateField& field, const TDataTypeSpec& type);
  void ParseColumnAttributes(TCreateField& field);
  std::string ReadDefaultValue(std::string_view expected);
  bool AtKeyDefinition(bool afterDrop) const;
  TCreateIndex ParseKeyDefinition();
  void ParseIndexColumns(TCreateIndex& index, bool allowEmpty);
  void ParseIndexOptions(TCreateIndex& index);

  TExpressionParser& P;
  TDataQuery& Q;
};

}  // namespace cairn
