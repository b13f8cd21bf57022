#include "engine/expr/expression_value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/expr/expression_types.h"
#include "engine/foundation/byte_order.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "platform/text.h"

namespace cairn {
namespace {

const int32_t kLastDay = EncodeDate(9999, 12, 31);

uint8_t* Room(TExpToken& token, size_t size) {
  if (token.FValue.size() < size) token.FValue.resize(size);
  token.FIsNull = false;
  return token.FValue.data();
}

// Values are little-endian. On a little-endian host they move as whole
// words, so that a value just written is read back without a stall.
template <class T>
T Load(const TExpToken& token) {
  if (token.FValue.size() < sizeof(T)) return T{};
  if constexpr (std::endian::native == std::endian::little) {
    T value;
    std::memcpy(&value, token.FValue.data(), sizeof(T));
    return value;
  } else {
    return LoadLE<T>(token.FValue.data());
  }
}

template <class T>
void Store(uint8_t* out, T value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &value, sizeof(T));
  } else {
    StoreLE<T>(out, value);
  }
}

bool IsFloat(uint8_t type) {
  return type == dtFloat;
}

// A float cut toward zero into an integer type.
bool FloatToInteger(double value, uint8_t type, int64_t& out) {
  if (!FitsLargeInt(value)) return false;
  out = static_cast<int64_t>(std::trunc(value));
  return FitsIntegerType(type, out);
}

bool TextToValue(std::string_view text, TExpToken& to) {
  switch (to.FDataType) {
    case dtBoolean: {
      bool value = false;
      if (!TextToBoolean(text, value)) return false;
      PutBoolean(to, value);
      return true;
    }
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: {
      int64_t value = 0;
      if (!TextToInteger(text, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max(), value) ||
          !FitsIntegerType(to.FDataType, value)) {
        return false;
      }
      PutInteger(to, value);
      return true;
    }
    case dtFloat: {
      double value = 0;
      if (!TextToFloat(text, value)) return false;
      PutFloat(to, value);
      return true;
    }
    case dtBCD: {
      int64_t amount = 0;
      if (!TextToCurrency(text, amount)) return false;
      PutCurrency(to, amount);
      return true;
    }
    case dtDate:
    case dtTime: {
      int32_t value = 0;
      if (!(to.FDataType == dtDate ? TextToDate(text, value) : TextToTime(text, value))) {
        return false;
      }
      PutInteger(to, value);
      return true;
    }
    case dtTimestamp: {
      double value = 0;
      if (!TextToTimestamp(text, value)) return false;
      PutFloat(to, value);
      return true;
    }
  }
  return false;
}

bool NumberToValue(const TExpToken& from, TExpToken& to) {
  const bool fromFloat = IsFloat(from.FDataType);
  switch (to.FDataType) {
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: {
      int64_t value = 0;
      if (fromFloat) {
        if (!FloatToInteger(FloatOf(from), to.FDataType, value)) return false;
      } else if (from.FDataType == dtBCD) {
        int64_t amount = 0;
        if (!CurrencyOf(from, amount)) return false;
        value = amount / kCurrencyScale;
      } else {
        value = IntegerOf(from);
      }
      if (to.FDataType == dtBoolean) value = value != 0;
      if (!FitsIntegerType(to.FDataType, value)) return false;
      PutInteger(to, value);
      return true;
    }
    case dtFloat:
      PutFloat(to, FloatOf(from));
      return true;
    case dtBCD: {
      int64_t amount = 0;
      if (fromFloat) {
        const double scaled = std::round(FloatOf(from) * kCurrencyScale);
        if (!FitsLargeInt(scaled)) return false;
        amount = static_cast<int64_t>(scaled);
      } else if (!CurrencyOf(from, amount)) {
        return false;
      }
      int64_t rounded = 0;
      if (!RoundCurrency(amount, to.FDataDecimals, rounded)) return false;
      PutCurrency(to, rounded);
      return true;
    }
  }
  return false;
}

}  // namespace

int64_t IntegerOf(const TExpToken& token) {
  switch (token.FDataType) {
    case dtBoolean:
    case dtWord:
      return Load<uint16_t>(token);
    case dtSmallInt:
      return Load<int16_t>(token);
    case dtInteger:
    case dtDate:
    case dtTime:
      return Load<int32_t>(token);
    case dtLargeInt:
      return Load<int64_t>(token);
  }
  return 0;
}

