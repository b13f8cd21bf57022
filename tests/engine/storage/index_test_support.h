// Small helpers shared by the index tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>

#include "engine/core/engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/data_file_owner.h"

namespace cairn::test {

// The collation map of locale 0: every character at its own position.
inline TLocaleCharMap IdentityMap() {
  TLocaleCharMap map{};
  std::iota(map.begin(), map.end(), 0);
  return map;
}

// What an index file asks of its table: the owner that names the table and
// enciphers, and a data file whose header (in memory only) gives the page
// size and says whether the table is encrypted (with a password).
struct TIndexFileTable {
  explicit TIndexFileTable(const std::string& name, const std::string& password = "",
                           int32_t pageSize = 4096) {
    Owner.FTableName = name;
    if (!password.empty()) Owner.FDataPassword.Initialize(password);
    Data.UpdateHeader(0, 0, 0, !password.empty(), {}, "", pageSize, 512, 0);
  }
  TTableFileOwner Owner;
  TDataFile Data{Owner};
};

// A field definition with its sizes derived.
inline TFieldDefinition Field(uint16_t number, std::string name, uint8_t type, uint16_t length,
                              uint8_t subType = stNone) {
  TFieldDefinition f;
  f.FieldNum = number;
  f.FieldName = std::move(name);
  f.DataType = type;
  f.SubType = subType;
  f.Length = length;
  DeriveFieldSizes(f);
  return f;
}

// Upper-case hexadecimal text of bytes.
inline std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace cairn::test
