// Tables of any field types for the filter tests, made through the open
// table's create path and filled through its change operation, with rows
// given as value texts; and the rows a filter lets through.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/field_value.h"
#include "platform/value_text.h"
#include "tests/engine/cursor/cursor_fixture.h"

namespace cairn::test {

// A value of a row as its canonical text, or blank.
using TValue = std::optional<std::string>;
using TValues = std::vector<TValue>;

struct TIndexSpec {
  TIndexSpec(std::string name, std::vector<uint16_t> fields, bool caseInsensitive = false,
             std::vector<bool> descending = {})
      : Name(std::move(name)),
        Fields(std::move(fields)),
        CaseInsensitive(caseInsensitive),
        Descending(std::move(descending)) {}
  std::string Name;
  std::vector<uint16_t> Fields;
  bool CaseInsensitive = false;
  std::vector<bool> Descending;  // per key field; missing ones ascend
};

class TFilterTest : public TCursorTest {
 protected:
  static TTableDescription Table(const std::vector<TFieldSpec>& fields,
                                 const std::vector<TIndexSpec>& indexes) {
    TTableDescription d = Describe(fields);
    for (const TIndexSpec& wanted : indexes) {
      AddSecondary(d, wanted.Name, wanted.Fields, false);
      TIndexDefinition& index = d.Indexes[d.IndexCount];
      index.KeyCaseInsensitive = wanted.CaseInsensitive;
      for (size_t i = 0; i < wanted.Descending.size(); ++i) {
        index.KeyDescendingFields[i] = wanted.Descending[i];
        if (wanted.Descending[i]) index.KeyDescending = true;
      }
    }
    return d;
  }

  // The stored bytes of a value text for a field.
  static TBytes Encoded(const TFieldDefinition& field, const std::string& text) {
    TBytes value(field.DataSize + 8u, 0);
    bool valid = true;
    int64_t integer = 0;
    int32_t day = 0;
    double real = 0;
    bool flag = false;
    switch (field.DataType) {
      case dtString:
      case dtBytes:
        std::copy_n(text.begin(), std::min<size_t>(text.size(), field.DataSize), value.begin());
        break;
      case dtDate:
      case dtTime:
        valid = field.DataType == dtDate ? TextToDate(text, day) : TextToTime(text, day);
        StoreLE<int32_t>(value.data(), day);
        break;
      case dtTimestamp:
        valid = TextToTimestamp(text, real);
        StoreLE<double>(value.data(), real);
        break;
      case dtFloat:
        if (text == "NaN") {
          real = std::nan("");
        } else {
          valid = TextToFloat(text, real);
        }
        StoreLE<double>(value.data(), real);
        break;
      case dtBoolean:
        valid = TextToBoolean(text, flag);
        StoreLE<uint16_t>(value.data(), flag ? 1 : 0);
        break;
      case dtBCD:
        valid =
            TextToCurrency(text, integer) && CurrencyToBcd(integer, field.Decimals, value.data());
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

  // Fills an open table with rows (values by field position; a blob
  // field's text is its value); blank fields stay blank. Returns the record
  // numbers.
  static std::vector<int32_t> Fill(TDataTable& t, const std::vector<TValues>& rows) {
    std::vector<int32_t> numbers;
    for (const TValues& row : rows) {
      TBytes r = NewRecord(t);
      std::vector<TBlobBuffer> blobs;
      blobs.reserve(row.size());
      std::vector<TBlobBuffer*> written;
      for (size_t i = 0; i < row.size(); ++i) {
        const TFieldDefinition& field = t.FieldDefinitions()[i];
        if (field.DataType == dtBlob) {
          if (!row[i]) continue;
          blobs.push_back(BlobValue(t, field.FieldName, *row[i]));
          written.push_back(&blobs.back());
          continue;
        }
        PutFieldValue(field, r.data(), row[i] ? Encoded(field, *row[i]).data() : nullptr);
      }
      numbers.push_back(Insert(t, r, written));
    }
    return numbers;
  }

  // Creates a table with the rows, deletes the rows whose first value is
  // among `deleted`, and closes it again.
  void MakeTable(const std::string& name, const TTableDescription& d,
                 const std::vector<TValues>& rows, const std::vector<std::string>& deleted = {}) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, name, d);
    const std::vector<int32_t> numbers = Fill(t, rows);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i][0] && std::count(deleted.begin(), deleted.end(), *rows[i][0]) > 0)
        DeleteThroughTable(t, numbers[i]);
    }
    Close(dir, t);
  }

  // The first field (an integer identifier) of every record read forward.
  static std::vector<int32_t> Ids(TDataCursor& c) {
    std::vector<int32_t> ids;
    TBytes r = Buffer(c);
    const TFieldDefinition& id = c.GetFieldDefinition(1);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
      uint8_t bytes[4] = {};
      GetFieldValue(id, r.data(), bytes);
      ids.push_back(LoadLE<int32_t>(bytes));
    }
    return ids;
  }

  static TFilterHandle Add(TDataCursor& c, std::string_view text, bool caseInsensitive = false,
                           bool calculateCosts = true) {
    TFilterParams params;
    params.FilterExpr = text;
    params.CaseInsensitive = caseInsensitive;
    params.CalculateCosts = calculateCosts;
    params.NoPartialMatch = true;
    return c.AddFilter(std::move(params));
  }

  // The identifiers the filter lets through (sorted), and its level.
  static std::vector<int32_t> Filtered(TDataCursor& c, std::string_view text,
                                       TOptimizeLevel* level = nullptr,
                                       bool caseInsensitive = false) {
    const TFilterHandle handle = Add(c, text, caseInsensitive);
    c.ActivateFilter(handle);
    if (level != nullptr) *level = c.GetFilter(handle).OptimizeLevel();
    std::vector<int32_t> ids = Ids(c);
    EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(ids.size())) << text;
    c.DropFilter(handle);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

using TIds = std::vector<int32_t>;

// The call raises the engine error code, its message holding `part`.
template <class F>
void ExpectEngineError(uint16_t code, std::string_view part, F&& call) {
  const ECairnEngineError error = ErrorRaisedBy(std::forward<F>(call));
  EXPECT_EQ(error.ErrorCode(), code);
  EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
}
template <class F>
void ExpectEngineError(uint16_t code, F&& call) {
  ExpectEngineError(code, "", std::forward<F>(call));
}

}  // namespace cairn::test
