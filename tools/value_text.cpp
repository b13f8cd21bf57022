#include "tools/value_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"

namespace cairn::tool {
namespace {

void AppendHex(const uint8_t* bytes, size_t size, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

std::string IsoTime(int32_t milliseconds) {
  int h, m, s, z;
  DecodeTime(milliseconds, h, m, s, z);
  char text[16];
  if (z == 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", h, m, s, z);
  }
  return text;
}

// The stored digits exactly: 32 positions, the last `scale` of them the
// fraction.
std::string DecimalText(const uint8_t* bcd, const std::string& tableName) {
  const size_t scale = bcd[1] & 0x3F;
  if (scale > kBcdPrecision) RaiseTableError(CAIRN_FILECORRUPT, tableName);
  std::string digits;
  for (size_t position = 0; position < kBcdPrecision; ++position) {
    const uint8_t b = bcd[2 + position / 2];
    const int digit = position % 2 == 0 ? b >> 4 : b & 0x0F;
    if (digit > 9) RaiseTableError(CAIRN_FILECORRUPT, tableName);
    digits += static_cast<char>('0' + digit);
  }
  // The integer part without its leading zeros, but at least one digit.
  const size_t point = digits.size() - scale;
  const size_t first = std::min(digits.find_first_not_of('0'), point > 0 ? point - 1 : 0);
  std::string text = (bcd[1] & 0x80) != 0 ? "-" : "";
  text += point > 0 ? digits.substr(first, point - first) : "0";
  if (scale > 0) {
    text += '.';
    text.append(digits, point);
  }
  return text;
}

}  // namespace

void AppendQuoted(std::string_view text, std::string& out) {
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool TValueText::Text(const TFieldDefinition& field, const uint8_t* record, std::string& out,
                      bool& isText) {
  out.clear();
  isText = false;
  FValue.assign(field.DataSize, 0);
  if (!GetFieldValue(field, record, FValue.data())) return false;
  const uint8_t* v = FValue.data();
  switch (field.DataType) {
    case dtString:
      isText = true;
      out.assign(reinterpret_cast<const char*>(v),
                 strnlen(reinterpret_cast<const char*>(v), field.DataSize));
      break;
    case dtDate:
      out += DateToText(LoadLE<int32_t>(v));
      break;
    case dtTime:
      out += IsoTime(LoadLE<int32_t>(v));
      break;
    case dtTimestamp: {
      const double timestamp = LoadLE<double>(v);
      int32_t day = 0, milliseconds = 0;
      // A value outside the calendar stays a number, so nothing is lost.
      if (DecodeTimestamp(timestamp, day, milliseconds)) {
        out += DateToText(day);
        out += 'T';
        out += IsoTime(milliseconds);
      } else {
        out += FloatToText(timestamp);
      }
      break;
    }
    case dtBoolean:
      out += BooleanToText(LoadLE<uint16_t>(v) != 0);
      break;
    case dtSmallInt:
      out += std::to_string(LoadLE<int16_t>(v));
      break;
    case dtWord:
      out += std::to_string(LoadLE<uint16_t>(v));
      break;
    case dtInteger:
      out += std::to_string(LoadLE<int32_t>(v));
      break;
    case dtLargeInt:
      out += std::to_string(LoadLE<int64_t>(v));
      break;
    case dtFloat:
      out += FloatToText(LoadLE<double>(v));
      break;
    case dtBCD:
      out += DecimalText(v, FCursor.ProperTableName());
      break;
    case dtBlob:
      BlobText(field, record, out, isText);
      break;
    default:
      AppendHex(v, field.DataSize, out);
      break;
  }
  return true;
}

void TValueText::BlobText(const TFieldDefinition& field, const uint8_t* record, std::string& out,
                          bool& isText) {
  // The cursor reads the blob through a record buffer of its own.
  std::vector<uint8_t> buffer(record, record + FCursor.RecordSize());
  uint32_t size = 0;
  FCursor.OpenBlob(field.FieldNum, buffer.data(), kBlobReadOnly, false, true, size);
  FBlob.resize(size);
  uint32_t read = 0;
  try {
    FCursor.GetBlob(field.FieldNum, buffer.data(), 0, FBlob.data(), size, read, false);
  } catch (...) {
    FCursor.FreeBlob(field.FieldNum, buffer.data(), false);
    throw;
  }
  FCursor.FreeBlob(field.FieldNum, buffer.data(), false);
  if (field.SubType == stMemo || field.SubType == stFmtMemo) {
    isText = true;
    out.assign(reinterpret_cast<const char*>(FBlob.data()), read);
  } else {
    AppendHex(FBlob.data(), read, out);
  }
}

}  // namespace cairn::tool
