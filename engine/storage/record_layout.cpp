#include "engine/storage/record_layout.h"

#include <cstring>
#include <limits>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/field_value_text.h"
#include "platform/system.h"
#include "platform/text.h"

namespace cairn {

uint8_t GetRecordStatus(const uint8_t* record) {
  return record[kRecordStatusOffset];
}
void PutRecordStatus(uint8_t* record, uint8_t status) {
  record[kRecordStatusOffset] = status;
}
int32_t GetRecordNo(const uint8_t* record) {
  return LoadLE<int32_t>(record + kRecordNoOffset);
}
void PutRecordNo(uint8_t* record, int32_t recordNo) {
  StoreLE<int32_t>(record + kRecordNoOffset, recordNo);
}
int32_t GetRecordID(const uint8_t* record) {
  return LoadLE<int32_t>(record + kRecordIDOffset);
}
void PutRecordID(uint8_t* record, int32_t recordID) {
  StoreLE<int32_t>(record + kRecordIDOffset, recordID);
}
TMD5Digest GetRecordHash(const uint8_t* record) {
  return TMD5Digest::FromBytes(record + kRecordHashOffset);
}
void PutRecordHash(uint8_t* record, const TMD5Digest& hash) {
  hash.ToBytes(record + kRecordHashOffset);
}

int32_t GetBlobSignature(const TFieldDefinition& field, const uint8_t* record) {
  return LoadLE<int32_t>(record + field.Offset + 5);
}
void PutBlobSignature(const TFieldDefinition& field, uint8_t* record, int32_t signature) {
  StoreLE<int32_t>(record + field.Offset + 5, signature);
}
int32_t GetBlobBlockNumber(const TFieldDefinition& field, const uint8_t* record) {
  return LoadLE<int32_t>(record + field.Offset + 1);
}

int32_t NextIdentifier(int32_t last) {
  return last <= 0 || last == std::numeric_limits<int32_t>::max() ? 1 : last + 1;
}

int32_t StoredIdentifier(int32_t last, int32_t value) {
  if (value == NextIdentifier(last)) return value;
  return value > last ? value : last;
}

TMD5Digest CalcRecordHash(const uint8_t* record, uint32_t recordLength,
                          const TFieldDefinitions& fields, bool withoutBlobs) {
  if (recordLength <= kFirstFieldOffset) return MD5Digest(nullptr, 0);
  size_t size = recordLength - kFirstFieldOffset;
  if (!withoutBlobs) return MD5Digest(record + kFirstFieldOffset, size);
  std::vector<uint8_t> copy(recordLength, 0);
  for (const auto& f : fields) {
    if (f.DataType == dtBlob || f.Hidden || f.ExpressionField) continue;
    if (f.Offset < kFirstFieldOffset || f.Offset + 1u + f.DataSize > recordLength) continue;
    std::memcpy(copy.data() + f.Offset, record + f.Offset, 1u + f.DataSize);
  }
  return MD5Digest(copy.data() + kFirstFieldOffset, size);
}

namespace {

struct TNow {
  int32_t Date;
  int32_t Time;
};

TNow Now() {
  TLocalDateTime t = LocalDateTime();
  return {EncodeDate(t.Year, t.Month, t.Day),
          EncodeTime(t.Hour, t.Minute, t.Second, t.Millisecond)};
}

}  // namespace

bool ValueOfText(const TFieldDefinition& f, std::string_view text, std::vector<uint8_t>& value) {
  const std::string_view word = Trim(text);
  value.assign(f.DataSize + 1u, 0);
  uint8_t* v = value.data();
  int64_t i = 0;
  double d = 0;
  int32_t day = 0, ms = 0;
  bool b = false;
  switch (f.DataType) {
    case dtString: {
      std::string s(text);
      if (SameText(word, kCurrentGUID)) {
        if (int error = CreateGuidText(s)) RaiseError(static_cast<uint16_t>(OSError(error)));
      }
      TruncateUtf8(s, f.DataSize - 1u);
      std::copy(s.begin(), s.end(), value.begin());
      return true;
    }
    case dtDate:
      if (SameText(word, kCurrentDate)) {
        day = Now().Date;
      } else if (!TextToDate(text, day)) {
        return false;
      }
      StoreLE<int32_t>(v, day);
      return true;
    case dtBoolean:
      if (!TextToBoolean(text, b)) return false;
      StoreLE<uint16_t>(v, b ? 1 : 0);
      return true;
    case dtSmallInt:
      if (!TextToInteger(text, -32768, 32767, i)) return false;
      StoreLE<int16_t>(v, static_cast<int16_t>(i));
      return true;
    case dtInteger:
      if (!TextToInteger(text, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), i))
        return false;
      StoreLE<int32_t>(v, static_cast<int32_t>(i));
      return true;
    case dtWord:
      if (!TextToInteger(text, 0, 65535, i)) return false;
      StoreLE<uint16_t>(v, static_cast<uint16_t>(i));
      return true;
    case dtLargeInt:
      if (!TextToInteger(text, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max(), i))
        return false;
      StoreLE<int64_t>(v, i);
      return true;
    case dtFloat:
      if (!TextToFloat(text, d)) return false;
      StoreLE<double>(v, d);
      return true;
    case dtBCD:
      return TextToCurrency(text, i) && CurrencyToBcd(i, f.Decimals, v);
    case dtTime:
      if (SameText(word, kCurrentTime)) {
        ms = Now().Time;
      } else if (!TextToTime(text, ms)) {
        return false;
      }
      StoreLE<int32_t>(v, ms);
      return true;
    case dtTimestamp:
      if (SameText(word, kCurrentTimestamp)) {
        TNow now = Now();
        d = EncodeTimestamp(now.Date, now.Time);
      } else if (SameText(word, kCurrentDate)) {
        d = EncodeTimestamp(Now().Date, 0);
      } else if (SameText(word, kCurrentTime)) {
        d = EncodeTimestamp(kDateDelta, Now().Time);
      } else if (!TextToTimestamp(text, d)) {
        return false;
      }
      StoreLE<double>(v, d);
      return true;
    default:
      return false;
  }
}

void InitRecord(uint8_t* record, uint32_t recordLength, const TFieldDefinitions& fields) {
  std::memset(record, 0, recordLength);
  std::vector<uint8_t> value;
  for (const auto& f : fields) {
    if (f.DataType == dtBlob || f.Default.empty() || f.ExpressionField) continue;
    if (ValueOfText(f, f.Default, value)) PutFieldValue(f, record, value.data());
  }
}

}  // namespace cairn
