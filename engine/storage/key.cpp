#include "engine/storage/key.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "engine/storage/field_value.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"

namespace cairn {

namespace {

// Big-endian bytes of an unsigned value.
void StoreBigEndian(uint64_t value, int width, uint8_t* out) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
  int r = std::memcmp(a, b, static_cast<size_t>(std::max(n, 0)));
  return (r > 0) - (r < 0);
}

// The text bytes of a string value, up to its terminator and at most size.
size_t TextLength(const uint8_t* value, size_t size) {
  const void* end = std::memchr(value, 0, size);
  return end == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(end) - value);
}

constexpr int kTextWordOffset = 3;
constexpr int kTextRecordIdOffset = 64;

}  // namespace

const TFieldDefinition* FindKeyField(const TFieldDefinitions& fields, uint16_t fieldNum) {
  static const TFieldDefinition recordId = RecordIDFieldDefinition();
  static const TFieldDefinition recordHash = RecordHashFieldDefinition();
  if (fieldNum == kRecordIDFieldNum) return &recordId;
  if (fieldNum == kRecordHashFieldNum) return &recordHash;
  for (const TFieldDefinition& f : fields) {
    if (f.FieldNum == fieldNum) return &f;
  }
  return nullptr;
}

void EncodeKeyInt16(int16_t value, uint8_t* out) {
  StoreBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, out);
}

void EncodeKeyInt32(int32_t value, uint8_t* out) {
  StoreBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, out);
}

void EncodeKeyInt64(int64_t value, uint8_t* out) {
  StoreBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, out);
}

void EncodeKeyWord(uint16_t value, uint8_t* out) {
  StoreBigEndian(value, 2, out);
}

void EncodeKeyDouble(double value, uint8_t* out) {
  // Every NaN, whatever its sign and payload, is one key above +infinity.
  if (std::isnan(value)) {
    StoreBigEndian(0xFFF8000000000000ull, 8, out);
    return;
  }
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // Zero and positive values (negative zero included: it equals zero) sort
  // above every negative value; negative values sort by inverted magnitude.
  bits = value >= 0 ? bits | 0x8000000000000000ull : ~bits;
  StoreBigEndian(bits, 8, out);
}

int32_t DecodeKeyInt32(const uint8_t* in) {
  uint32_t u = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
               (static_cast<uint32_t>(in[2]) << 8) | in[3];
  return static_cast<int32_t>(u ^ 0x80000000u);
}

uint16_t KeyLengthOf(uint8_t dataType, uint16_t dataSize) {
  return dataType == dtBCD ? 8 : dataSize;
}

TKeyField TKeyField::Of(const TFieldDefinition& field, bool descending) {
  return TKeyField{field.FieldNum, field.DataType,        field.DataSize,
                   field.Offset,   field.IsSystemField(), descending};
}

void EncodeKeyValue(const TKeyField& field, const uint8_t* value, bool upperCase, uint8_t* out) {
  switch (field.DataType) {
    case dtString: {
      size_t n = TextLength(value, field.DataSize);
      std::memset(out, 0, field.DataSize);
      for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(value[i]);
        out[i] = static_cast<uint8_t>(upperCase ? UpperChar(c) : c);
      }
      break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      EncodeKeyInt32(LoadLE<int32_t>(value), out);
      break;
    case dtSmallInt:
      EncodeKeyInt16(LoadLE<int16_t>(value), out);
      break;
    case dtLargeInt:
      EncodeKeyInt64(LoadLE<int64_t>(value), out);
      break;
    case dtBoolean:
    case dtWord:
      EncodeKeyWord(LoadLE<uint16_t>(value), out);
      break;
    case dtFloat:
    case dtTimestamp:
      EncodeKeyDouble(LoadLE<double>(value), out);
      break;
    case dtBCD: {
      // A value that is not valid BCD orders as zero.
      int64_t amount = 0;
      if (!BcdToCurrency(value, amount)) amount = 0;
      EncodeKeyInt64(amount, out);
      break;
    }
    default:  // bytes, varbytes: the raw value
      std::memcpy(out, value, field.DataSize);
      break;
  }
}

TCollationRank CollationRank(const TLocaleCharMap& map) {
  TCollationRank rank{};
  for (int i = 0; i < 256; ++i) rank[map[i]] = static_cast<uint8_t>(i);
  return rank;
}

TKeyLayout::TKeyLayout(std::vector<TKeyField> fields, bool unique, bool caseInsensitive,
                       int32_t localeId, const TLocaleCharMap& charMap)
    : FFields(std::move(fields)),
      FUnique(unique),
      FCaseInsensitive(caseInsensitive),
      FLocaleCollation(localeId != 0),
      FRank(CollationRank(charMap)) {
  int size = 0;
  for (const TKeyField& f : FFields) size += f.KeyLength() + 1;
  FKeyDataSize = static_cast<uint16_t>(size);
  FKeySize = static_cast<uint16_t>(size + (unique ? 0 : 4));
}

