// A small table in memory for the expression tests: field definitions,
// records in the record layout (written with the storage layer's value
// codec), memo texts beside them, and the field callback and value source
// that verification and evaluation need. Expressions are parsed with the
// filter settings (code 10051, table "t", context "filter expression") and
// every parse option but sub-selects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_source.h"
#include "engine/expr/expression_value.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "engine/storage/index_file_text.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"

namespace cairn::test {

struct TTestColumn {
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
};

// A value of a row: its canonical text (as a field's Default is written),
// or blank.
using TTestValue = std::optional<std::string>;

class TTestTable : public TExpressionSource {
 public:
  explicit TTestTable(const std::vector<TTestColumn>& columns);

  // One value per column; the first column is the row's identifier.
  void AddRow(const std::vector<TTestValue>& values);

  // Parsed and verified; a condition with its boolean fields transformed.
  std::unique_ptr<TExpToken> Prepare(std::string_view text, bool condition = false,
                                     bool allowUnknownTypes = true);
  // The identifiers of the rows for which the condition holds.
  std::vector<int64_t> Rows(std::string_view condition);
  // Each row's value of the expression as its canonical text, "NULL" for
  // NULL.
  std::vector<std::string> Values(std::string_view expression);

  void SelectRow(size_t row) { FCurrent = row; }
  size_t RowCount() const { return FRecords.size(); }

  bool GetFieldValue(TExpToken& field) override;
  TExpTextIndex TextIndexOf(const TExpToken& field) override;
  // A sub-query node (a field node with a source object) is an integer
  // column holding these values.
  bool SubSelectContains(TExpToken& subSelect, const TExpToken& value, bool& contains) override;

  TExpressionVerifier Verifier;
  TExpressionEvaluator Evaluator;
  TTextIndexParams TextParams = TTextIndexParams::Defaults();
  std::vector<int64_t> SubSelectValues;

 private:
  static bool ResolveField(void* clientData, TExpToken& field);
  static std::vector<uint8_t> Encoded(const TFieldDefinition& field, const std::string& text);

  TFieldDefinitions FFields;
  uint32_t FRecordLength = kFirstFieldOffset;
  std::vector<int64_t> FIds;
  std::vector<std::vector<uint8_t>> FRecords;
  std::vector<std::map<uint16_t, std::string>> FBlobs;
  size_t FCurrent = 0;
};

// Parses an expression with the filter settings and every option but
// sub-selects.
inline std::unique_ptr<TExpToken> ParseTestExpression(std::string_view text) {
  TExpressionParser parser;
  parser.FErrorCode = CAIRN_INVALIDFILTER;
  parser.FErrorTableName = "t";
  parser.FErrorContext = "filter expression";
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  auto tree = parser.ParseExpression1(pmAllowAggregates | pmAllowAllFields | pmAllowExtPredicates |
                                      pmAllowParameters | pmAllowTableQualifier);
  if (!parser.CheckToken(tkEndOfText)) parser.ExpectedExpressionError("end of expression");
  return tree;
}

// The canonical text of a node's value, "NULL" for NULL.
inline std::string ValueText(const TExpToken& token) {
  if (token.FIsNull) return "NULL";
  std::string text;
  AppendValueText(token, text);
  return text;
}

inline TTestTable::TTestTable(const std::vector<TTestColumn>& columns) {
  for (const TTestColumn& column : columns) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(FFields.size() + 1);
    field.FieldName = column.Name;
    field.DataType = column.DataType;
    field.SubType = column.SubType;
    field.Length = column.Length;
    field.Decimals = column.Decimals;
    field.DataDecimals = column.Decimals;
    field.DataSize = FieldDataSize(column.DataType, column.SubType, column.Length);
    field.Offset = static_cast<uint16_t>(FRecordLength);
    FRecordLength += field.DataSize + 1u;
    FFields.push_back(field);
  }
  Verifier.FErrorCode = CAIRN_INVALIDFILTER;
  Verifier.FErrorTableName = "t";
  Verifier.FErrorContext = "filter expression";
  Verifier.SetFieldCallback(this, ResolveField);
  Evaluator.FErrorCode = CAIRN_INVALIDFILTER;
  Evaluator.FErrorTableName = "t";
  Evaluator.FErrorContext = "filter expression";
  Evaluator.FSource = this;
}

