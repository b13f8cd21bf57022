// From the clauses of CREATE TABLE, ALTER TABLE and CREATE INDEX to the
// field and index definitions of a table description.
#pragma once

#include <cstdint>

#include "engine/sql/data_query.h"
#include "engine/table/table_description.h"

namespace cairn {

class TQueryStatement;

// A new field from a column clause: type, sub-type, length (string, bytes
// and varbytes types) or scale (decimals), name cut to 60 bytes, the texts
// cut to 100, never inside a character.
TFieldDefinition ColumnDefinition(const TCreateField& column, uint16_t fieldNum);

// REDEFINE: every value the clause gives replaces the field's; true when
// the field is not the same afterwards.
bool RedefineColumn(TFieldDefinition& field, const TCreateField& column);

// The field of that name among fields (any case), or null.
const TFieldDefinition* FindColumn(const TFieldDefinitions& fields, std::string_view name);

// 11949 "Expected column name but instead found <name> in <context>" at the
// name's place.
[[noreturn]] void UnknownColumnError(TQueryStatement& statement, const TExpToken& name);

// An index from a key clause: its flags, and its key columns looked up
// among fields ("RecordID" and "RecordHash" are the system fields), each
// DESC column descending; an unknown column is UnknownColumnError.
TIndexDefinition KeyDefinition(TQueryStatement& statement, const TCreateIndex& clause,
                               const TFieldDefinitions& fields);

// The full-text index of a TEXT INDEX clause: "Sys Text" over the named
// columns, looked up as for KeyDefinition.
TIndexDefinition TextIndexDefinition(TQueryStatement& statement, const TCreateIndex& clause,
                                     const TFieldDefinitions& fields);

// Whether STOP WORDS, SPACE CHARS or INCLUDE CHARS was given, and the
// full-text parameters they make (an empty set stands for the engine's
// default one).
bool TextParamsGiven(const TDataQuery& query);
TTextIndexParams TextParamsOf(const TDataQuery& query);

}  // namespace cairn