TKeyLayout TKeyLayout::ForIndex(const TIndexDefinition& index, const TFieldDefinitions& fields,
                                int32_t localeId, const TLocaleCharMap& charMap) {
  std::vector<TKeyField> keyFields;
  for (int k = 0; k < index.KeyFieldCount && k < kMaxKeyFields; ++k) {
    uint16_t number = index.KeyFields[k];
    const TFieldDefinition* field = FindKeyField(fields, number);
    if (field == nullptr) break;
    keyFields.push_back(TKeyField::Of(*field, index.KeyDescendingFields[k]));
  }
  return TKeyLayout(std::move(keyFields), index.KeyUnique, index.KeyCaseInsensitive, localeId,
                    charMap);
}

TKeyLayout TKeyLayout::FullText(int32_t localeId, const TLocaleCharMap& charMap) {
  TKeyLayout layout;
  layout.FFullText = true;
  layout.FCaseInsensitive = true;
  layout.FLocaleCollation = localeId != 0;
  layout.FRank = CollationRank(charMap);
  layout.FKeySize = kFullTextKeySize;
  layout.FKeyDataSize = kFullTextKeySize;
  return layout;
}

void TKeyLayout::BuildKey(const uint8_t* record, uint8_t* key) const {
  std::memset(key, 0, FKeySize);
  int o = 0;
  for (const TKeyField& f : FFields) {
    const uint8_t* value = record + f.Offset + (f.System ? 0 : 1);
    key[o] = f.System || record[f.Offset] != 0 ? 1 : 0;
    EncodeKeyValue(f, value, FCaseInsensitive, key + o + 1);
    o += f.KeyLength() + 1;
  }
  if (!FUnique) EncodeKeyInt32(GetRecordID(record), key + o);
}

int TKeyLayout::CompareText(const uint8_t* a, const uint8_t* b, int most) const {
  if (!FLocaleCollation) return CompareBytes(a, b, most);
  for (int i = 0; i < most; ++i) {
    if (a[i] != b[i]) return FRank[a[i]] < FRank[b[i]] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int TKeyLayout::Compare(const uint8_t* a, const uint8_t* b, int length) const {
  if (FFullText) {
    int r = CompareBytes(a, b, std::min(length, kTextWordOffset));
    if (r == 0 && length > kTextWordOffset) {
      r = CompareText(a + kTextWordOffset, b + kTextWordOffset,
                      std::min(length, kTextRecordIdOffset) - kTextWordOffset);
    }
    if (r == 0 && length > kTextRecordIdOffset) {
      r = CompareBytes(a + kTextRecordIdOffset, b + kTextRecordIdOffset,
                       length - kTextRecordIdOffset);
    }
    return r;
  }
  int o = 0;
  for (const TKeyField& f : FFields) {
    if (o >= length) return 0;
    int kl = f.KeyLength();
    int r;
    if (!FLocaleCollation || f.DataType != dtString) {
      r = CompareBytes(a + o, b + o, std::min(kl + 1, length - o));
    } else {
      r = CompareBytes(a + o, b + o, 1);
      if (r == 0) r = CompareText(a + o + 1, b + o + 1, std::min(kl, length - o - 1));
    }
    if (r != 0) return f.Descending ? -r : r;
    o += kl + 1;
  }
  return o >= length ? 0 : CompareBytes(a + o, b + o, length - o);
}

void TKeyLayout::BuildTextKey(uint16_t fieldNum, std::string_view word, int32_t recordId,
                              uint8_t* key) const {
  std::memset(key, 0, kFullTextKeySize);
  key[0] = 1;
  key[1] = static_cast<uint8_t>(fieldNum >> 8);
  key[2] = static_cast<uint8_t>(fieldNum);
  std::string upper = UpperCase(word);
  TruncateUtf8(upper, kMaxTextWordLength);
  std::memcpy(key + kTextWordOffset, upper.data(), upper.size());
  EncodeKeyInt32(recordId, key + kTextRecordIdOffset);
}

std::vector<std::vector<uint8_t>> BuildTextKeys(const TKeyLayout& layout, uint16_t fieldNum,
                                                const std::vector<std::string_view>& words,
                                                const std::vector<std::string>& stopWords,
                                                int32_t recordId) {
  std::set<std::string> distinct;
  for (std::string_view word : words) {
    std::string upper = UpperCase(word);
    TruncateUtf8(upper, kMaxTextWordLength);
    bool stop = std::any_of(stopWords.begin(), stopWords.end(),
                            [&](const std::string& s) { return SameText(s, upper); });
    if (!upper.empty() && !stop) distinct.insert(std::move(upper));
  }
  std::vector<std::vector<uint8_t>> keys;
  for (const std::string& word : distinct) {
    keys.emplace_back(kFullTextKeySize);
    layout.BuildTextKey(fieldNum, word, recordId, keys.back().data());
  }
  return keys;
}

}  // namespace cairn
