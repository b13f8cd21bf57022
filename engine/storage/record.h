// TRecord: the cached copy of one record slot of a data file. Its bytes are
// the slot's plain bytes (record_layout.h); it is deciphered when read from
// the file and enciphered, as one unit with its status byte and padding,
// when written.
#pragma once

#include <cstdint>

#include "engine/core/buffered_file.h"
#include "engine/foundation/md5.h"

namespace cairn {

class TDataFile;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile& owner);

  void Decode(const uint8_t* unit) override;
  void Encode(uint8_t* unit) const override;

  uint8_t Status() const;
  void SetStatus(uint8_t status);  // marks dirty
  // The free-chain link: bytes 1-4 of a deleted slot, 0 for a live one.
  int32_t NextFree() const;
  void SetNextFree(int32_t number);  // marks dirty
  // The record number field; setting it does not mark the buffer dirty.
  int32_t RecordNo() const;
  void SetRecordNo(int32_t number);
  int32_t RecordID() const;
  void SetRecordID(int32_t id);  // marks dirty
  TMD5Digest RecordHash() const;
  void SetRecordHash(const TMD5Digest& hash);  // marks dirty

 private:
  TDataFile& FDataFile;
};

}  // namespace cairn
