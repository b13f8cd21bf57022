#include "engine/storage/record_layout.h"

#include <cstring>
#include <limits>
#include <vector>

#include "engine/storage/field_value.h"

namespace cairn {

uint8_t GetRecordStatus(const uint8_t* record) { return record[kRecordStatusOffset]; }
void PutRecordStatus(uint8_t* record, uint8_t status) { record[kRecordStatusOffset] = status; }
int32_t GetRecordNo(const uint8_t* record) { return LoadLE<int32_t>(record + kRecordNoOffset); }
void PutRecordNo(uint8_t* record, int32_t recordNo) {
  StoreLE<int32_t>(record + kRecordNoOffset, recordNo);
}
int32_t GetRecordID(const uint8_t* record) { return LoadLE<int32_t>(record + kRecordIDOffset); }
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

}  // namespace cairn