double FloatOf(const TExpToken& token) {
  switch (token.FDataType) {
    case dtFloat:
    case dtTimestamp:
      return Load<double>(token);
    case dtBCD: {
      int64_t amount = 0;
      CurrencyOf(token, amount);
      return static_cast<double>(amount) / kCurrencyScale;
    }
  }
  return static_cast<double>(IntegerOf(token));
}

bool CurrencyOf(const TExpToken& token, int64_t& amount) {
  if (token.FDataType == dtBCD) {
    amount = 0;
    return token.FValue.size() >= kBcdSize && BcdToCurrency(token.FValue.data(), amount);
  }
  return !__builtin_mul_overflow(IntegerOf(token), kCurrencyScale, &amount);
}

double TimestampOf(const TExpToken& token) {
  if (token.FDataType == dtDate) return EncodeTimestamp(Load<int32_t>(token), 0);
  return Load<double>(token);
}

std::string_view TextOf(const TExpToken& token) {
  const auto* data = reinterpret_cast<const char*>(token.FValue.data());
  const size_t size = token.FValue.size();
  const void* end = std::memchr(data, 0, size);
  return {data, end == nullptr ? size : static_cast<size_t>(static_cast<const char*>(end) - data)};
}

std::string_view BytesOf(const TExpToken& token) {
  const size_t size =
      std::min(token.FValue.size(), static_cast<size_t>(std::max(token.FDataSize, 0)));
  return {reinterpret_cast<const char*>(token.FValue.data()), size};
}

void PutNull(TExpToken& token) {
  token.FIsNull = true;
}

void PutBoolean(TExpToken& token, bool value) {
  Store<uint16_t>(Room(token, 2), value ? 1 : 0);
}

void PutInteger(TExpToken& token, int64_t value) {
  switch (token.FDataType) {
    case dtBoolean:
    case dtWord:
      Store<uint16_t>(Room(token, 2), static_cast<uint16_t>(value));
      break;
    case dtSmallInt:
      Store<int16_t>(Room(token, 2), static_cast<int16_t>(value));
      break;
    case dtInteger:
    case dtDate:
    case dtTime:
      Store<int32_t>(Room(token, 4), static_cast<int32_t>(value));
      break;
    case dtLargeInt:
      Store<int64_t>(Room(token, 8), value);
      break;
  }
}

void PutFloat(TExpToken& token, double value) {
  Store<double>(Room(token, 8), value);
}

void PutCurrency(TExpToken& token, int64_t amount) {
  int64_t rounded = amount;
  RoundCurrency(amount, token.FDataDecimals, rounded);
  CurrencyToBcd(rounded, token.FDataDecimals, Room(token, kBcdSize));
}

void PutText(TExpToken& token, std::string_view text) {
  if (text.empty()) {
    token.FIsNull = true;
    return;
  }
  if (token.FDataType == dtBlob) {
    token.FValue.assign(text.begin(), text.end());
    token.FIsNull = false;
    return;
  }
  uint8_t* out = Room(token, text.size() + 1);
  // The text may already sit in this buffer (a cut of the node's own value).
  std::memmove(out, text.data(), text.size());
  out[text.size()] = 0;
}

void PutBytes(TExpToken& token, std::string_view bytes) {
  const size_t size = static_cast<size_t>(std::max(token.FDataSize, 1));
  uint8_t* out = Room(token, size);
  const size_t n = std::min(size, bytes.size());
  std::memmove(out, bytes.data(), n);
  std::memset(out + n, 0, size - n);
}

void CopyValue(const TExpToken& from, TExpToken& to) {
  if (from.FIsNull) {
    to.FIsNull = true;
    return;
  }
  if (IsTextType(from)) {
    PutText(to, TextOf(from));
    return;
  }
  if (from.FDataType == dtBlob) {
    to.FValue = from.FValue;
    to.FIsNull = false;
    return;
  }
  const size_t size = from.FValue.size();
  uint8_t* out = Room(to, size);
  if (size > 0) std::memcpy(out, from.FValue.data(), size);
}

bool FitsIntegerType(uint8_t dataType, int64_t value) {
  switch (dataType) {
    case dtBoolean:
      return value == 0 || value == 1;
    case dtSmallInt:
      return value >= std::numeric_limits<int16_t>::min() &&
             value <= std::numeric_limits<int16_t>::max();
    case dtWord:
      return value >= 0 && value <= std::numeric_limits<uint16_t>::max();
    case dtInteger:
      return value >= std::numeric_limits<int32_t>::min() &&
             value <= std::numeric_limits<int32_t>::max();
    case dtDate:
      return value >= 1 && value <= kLastDay;
    case dtTime:
      return value >= 0 && value < kMillisecondsPerDay;
    case dtLargeInt:
      return true;
  }
  return false;
}

