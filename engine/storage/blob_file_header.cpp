#include "engine/storage/blob_file_header.h"

#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {

void TBlobHeader::Encode(uint8_t out[kBlobHeaderSize]) const {
  std::memset(out, 0, kBlobHeaderSize);
  StoreLE<int32_t>(out, UpdateStamp);
  out[8] = VersionNum;
  FileSignature.ToBytes(out + 9);
  StoreLE<int32_t>(out + 25, NextFreeBlock);
  StoreLE<int32_t>(out + 29, NextEndingBlock);
}

TBlobHeader TBlobHeader::Decode(const uint8_t in[kBlobHeaderSize]) {
  TBlobHeader h;
  h.UpdateStamp = LoadLE<int32_t>(in);
  h.VersionNum = in[8];
  h.FileSignature = TMD5Digest::FromBytes(in + 9);
  h.NextFreeBlock = LoadLE<int32_t>(in + 25);
  h.NextEndingBlock = LoadLE<int32_t>(in + 29);
  return h;
}

void TBlockHeader::Encode(uint8_t out[kBlockHeaderSize]) const {
  StoreLE<int32_t>(out, PrevNumber);
  StoreLE<int32_t>(out + 4, NextNumber);
  StoreLE<uint16_t>(out + 8, Length);
  StoreLE<int32_t>(out + 10, Signature);
  StoreLE<int32_t>(out + 14, TotalLength);
}

TBlockHeader TBlockHeader::Decode(const uint8_t in[kBlockHeaderSize]) {
  TBlockHeader h;
  h.PrevNumber = LoadLE<int32_t>(in);
  h.NextNumber = LoadLE<int32_t>(in + 4);
  h.Length = LoadLE<uint16_t>(in + 8);
  h.Signature = LoadLE<int32_t>(in + 10);
  h.TotalLength = LoadLE<int32_t>(in + 14);
  return h;
}

}  // namespace cairn
