#include "engine/core/header_image.h"

#include "engine/core/engine.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"

namespace cairn {

uint16_t THeaderImage::UInt16(size_t offset) const {
  return LoadLE<uint16_t>(FBytes.data() + offset);
}
void THeaderImage::SetUInt16(size_t offset, uint16_t value) {
  StoreLE(FBytes.data() + offset, value);
}
int32_t THeaderImage::Int32(size_t offset) const {
  return LoadLE<int32_t>(FBytes.data() + offset);
}
void THeaderImage::SetInt32(size_t offset, int32_t value) {
  StoreLE(FBytes.data() + offset, value);
}
int64_t THeaderImage::Int64(size_t offset) const {
  return LoadLE<int64_t>(FBytes.data() + offset);
}
void THeaderImage::SetInt64(size_t offset, int64_t value) {
  StoreLE(FBytes.data() + offset, value);
}

TMD5Digest THeaderImage::Digest(size_t offset) const {
  return TMD5Digest::FromBytes(FBytes.data() + offset);
}

void THeaderImage::SetDigest(size_t offset, const TMD5Digest& value) {
  value.ToBytes(FBytes.data() + offset);
}

void THeaderImage::InitializeNew(const TMD5Digest& signature) {
  Clear();
  SetVersionNum(TDataEngine::kCurrentVersion);
  SetFileSignature(signature);
  SetNextEnding(1);
}

void THeaderImage::ResetUnits() {
  SetUpdateStamp(0);
  SetVersionNum(TDataEngine::kCurrentVersion);
  SetNextFree(0);
  SetNextEnding(1);
}

void THeaderImage::CheckVersion(const TDataEngine& engine, std::string_view tableName) const {
  const uint8_t version = VersionNum();
  if (version != TDataEngine::kCurrentVersion)
    RaiseTableError(version < 7 ? CAIRN_OLDVERSION : CAIRN_BADSIGNATURE, tableName);
  if (!engine.IsValidSignature(FileSignature())) RaiseTableError(CAIRN_BADSIGNATURE, tableName);
}

}  // namespace cairn
