#include "engine/storage/record.h"

#include <cstring>

#include "engine/storage/data_file.h"
#include "engine/storage/record_layout.h"

namespace cairn {

TRecord::TRecord(TDataFile& owner) : TBuffer(owner), FDataFile(owner) {}

void TRecord::Decode(const uint8_t* unit) {
  std::memcpy(Data(), unit, static_cast<size_t>(Size()));
  if (FDataFile.Encrypted()) FDataFile.TableOwner().Decrypt(Data(), static_cast<size_t>(Size()));
}

void TRecord::Encode(uint8_t* unit) const {
  std::memcpy(unit, Data(), static_cast<size_t>(Size()));
  if (FDataFile.Encrypted()) FDataFile.TableOwner().Encrypt(unit, static_cast<size_t>(Size()));
}

uint8_t TRecord::Status() const {
  return GetRecordStatus(Data());
}

void TRecord::SetStatus(uint8_t status) {
  PutRecordStatus(Data(), status);
  SetDirty();
}

int32_t TRecord::NextFree() const {
  return Status() == rsDeleted ? GetRecordNo(Data()) : 0;
}

void TRecord::SetNextFree(int32_t number) {
  PutRecordNo(Data(), number);
  SetDirty();
}

int32_t TRecord::RecordNo() const {
  return GetRecordNo(Data());
}
void TRecord::SetRecordNo(int32_t number) {
  PutRecordNo(Data(), number);
}
int32_t TRecord::RecordID() const {
  return GetRecordID(Data());
}

void TRecord::SetRecordID(int32_t id) {
  PutRecordID(Data(), id);
  SetDirty();
}

TMD5Digest TRecord::RecordHash() const {
  return GetRecordHash(Data());
}

void TRecord::SetRecordHash(const TMD5Digest& hash) {
  PutRecordHash(Data(), hash);
  SetDirty();
}

}  // namespace cairn
