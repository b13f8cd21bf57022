// Fuzz target: the delimited-text reader of imports, and the value texts
// it hands on, read into fields of every kind. An import error (11309) is
// an expected outcome; anything else that escapes, a crash, a hang or a
// huge allocation is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/delimited_text_reader.h"
#include "engine/cursor/field_text.h"
#include "engine/foundation/errors.h"

namespace {

cairn::TFieldDefinitions Fields() {
  using namespace cairn;
  TFieldDefinitions fields;
  const struct {
    uint8_t Type;
    uint16_t Length;
    uint8_t Decimals;
  } kinds[] = {{dtString, 20, 0},  {dtDate, 0, 0},     {dtTime, 0, 0},    {dtTimestamp, 0, 0},
               {dtBoolean, 0, 0},  {dtSmallInt, 0, 0}, {dtInteger, 0, 0}, {dtWord, 0, 0},
               {dtLargeInt, 0, 0}, {dtFloat, 0, 0},    {dtBCD, 0, 2},     {dtBytes, 4, 0}};
  for (const auto& k : kinds) {
    TFieldDefinition f;
    f.DataType = k.Type;
    f.Length = k.Length;
    f.Decimals = k.Decimals;
    DeriveFieldSizes(f);
    fields.push_back(f);
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  static const TFieldDefinitions fields = Fields();
  if (size == 0) return 0;
  // The first byte picks the delimiter and the pictures.
  TTextFormat format;
  const char delimiters[] = {',', ';', '\t', ' ', '|'};
  format.Delimiter = delimiters[data[0] % 5];
  if (data[0] & 8) {
    format.DateFormat = "dd.mm.yy";
    format.TimeFormat = "h:n";
    format.DecimalSeparator = format.Delimiter == ',' ? '.' : ',';
  }
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  size_t at = 0;
  // Small pieces, so that lines cross the source's reads.
  const size_t piece = 1 + data[0] % 64;
  TDelimitedTextReader reader(
      [&](char* buffer, size_t room) {
        const size_t n = std::min({room, piece, length - at});
        std::memcpy(buffer, text + at, n);
        at += n;
        return n;
      },
      format.Delimiter, "t");
  std::vector<TDelimitedTextReader::TValue> values;
  std::vector<uint8_t> value(64);
  size_t count = 0;
  try {
    while (reader.ReadLine(values, count)) {
      for (size_t i = 0; i < count; ++i) {
        const TFieldDefinition& f = fields[i % fields.size()];
        if (values[i].Text.empty()) continue;
        reader.Column(values[i]);
        if (!TextToFieldValue(f, values[i].Text, format, value.data())) continue;
        std::string back;
        FieldValueToText(f, value.data(), format, back);
      }
    }
  } catch (const ECairnEngineError& e) {
    if (e.ErrorCode() != CAIRN_IMPORTERROR) std::abort();
  }
  return 0;
}