bool FitsLargeInt(double value) {
  return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

bool RoundCurrency(int64_t amount, uint8_t decimals, int64_t& rounded) {
  if (decimals >= 4) {
    rounded = amount;
    return true;
  }
  int64_t unit = 1;
  for (int i = decimals; i < 4; ++i) unit *= 10;
  const TInt128 half = unit / 2;
  TInt128 value = amount;
  value = (value >= 0 ? (value + half) / unit : (value - half) / unit) * unit;
  if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) {
    return false;
  }
  rounded = static_cast<int64_t>(value);
  return true;
}

bool ConvertValue(const TExpToken& from, TExpToken& to) {
  if (from.FIsNull) {
    to.FIsNull = true;
    return true;
  }
  const TTypeClass target = TypeClassOf(to);
  if (IsTextType(to)) {
    if (IsTextType(from)) {
      std::string_view text = TextOf(from);
      if (to.FDataType == dtString) {
        text = text.substr(
            0, Utf8PrefixLength(text, static_cast<size_t>(std::max(to.FDataSize - 1, 0))));
      }
      PutText(to, text);
      return true;
    }
    std::string text;
    AppendValueText(from, text);
    if (to.FDataType == dtString) {
      TruncateUtf8(text, static_cast<size_t>(std::max(to.FDataSize - 1, 0)));
    }
    PutText(to, text);
    return true;
  }
  if (IsTextType(from)) {
    if (InSet(kByteTypes, target)) {
      PutBytes(to, TextOf(from));
      return true;
    }
    return TextToValue(Trim(TextOf(from)), to);
  }
  if (InSet(kByteTypes, target)) {
    if (!InSet(kByteTypes, TypeClassOf(from))) return false;
    PutBytes(to, BytesOf(from));
    return true;
  }
  if (to.FDataType == dtBlob) {
    if (from.FDataType != dtBlob) return false;
    to.FValue = from.FValue;
    to.FIsNull = false;
    return true;
  }
  const TTypeClass source = TypeClassOf(from);
  if (InSet(kNumericTypes | TypeSet({tcBoolean}), source)) return NumberToValue(from, to);
  switch (to.FDataType) {
    case dtDate:
      if (from.FDataType == dtDate) {
        CopyValue(from, to);
        return true;
      }
      if (from.FDataType == dtTimestamp) {
        int32_t day = 0;
        int32_t ms = 0;
        if (!DecodeTimestamp(FloatOf(from), day, ms)) return false;
        PutInteger(to, day);
        return true;
      }
      return false;
    case dtTime:
      if (from.FDataType == dtTime) {
        CopyValue(from, to);
        return true;
      }
      if (from.FDataType == dtTimestamp) {
        int32_t day = 0;
        int32_t ms = 0;
        if (!DecodeTimestamp(FloatOf(from), day, ms)) return false;
        PutInteger(to, ms);
        return true;
      }
      return false;
    case dtTimestamp:
      if (from.FDataType == dtDate || from.FDataType == dtTimestamp) {
        PutFloat(to, TimestampOf(from));
        return true;
      }
      return false;
  }
  return false;
}

void AppendValueText(const TExpToken& token, std::string& out) {
  if (token.FIsNull) return;
  switch (token.FDataType) {
    case dtString:
      out += TextOf(token);
      return;
    case dtBlob:
      out += IsTextType(token)
                 ? TextOf(token)
                 : std::string_view(reinterpret_cast<const char*>(token.FValue.data()),
                                    token.FValue.size());
      return;
    case dtBytes:
    case dtVarBytes:
      out += BytesOf(token);
      return;
    case dtBoolean:
      out += BooleanToText(IntegerOf(token) != 0);
      return;
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
      out += std::to_string(IntegerOf(token));
      return;
    case dtFloat:
      out += FloatToText(FloatOf(token));
      return;
    case dtBCD: {
      int64_t amount = 0;
      CurrencyOf(token, amount);
      out += CurrencyToText(amount, token.FDataDecimals);
      return;
    }
    case dtDate:
      out += DateToText(static_cast<int32_t>(IntegerOf(token)));
      return;
    case dtTime:
      out += TimeToText(static_cast<int32_t>(IntegerOf(token)));
      return;
    case dtTimestamp:
      out += TimestampToText(FloatOf(token));
      return;
  }
}

}  // namespace cairn
