#include "engine/storage/field_value.h"

#include <cstring>

#include "engine/storage/data_file_fields.h"
#include "platform/text.h"

namespace cairn {

void StoreShortString(uint8_t* slot, size_t capacity, std::string_view text) {
  size_t n = Utf8PrefixLength(text, capacity);
  std::memset(slot, 0, capacity + 1);
  slot[0] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(slot + 1, text.data(), n);
}

std::string LoadShortString(const uint8_t* slot, size_t available) {
  size_t n = slot[0] < available ? slot[0] : available;
  return std::string(reinterpret_cast<const char*>(slot + 1), n);
}

// BCD: byte 0 the digit positions (32), byte 1 the places (low six bits) and
// the sign (128), then 32 positions two per byte, high half-byte first.

bool CurrencyToBcd(int64_t value, uint8_t decimals, uint8_t out[kBcdSize]) {
  if (decimals > 63) return false;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int kept = decimals < 4 ? decimals : 4;
  for (int i = kept; i < 4; ++i) magnitude /= 10;
  uint8_t bytes[kBcdSize] = {};
  bytes[0] = kBcdPrecision;
  bytes[1] = decimals;
  if (magnitude != 0 && value < 0) bytes[1] |= 0x80;
  // Position of the last kept digit: the units digit sits at 31 - decimals.
  int position = 31 - decimals + kept;
  for (; magnitude != 0; --position, magnitude /= 10) {
    if (position < 0) return false;
    auto digit = static_cast<uint8_t>(magnitude % 10);
    uint8_t& b = bytes[2 + position / 2];
    b = static_cast<uint8_t>(position % 2 == 0 ? (b & 0x0F) | digit << 4 : (b & 0xF0) | digit);
  }
  std::memcpy(out, bytes, kBcdSize);
  return true;
}

bool BcdToCurrency(const uint8_t in[kBcdSize], int64_t& value) {
  int places = in[1] & 0x3F;
  bool negative = (in[1] & 0x80) != 0;
  uint64_t magnitude = 0;
  int fifth = 0;        // the fifth fractional digit
  bool beyond = false;  // a non-zero digit after the fifth
  for (int position = 0; position < 32; ++position) {
    uint8_t b = in[2 + position / 2];
    int digit = position % 2 == 0 ? b >> 4 : b & 0x0F;
    if (digit > 9) return false;
    int fraction = position - (31 - places);  // 1 for the first fractional digit
    if (fraction <= 4) {
      if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
          __builtin_add_overflow(magnitude, static_cast<uint64_t>(digit), &magnitude))
        return false;
    } else if (fraction == 5) {
      fifth = digit;
    } else if (digit != 0) {
      beyond = true;
    }
  }
  // Fewer than four fractional places: scale up to ten-thousandths.
  for (int i = places; i < 4; ++i)
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude)) return false;
  if (fifth > 5 || (fifth == 5 && beyond)) ++magnitude;
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool GetFieldValue(const TFieldDefinition& field, const uint8_t* record, uint8_t* value) {
  if (field.IsSystemField()) {
    if (value) std::memcpy(value, record + field.Offset, field.DataSize);
    return true;
  }
  if (value)
    std::memcpy(value, record + field.Offset + 1, field.DataType == dtBlob ? 4 : field.DataSize);
  return record[field.Offset] != 0;
}

void PutFieldValue(const TFieldDefinition& field, uint8_t* record, const uint8_t* value,
                   bool blobEmpty, bool writeComputed) {
  if (field.IsSystemField() || (field.ExpressionField && !writeComputed)) return;
  uint8_t* indicator = record + field.Offset;
  uint8_t* data = indicator + 1;
  if (!value) {
    if (field.DataType != dtBlob) std::memset(data, 0, field.DataSize);
    *indicator = 0;
    return;
  }
  switch (field.DataType) {
    case dtString: {
      std::memset(data, 0, field.DataSize);
      auto text = reinterpret_cast<const char*>(value);
      std::string_view given(text, strnlen(text, field.DataSize));
      std::string stored(given.substr(0, Utf8PrefixLength(given, field.DataSize - 1u)));
      if (field.SubType != stFixedChar) {
        while (!stored.empty() && stored.back() == ' ') stored.pop_back();
      }
      if (field.CharCase == fcLowerCase) stored = LowerCase(stored);
      if (field.CharCase == fcUpperCase) stored = UpperCase(stored);
      if (!stored.empty()) std::memcpy(data, stored.data(), stored.size());
      *indicator = data[0] != 0 ? 1 : 0;
      break;
    }
    case dtBlob:
      std::memcpy(data, value, 4);
      if (LoadLE<int32_t>(data) < 0) *indicator = blobEmpty ? 0 : 1;
      break;
    case dtBoolean:
      StoreLE<uint16_t>(data, LoadLE<uint16_t>(value) != 0 ? 1 : 0);
      *indicator = 1;
      break;
    default:
      std::memcpy(data, value, field.DataSize);
      *indicator = 1;
      break;
  }
}

}  // namespace cairn
