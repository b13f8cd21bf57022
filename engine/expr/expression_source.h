// What an evaluation reads from outside its tree: the current record's
// field values and what some functions need to know about the tables.
// Cursors (filters) and queries (SQL) implement it; the expression layer
// never names them.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/storage/index_file_text.h"

namespace cairn {

// The full-text settings of the table a field belongs to; Params is never
// null (a table that stores none has the engine's defaults).
struct TExpTextIndex {
  std::string_view TableName;
  const TTextIndexParams* Params = nullptr;
};

class TExpressionSource {
 public:
  virtual ~TExpressionSource() = default;

  // The current record's value of a verified field node. A field of a
  // record type writes its FDataSize value bytes to field.FValue, which the
  // verifier sized. A blob field assigns its whole content, read through the
  // blob layer and deciphered, to field.FValue (a memo is its text, never
  // the reference in the record). False when the field is blank.
  virtual bool GetFieldValue(TExpToken& field) = 0;

  // The table name and full-text parameters (stop words, space and include
  // characters) of a field's table, for TEXTSEARCH and TEXTOCCURS.
  virtual TExpTextIndex TextIndexOf(const TExpToken& field) = 0;

  // IN (SELECT ...): whether the sub-query (the node whose FSourceObject is
  // the sub-query) has a row equal to the value. False when this source has
  // no sub-queries; the evaluation then raises.
  virtual bool SubSelectContains(TExpToken& subSelect, const TExpToken& value, bool& contains) {
    (void)subSelect;
    (void)value;
    (void)contains;
    return false;
  }

  // LASTAUTOINC(table) and IDENT_CURRENT(table): the table's last
  // auto-increment value. False when the table is not available to this
  // source; the evaluation then raises.
  virtual bool LastAutoIncValue(std::string_view tableName, int32_t& value) {
    (void)tableName;
    (void)value;
    return false;
  }

 protected:
  TExpressionSource() = default;
  TExpressionSource(const TExpressionSource&) = default;
  TExpressionSource& operator=(const TExpressionSource&) = default;
};

}  // namespace cairn
