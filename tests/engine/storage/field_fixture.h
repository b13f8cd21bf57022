// Field lists for storage tests, laid out as a table file lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/record_layout.h"

namespace cairn::test {

struct TFieldSpec {
  std::string Name;
  uint8_t DataType = dtNone;
  uint16_t Length = 0;
  uint8_t SubType = stNone;
  uint8_t Decimals = 0;
};

// Numbers the fields from 1, derives their sizes and gives them consecutive
// offsets from the first field position.
inline TFieldDefinitions LayOutFields(const std::vector<TFieldSpec>& specs) {
  TFieldDefinitions fields;
  uint32_t offset = kFirstFieldOffset;
  for (const auto& s : specs) {
    TFieldDefinition f;
    f.FieldNum = static_cast<uint16_t>(fields.size() + 1);
    f.FieldName = s.Name;
    f.DataType = s.DataType;
    f.SubType = s.SubType;
    f.Length = s.Length;
    f.Decimals = s.Decimals;
    DeriveFieldSizes(f);
    f.Offset = static_cast<uint16_t>(offset);
    offset += f.DataSize + 1u;
    fields.push_back(f);
  }
  return fields;
}

}  // namespace cairn::test
