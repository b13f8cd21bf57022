#include "engine/expr/expression_types.h"

#include <array>

#include "engine/storage/data_file_fields.h"

namespace cairn {
namespace {

constexpr std::array<std::string_view, tcClassCount> kClassNames = {
    "NULL",     "FixedChar", "GUID",    "String",    "Bytes",    "VarBytes", "Boolean",
    "SmallInt", "Word",      "AutoInc", "Integer",   "LargeInt", "Currency", "Float",
    "BCD",      "Date",      "Time",    "Timestamp", "Memo",     "Graphic",  "BLOB"};

}  // namespace

TTypeClass TypeClassOf(uint8_t dataType, uint8_t subType) {
  switch (dataType) {
    case dtString:
      return subType == stFixedChar ? tcFixedChar : subType == stGUID ? tcGUID : tcString;
    case dtDate:
      return tcDate;
    case dtBlob:
      return subType == stMemo || subType == stFmtMemo ? tcMemo
             : subType == stGraphic                    ? tcGraphic
                                                       : tcBlob;
    case dtBoolean:
      return tcBoolean;
    case dtSmallInt:
      return tcSmallInt;
    case dtInteger:
      return subType == stAutoInc ? tcAutoInc : tcInteger;
    case dtFloat:
      return subType == stMoney ? tcCurrency : tcFloat;
    case dtBCD:
      return tcBCD;
    case dtBytes:
      return tcBytes;
    case dtTime:
      return tcTime;
    case dtTimestamp:
      return tcTimestamp;
    case dtWord:
      return tcWord;
    case dtVarBytes:
      return tcVarBytes;
    case dtLargeInt:
      return tcLargeInt;
  }
  return tcNull;
}

std::string TypeSetText(TTypeSet set) {
  std::string text;
  int remaining = __builtin_popcount(set);
  for (int c = 0; c < tcClassCount; ++c) {
    if (!InSet(set, static_cast<TTypeClass>(c))) continue;
    text += kClassNames[c];
    --remaining;
    if (remaining > 1) text += ", ";
    if (remaining == 1) text += " or ";
  }
  return text + " expression";
}

void TExpressionErrors::GeneralError(const TExpToken& token, std::string_view message) const {
  GeneralError(token.FLine, token.FColumn, message);
}

void TExpressionErrors::GeneralError(int32_t line, int32_t column, std::string_view message) const {
  TErrorItems items;
  items.DatabaseName = FErrorDBName;
  items.TableName = FErrorTableName;
  items.Message = message;
  items.Line = line;
  items.Column = column;
  RaiseError(FErrorCode, items);
}

}  // namespace cairn
