#include "engine/expr/expression_description.h"

#include <charconv>

#include "engine/core/engine.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {
namespace {

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

std::string FloatText(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string ConstantText(const TExpToken& token) {
  if (token.FIsNull) return token.FIsParameter ? "?" : "NULL";
  switch (token.FDataType) {
    case dtString:
      return Quoted(token.StringValue());
    case dtBoolean:
      return token.IntegerValue() != 0 ? "TRUE" : "FALSE";
    case dtInteger:
    case dtLargeInt:
      return std::to_string(token.IntegerValue());
    case dtFloat:
      return FloatText(token.FloatValue());
  }
  return token.FTokenLiteral;
}

// The declared length of a typed node, from its value size.
uint16_t LengthOf(const TExpToken& token) {
  if (token.FDataType == dtString) {
    const int32_t characters = token.FDataSize - 1;
    return static_cast<uint16_t>(token.FSubType == stWideChar ? characters / 2 : characters);
  }
  return HasDeclaredLength(token.FDataType) ? static_cast<uint16_t>(token.FDataSize) : 0;
}

}  // namespace

std::string DataTypeText(const TDataTypeSpec& type) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "(" + string.
  std::string length = "(";
  length += std::to_string(type.Length);
  length += ')';
  switch (type.DataType) {
    case dtString:
      switch (type.SubType) {
        case stFixedChar:
          return "CHAR" + length;
        case stWideChar:
          return "WIDECHAR" + length;
        case stGUID:
          return "GUID";
      }
      return "VARCHAR" + length;
    case dtDate:
      return "DATE";
    case dtBlob:
      return type.SubType == stMemo ? "MEMO" : type.SubType == stGraphic ? "GRAPHIC" : "BLOB";
    case dtBoolean:
      return "BOOLEAN";
    case dtSmallInt:
      return "SMALLINT";
    case dtInteger:
      return type.SubType == stAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
      return type.SubType == stMoney ? "MONEY" : "FLOAT";
    case dtBCD:
      return "DECIMAL(scale " + std::to_string(type.Decimals) + ")";
    case dtBytes:
      return "BYTES" + length;
    case dtTime:
      return "TIME";
    case dtTimestamp:
      return "TIMESTAMP";
    case dtWord:
      return "WORD";
    case dtVarBytes:
      return "VARBYTES" + length;
    case dtLargeInt:
      return "LARGEINT";
  }
  return "type " + std::to_string(type.DataType);
}

std::string DescribeExpression(const TExpToken& token) {
  if (token.FTokenType == etFIELD) {
    if (token.FSourceObject != nullptr) return "<" + token.FTokenLiteral + ">";
    return token.FSourceAlias.empty() ? token.FFieldName
                                      : token.FSourceAlias + "." + token.FFieldName;
  }
  if (token.FTokenType == etCONST) return ConstantText(token);
  std::string text = "(";
  if (token.FTokenOperator == eoCUSTOMFUNC && token.FFunctionDefinition != nullptr) {
    text += token.FFunctionDefinition->Name;
  } else {
    text += ExpOperatorName(token.FTokenOperator);
  }
  for (const auto* child : {&token.FLeftExpToken, &token.FRightExpToken, &token.FParamExpToken}) {
    if (*child) text.append(" ").append(DescribeExpression(**child));
  }
  for (const auto& argument : token.FArgumentExpTokens) {
    text.append(" ").append(DescribeExpression(*argument));
  }
  if (token.FTokenOperator == eoCAST) {
    text += " AS " +
            DataTypeText({token.FDataType, token.FSubType, LengthOf(token), token.FDataDecimals});
  }
  return text + ")";
}

}  // namespace cairn
