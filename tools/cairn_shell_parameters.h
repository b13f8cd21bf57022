// The statement parameters of the shell: the values that `.param set`
// gives to the "?" of the statements, by position (`.param set 1 42` or
// `.param set ?1 42` for the first "?").
//
// A value is NULL (the word, any case), an integer (INTEGER when it fits
// 32 bits, else LARGEINT), a real number (FLOAT), a text in single quotes
// (two quotes in a row stand for one), or else the text as written. A
// position not set is NULL.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/query_statement.h"

namespace cairn::tool {

class TShellParameters {
 public:
  // False, nothing changed, when the name is not a position from 1 or the
  // values set would no longer fit one record of 64 KiB.
  bool Set(std::string_view name, std::string_view value);
  // "?N = value" a line, in the order of the positions, values as set.
  std::string List() const;
  // Executes the prepared statement with the parameters set.
  TDataCursor* Execute(TQueryStatement& statement, bool generatePlan, std::string* plan) const;

 private:
  struct TValue {
    std::string Written;   // as given, for the list
    uint8_t DataType = 0;  // 0: NULL
    std::vector<uint8_t> Bytes;
  };
  std::map<uint32_t, TValue> FValues;
};

}  // namespace cairn::tool
