// The types of expression values as the verifier sees them: type classes,
// sets of them for the type checks and their names in messages, the limits
// of computed texts, and the error frame that verification and evaluation
// share.
//
// A type class is a data type together with the sub-types that make a
// difference to expressions (a fixed-length string, a GUID, an
// auto-increment integer, money, a memo, a graphic). A type set is a bit set
// of classes; its text names the classes in class order, joined with ", "
// and " or " before the last, followed by " expression":
// "String or Memo expression".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/foundation/errors.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

enum TTypeClass : uint8_t {
  tcNull,  // type 0: a NULL constant
  tcFixedChar,
  tcGUID,
  tcString,  // every other string sub-type, wide strings included
  tcBytes,
  tcVarBytes,
  tcBoolean,
  tcSmallInt,
  tcWord,
  tcAutoInc,
  tcInteger,
  tcLargeInt,
  tcCurrency,  // a float with the money sub-type
  tcFloat,
  tcBCD,
  tcDate,
  tcTime,
  tcTimestamp,
  tcMemo,  // memo and formatted memo
  tcGraphic,
  tcBlob,  // every other blob sub-type
  tcClassCount
};

using TTypeSet = uint32_t;

constexpr TTypeSet TypeSet(std::initializer_list<TTypeClass> classes) {
  TTypeSet set = 0;
  for (TTypeClass c : classes) set |= TTypeSet{1} << c;
  return set;
}
constexpr bool InSet(TTypeSet set, TTypeClass c) {
  return (set >> c & 1) != 0;
}

constexpr TTypeSet kStringTypes = TypeSet({tcFixedChar, tcGUID, tcString});
constexpr TTypeSet kTextTypes = kStringTypes | TypeSet({tcMemo});
constexpr TTypeSet kBlobTypes = TypeSet({tcMemo, tcGraphic, tcBlob});
constexpr TTypeSet kByteTypes = TypeSet({tcBytes, tcVarBytes});
constexpr TTypeSet kIntegerTypes = TypeSet({tcSmallInt, tcWord, tcAutoInc, tcInteger, tcLargeInt});
constexpr TTypeSet kFloatTypes = TypeSet({tcCurrency, tcFloat});
constexpr TTypeSet kNumericTypes = kIntegerTypes | kFloatTypes | TypeSet({tcBCD});
constexpr TTypeSet kDateTimeTypes = TypeSet({tcDate, tcTime, tcTimestamp});
constexpr TTypeSet kAllTypes = (TTypeSet{1} << tcClassCount) - 2;  // every class but NULL

TTypeClass TypeClassOf(uint8_t dataType, uint8_t subType);
inline TTypeClass TypeClassOf(const TExpToken& token) {
  return TypeClassOf(token.FDataType, token.FSubType);
}

// Strings and memos: the values that compare and concatenate as texts.
inline bool IsTextType(const TExpToken& token) {
  return token.FDataType == dtString ||
         (token.FDataType == dtBlob && (token.FSubType == stMemo || token.FSubType == stFmtMemo));
}

// "Expected " names this; the set must not be empty.
std::string TypeSetText(TTypeSet set);

// A NULL constant as written (NULL, or the empty string ''), not a
// parameter.
inline bool IsNullLiteral(const TExpToken& token) {
  return token.FTokenType == etCONST && token.FIsNull && !token.FIsParameter;
}

// Computed texts. A string node holds at most kMaxTextValueSize bytes with
// its terminator; a computed memo at most kMaxMemoValueSize bytes. Beyond
// them an evaluation raises its error instead of growing without bound.
constexpr int32_t kMaxTextValueSize = 65536;
constexpr int32_t kMaxMemoValueSize = 16 * 1024 * 1024;

// The error frame of the verifier and the evaluator: the code (11949 for
// SQL parsing, 11950 for SQL execution, 10051 for filters), the names the
// message carries, and the context that ends a message ("SQL statement",
// "filter expression").
class TExpressionErrors {
 public:
  uint16_t FErrorCode = CAIRN_SQLPARSE;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext = "SQL statement";

  [[noreturn]] void GeneralError(const TExpToken& token, std::string_view message) const;
  [[noreturn]] void GeneralError(int32_t line, int32_t column, std::string_view message) const;
};

}  // namespace cairn
