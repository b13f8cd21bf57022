#include "tools/cairn_shell_parameters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace cairn::tool {
namespace {

template <typename T>
std::vector<uint8_t> BytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

}  // namespace

bool TShellParameters::Set(std::string_view name, std::string_view value) {
  if (name.starts_with('?')) name.remove_prefix(1);
  uint32_t position = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), position);
  if (error != std::errc() || end != name.data() + name.size() || position == 0 ||
      position > static_cast<uint32_t>(std::numeric_limits<uint16_t>::max())) {
    return false;
  }
  TValue v;
  v.Written = value;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  int64_t integer = 0;
  double real = 0;
  if (SameText(value, "NULL")) {
    v.DataType = 0;
  } else if (auto r = std::from_chars(first, last, integer); r.ec == std::errc() && r.ptr == last) {
    const bool small = integer >= std::numeric_limits<int32_t>::min() &&
                       integer <= std::numeric_limits<int32_t>::max();
    v.DataType = small ? dtInteger : dtLargeInt;
    v.Bytes = small ? BytesOf(static_cast<int32_t>(integer)) : BytesOf(integer);
  } else if (auto f = std::from_chars(first, last, real); f.ec == std::errc() && f.ptr == last) {
    v.DataType = dtFloat;
    v.Bytes = BytesOf(real);
  } else {
    std::string text(value);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
      text = text.substr(1, text.size() - 2);
      for (size_t q = text.find("''"); q != std::string::npos; q = text.find("''", q + 1)) {
        text.erase(q, 1);
      }
    }
    v.DataType = dtString;
    v.Bytes.assign(text.begin(), text.end());
    v.Bytes.push_back(0);
  }
  // Every value sits in one record buffer with 16-bit offsets.
  std::map<uint32_t, TValue> values = FValues;
  values[position] = std::move(v);
  size_t size = 0;
  uint32_t previous = 0;
  for (const auto& [at, given] : values) {
    size += 2 * (at - previous - 1) + 1 + std::max<size_t>(given.Bytes.size(), 1);
    previous = at;
  }
  if (size > std::numeric_limits<uint16_t>::max()) return false;
  FValues = std::move(values);
  return true;
}

std::string TShellParameters::List() const {
  std::string list;
  for (const auto& [position, value] : FValues) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "?" + string.
    list += '?';
    list += std::to_string(position);
    list += " = ";
    list += value.Written;
    list += '\n';
  }
  return list;
}

TDataCursor* TShellParameters::Execute(TQueryStatement& statement, bool generatePlan,
                                       std::string* plan) const {
  if (FValues.empty()) return statement.ExecuteStatement(0, {}, nullptr, generatePlan, plan);
  const uint32_t count = FValues.rbegin()->first;
  std::vector<TFieldDefinition> definitions(count);
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < count; ++i) {
    TFieldDefinition& d = definitions[i];
    d.Offset = static_cast<uint16_t>(buffer.size());
    const auto found = FValues.find(i + 1);
    if (found == FValues.end() || found->second.DataType == 0) {
      // NULL: the indicator alone, for a text of no characters.
      d.DataType = dtString;
      d.DataSize = 1;
      buffer.insert(buffer.end(), 2, 0);
      continue;
    }
    const TValue& v = found->second;
    d.DataType = v.DataType;
    d.DataSize = static_cast<uint16_t>(v.Bytes.size());
    buffer.push_back(1);
    buffer.insert(buffer.end(), v.Bytes.begin(), v.Bytes.end());
  }
  return statement.ExecuteStatement(count, definitions, buffer.data(), generatePlan, plan);
}

}  // namespace cairn::tool
