#include "engine/storage/blob_file_header.h"

#include "engine/storage/field_value.h"

namespace cairn {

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
