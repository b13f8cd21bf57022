#include "engine/storage/data_file_header.h"

#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {
namespace {

enum : size_t {
  kOffUpdateStamp = 0,
  kOffVersionNum = 8,
  kOffFileSignature = 9,
  kOffNextFreeRecord = 25,
  kOffNextEndingRecord = 29,
  kOffLastRecordID = 33,
  kOffLastAutoIncID = 37,
  kOffRecordCount = 41,
  kOffRecordLength = 45,
  kOffFieldCount = 47,
  kOffBlobFieldCount = 49,
  kOffBlobBlockSize = 51,
  kOffLastBlobSignature = 55,
  kOffIndexPageSize = 59,
  kOffLastUpdated = 63,
  kOffDescription = 71,
  kOffEncrypted = 172,
  kOffDigest = 173,
  kOffLocaleID = 189,
  kOffUserMajorVersion = 193,
  kOffUserMinorVersion = 195
};

constexpr size_t kDescriptionLength = 100;

}  // namespace

void TDataHeader::Encode(uint8_t out[kDataHeaderSize]) const {
  std::memset(out, 0, kDataHeaderSize);
  StoreLE<int32_t>(out + kOffUpdateStamp, UpdateStamp);
  out[kOffVersionNum] = VersionNum;
  FileSignature.ToBytes(out + kOffFileSignature);
  StoreLE<int32_t>(out + kOffNextFreeRecord, NextFreeRecord);
  StoreLE<int32_t>(out + kOffNextEndingRecord, NextEndingRecord);
  StoreLE<int32_t>(out + kOffLastRecordID, LastRecordID);
  StoreLE<int32_t>(out + kOffLastAutoIncID, LastAutoIncID);
  StoreLE<int32_t>(out + kOffRecordCount, RecordCount);
  StoreLE<uint16_t>(out + kOffRecordLength, RecordLength);
  StoreLE<uint16_t>(out + kOffFieldCount, FieldCount);
  StoreLE<uint16_t>(out + kOffBlobFieldCount, BlobFieldCount);
  StoreLE<int32_t>(out + kOffBlobBlockSize, BlobBlockSize);
  StoreLE<int32_t>(out + kOffLastBlobSignature, LastBlobSignature);
  StoreLE<int32_t>(out + kOffIndexPageSize, IndexPageSize);
  StoreLE<double>(out + kOffLastUpdated, LastUpdated);
  StoreShortString(out + kOffDescription, kDescriptionLength, Description);
  out[kOffEncrypted] = Encrypted ? 1 : 0;
  Digest.ToBytes(out + kOffDigest);
  StoreLE<int32_t>(out + kOffLocaleID, LocaleID);
  StoreLE<uint16_t>(out + kOffUserMajorVersion, UserMajorVersion);
  StoreLE<uint16_t>(out + kOffUserMinorVersion, UserMinorVersion);
}

TDataHeader TDataHeader::Decode(const uint8_t in[kDataHeaderSize]) {
  TDataHeader h;
  h.UpdateStamp = LoadLE<int32_t>(in + kOffUpdateStamp);
  h.VersionNum = in[kOffVersionNum];
  h.FileSignature = TMD5Digest::FromBytes(in + kOffFileSignature);
  h.NextFreeRecord = LoadLE<int32_t>(in + kOffNextFreeRecord);
  h.NextEndingRecord = LoadLE<int32_t>(in + kOffNextEndingRecord);
  h.LastRecordID = LoadLE<int32_t>(in + kOffLastRecordID);
  h.LastAutoIncID = LoadLE<int32_t>(in + kOffLastAutoIncID);
  h.RecordCount = LoadLE<int32_t>(in + kOffRecordCount);
  h.RecordLength = LoadLE<uint16_t>(in + kOffRecordLength);
  h.FieldCount = LoadLE<uint16_t>(in + kOffFieldCount);
  h.BlobFieldCount = LoadLE<uint16_t>(in + kOffBlobFieldCount);
  h.BlobBlockSize = LoadLE<int32_t>(in + kOffBlobBlockSize);
  h.LastBlobSignature = LoadLE<int32_t>(in + kOffLastBlobSignature);
  h.IndexPageSize = LoadLE<int32_t>(in + kOffIndexPageSize);
  h.LastUpdated = LoadLE<double>(in + kOffLastUpdated);
  // The description may not read into the Encrypted flag that follows it.
  h.Description = LoadShortString(in + kOffDescription, kDescriptionLength);
  h.Encrypted = in[kOffEncrypted] != 0;
  h.Digest = TMD5Digest::FromBytes(in + kOffDigest);
  h.LocaleID = LoadLE<int32_t>(in + kOffLocaleID);
  h.UserMajorVersion = LoadLE<uint16_t>(in + kOffUserMajorVersion);
  h.UserMinorVersion = LoadLE<uint16_t>(in + kOffUserMinorVersion);
  return h;
}

}  // namespace cairn