inline std::vector<uint8_t> TTestTable::Encoded(const TFieldDefinition& field,
                                                const std::string& text) {
  std::vector<uint8_t> value(field.DataSize + 1u, 0);
  bool valid = true;
  int64_t integer = 0;
  int32_t day = 0;
  double real = 0;
  bool flag = false;
  switch (field.DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
      std::copy_n(text.begin(), std::min<size_t>(text.size(), field.DataSize), value.begin());
      break;
    case dtBlob:
      StoreLE<int32_t>(value.data(), 1);  // a block number: the blob has a value
      break;
    case dtDate:
    case dtTime:
      valid = field.DataType == dtDate ? TextToDate(text, day) : TextToTime(text, day);
      StoreLE<int32_t>(value.data(), day);
      break;
    case dtTimestamp:
    case dtFloat:
      valid = field.DataType == dtFloat ? TextToFloat(text, real) : TextToTimestamp(text, real);
      StoreLE<double>(value.data(), real);
      break;
    case dtBoolean:
      valid = TextToBoolean(text, flag);
      StoreLE<uint16_t>(value.data(), flag ? 1 : 0);
      break;
    case dtBCD:
      valid = TextToCurrency(text, integer) && CurrencyToBcd(integer, field.Decimals, value.data());
      break;
    default:
      valid = TextToInteger(text, INT64_MIN, INT64_MAX, integer);
      if (field.DataType == dtLargeInt) {
        StoreLE<int64_t>(value.data(), integer);
      } else if (field.DataType == dtInteger) {
        StoreLE<int32_t>(value.data(), static_cast<int32_t>(integer));
      } else {
        StoreLE<uint16_t>(value.data(), static_cast<uint16_t>(integer));
      }
  }
  if (!valid) ADD_FAILURE() << "not a value of " << field.FieldName << ": " << text;
  return value;
}

inline void TTestTable::AddRow(const std::vector<TTestValue>& values) {
  std::vector<uint8_t> record((FRecordLength + 7) / 8 * 8, 0);
  std::map<uint16_t, std::string> blobs;
  for (size_t i = 0; i < FFields.size(); ++i) {
    const TFieldDefinition& field = FFields[i];
    if (i >= values.size() || !values[i]) {
      PutFieldValue(field, record.data(), nullptr);
      continue;
    }
    PutFieldValue(field, record.data(), Encoded(field, *values[i]).data());
    if (field.DataType == dtBlob) blobs[field.FieldNum] = *values[i];
  }
  int64_t id = 0;
  TextToInteger(values.empty() || !values[0] ? "0" : *values[0], INT64_MIN, INT64_MAX, id);
  FIds.push_back(id);
  FRecords.push_back(std::move(record));
  FBlobs.push_back(std::move(blobs));
}

inline std::unique_ptr<TExpToken> TTestTable::Prepare(std::string_view text, bool condition,
                                                      bool allowUnknownTypes) {
  auto tree = ParseTestExpression(text);
  Verifier.VerifyExpression(*tree, condition, allowUnknownTypes);
  return tree;
}

inline std::vector<int64_t> TTestTable::Rows(std::string_view condition) {
  auto tree = Prepare(condition, true);
  std::vector<int64_t> rows;
  for (size_t row = 0; row < FRecords.size(); ++row) {
    SelectRow(row);
    if (Evaluator.EvaluateCondition(*tree)) rows.push_back(FIds[row]);
  }
  return rows;
}

inline std::vector<std::string> TTestTable::Values(std::string_view expression) {
  auto tree = Prepare(expression);
  std::vector<std::string> values;
  for (size_t row = 0; row < FRecords.size(); ++row) {
    SelectRow(row);
    Evaluator.Evaluate(*tree);
    values.push_back(ValueText(*tree));
  }
  return values;
}

inline bool TTestTable::GetFieldValue(TExpToken& field) {
  const TFieldDefinition& definition = FFields.at(field.FFieldNumber - 1u);
  const uint8_t* record = FRecords.at(FCurrent).data();
  if (definition.DataType == dtBlob) {
    const auto& blobs = FBlobs[FCurrent];
    const auto found = blobs.find(definition.FieldNum);
    if (found == blobs.end()) return false;
    field.FValue.assign(found->second.begin(), found->second.end());
    return true;
  }
  EXPECT_GE(field.FValue.size(), definition.DataSize);
  return cairn::GetFieldValue(definition, record, field.FValue.data());
}

inline TExpTextIndex TTestTable::TextIndexOf(const TExpToken&) {
  return {"t", &TextParams};
}

inline bool TTestTable::SubSelectContains(TExpToken&, const TExpToken& value, bool& contains) {
  contains = !value.FIsNull && std::find(SubSelectValues.begin(), SubSelectValues.end(),
                                         IntegerOf(value)) != SubSelectValues.end();
  return true;
}

inline bool TTestTable::ResolveField(void* clientData, TExpToken& field) {
  auto& table = *static_cast<TTestTable*>(clientData);
  if (field.FSourceObject != nullptr) {
    field.FDataType = dtInteger;
    field.FDataSize = 4;
    return true;
  }
  for (const TFieldDefinition& definition : table.FFields) {
    if (!SameName(definition.FieldName, field.FFieldName)) continue;
    field.FFieldNumber = definition.FieldNum;
    field.FDataType = definition.DataType;
    field.FSubType = definition.SubType;
    field.FDataSize = definition.DataSize;
    field.FDataDecimals = definition.DataDecimals;
    field.FSourceAlias.clear();
    return true;
  }
  return false;
}

}  // namespace cairn::test
