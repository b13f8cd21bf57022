#include "engine/storage/data_file_header.h"

#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {

void TDataHeader::Encode(uint8_t out[kDataHeaderSize]) const {
  THeaderImage h;
  h.SetUpdateStamp(UpdateStamp);
  h.SetVersionNum(VersionNum);
  h.SetFileSignature(FileSignature);
  h.SetNextFree(NextFreeRecord);
  h.SetNextEnding(NextEndingRecord);
  h.SetInt32(kDhLastRecordID, LastRecordID);
  h.SetInt32(kDhLastAutoIncID, LastAutoIncID);
  h.SetInt32(kDhRecordCount, RecordCount);
  h.SetUInt16(kDhRecordLength, RecordLength);
  h.SetUInt16(kDhFieldCount, FieldCount);
  h.SetUInt16(kDhBlobFieldCount, BlobFieldCount);
  h.SetInt32(kDhBlobBlockSize, BlobBlockSize);
  h.SetInt32(kDhLastBlobSignature, LastBlobSignature);
  h.SetInt32(kDhIndexPageSize, IndexPageSize);
  StoreLE<double>(h.Data() + kDhLastUpdated, LastUpdated);
  StoreShortString(h.Data() + kDhDescription, kTableDescriptionLength, Description);
  h.SetUInt8(kDhEncrypted, Encrypted ? 1 : 0);
  h.SetDigest(kDhDigest, Digest);
  h.SetInt32(kDhLocaleID, LocaleID);
  h.SetUInt16(kDhUserMajorVersion, UserMajorVersion);
  h.SetUInt16(kDhUserMinorVersion, UserMinorVersion);
  std::memcpy(out, h.Data(), kDataHeaderSize);
}

TDataHeader TDataHeader::Decode(const uint8_t in[kDataHeaderSize]) {
  THeaderImage image;
  std::memcpy(image.Data(), in, kDataHeaderSize);
  const THeaderImage& h = image;
  TDataHeader d;
  d.UpdateStamp = h.UpdateStamp();
  d.VersionNum = h.VersionNum();
  d.FileSignature = h.FileSignature();
  d.NextFreeRecord = h.NextFree();
  d.NextEndingRecord = h.NextEnding();
  d.LastRecordID = h.Int32(kDhLastRecordID);
  d.LastAutoIncID = h.Int32(kDhLastAutoIncID);
  d.RecordCount = h.Int32(kDhRecordCount);
  d.RecordLength = h.UInt16(kDhRecordLength);
  d.FieldCount = h.UInt16(kDhFieldCount);
  d.BlobFieldCount = h.UInt16(kDhBlobFieldCount);
  d.BlobBlockSize = h.Int32(kDhBlobBlockSize);
  d.LastBlobSignature = h.Int32(kDhLastBlobSignature);
  d.IndexPageSize = h.Int32(kDhIndexPageSize);
  d.LastUpdated = LoadLE<double>(h.Data() + kDhLastUpdated);
  // The description may not read into the Encrypted flag that follows it.
  d.Description = LoadShortString(h.Data() + kDhDescription, kTableDescriptionLength);
  d.Encrypted = h.UInt8(kDhEncrypted) != 0;
  d.Digest = h.Digest(kDhDigest);
  d.LocaleID = h.Int32(kDhLocaleID);
  d.UserMajorVersion = h.UInt16(kDhUserMajorVersion);
  d.UserMinorVersion = h.UInt16(kDhUserMinorVersion);
  return d;
}

}  // namespace cairn
