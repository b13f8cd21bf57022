#include "engine/storage/data_file_header.h"

#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {

void TDataHeader::Encode(uint8_t out[kDataHeaderSize]) const {
  std::memset(out, 0, kDataHeaderSize);
  StoreLE<int32_t>(out + kDhUpdateStamp, UpdateStamp);
  out[kDhVersionNum] = VersionNum;
  FileSignature.ToBytes(out + kDhFileSignature);
  StoreLE<int32_t>(out + kDhNextFreeRecord, NextFreeRecord);
  StoreLE<int32_t>(out + kDhNextEndingRecord, NextEndingRecord);
  StoreLE<int32_t>(out + kDhLastRecordID, LastRecordID);
  StoreLE<int32_t>(out + kDhLastAutoIncID, LastAutoIncID);
  StoreLE<int32_t>(out + kDhRecordCount, RecordCount);
  StoreLE<uint16_t>(out + kDhRecordLength, RecordLength);
  StoreLE<uint16_t>(out + kDhFieldCount, FieldCount);
  StoreLE<uint16_t>(out + kDhBlobFieldCount, BlobFieldCount);
  StoreLE<int32_t>(out + kDhBlobBlockSize, BlobBlockSize);
  StoreLE<int32_t>(out + kDhLastBlobSignature, LastBlobSignature);
  StoreLE<int32_t>(out + kDhIndexPageSize, IndexPageSize);
  StoreLE<double>(out + kDhLastUpdated, LastUpdated);
  StoreShortString(out + kDhDescription, kTableDescriptionLength, Description);
  out[kDhEncrypted] = Encrypted ? 1 : 0;
  Digest.ToBytes(out + kDhDigest);
  StoreLE<int32_t>(out + kDhLocaleID, LocaleID);
  StoreLE<uint16_t>(out + kDhUserMajorVersion, UserMajorVersion);
  StoreLE<uint16_t>(out + kDhUserMinorVersion, UserMinorVersion);
}

TDataHeader TDataHeader::Decode(const uint8_t in[kDataHeaderSize]) {
  TDataHeader h;
  h.UpdateStamp = LoadLE<int32_t>(in + kDhUpdateStamp);
  h.VersionNum = in[kDhVersionNum];
  h.FileSignature = TMD5Digest::FromBytes(in + kDhFileSignature);
  h.NextFreeRecord = LoadLE<int32_t>(in + kDhNextFreeRecord);
  h.NextEndingRecord = LoadLE<int32_t>(in + kDhNextEndingRecord);
  h.LastRecordID = LoadLE<int32_t>(in + kDhLastRecordID);
  h.LastAutoIncID = LoadLE<int32_t>(in + kDhLastAutoIncID);
  h.RecordCount = LoadLE<int32_t>(in + kDhRecordCount);
  h.RecordLength = LoadLE<uint16_t>(in + kDhRecordLength);
  h.FieldCount = LoadLE<uint16_t>(in + kDhFieldCount);
  h.BlobFieldCount = LoadLE<uint16_t>(in + kDhBlobFieldCount);
  h.BlobBlockSize = LoadLE<int32_t>(in + kDhBlobBlockSize);
  h.LastBlobSignature = LoadLE<int32_t>(in + kDhLastBlobSignature);
  h.IndexPageSize = LoadLE<int32_t>(in + kDhIndexPageSize);
  h.LastUpdated = LoadLE<double>(in + kDhLastUpdated);
  // The description may not read into the Encrypted flag that follows it.
  h.Description = LoadShortString(in + kDhDescription, kTableDescriptionLength);
  h.Encrypted = in[kDhEncrypted] != 0;
  h.Digest = TMD5Digest::FromBytes(in + kDhDigest);
  h.LocaleID = LoadLE<int32_t>(in + kDhLocaleID);
  h.UserMajorVersion = LoadLE<uint16_t>(in + kDhUserMajorVersion);
  h.UserMinorVersion = LoadLE<uint16_t>(in + kDhUserMinorVersion);
  return h;
}

}  // namespace cairn
