// The 512-byte header that begins every table file, as it is stored, with
// little-endian accessors by offset.
//
// The image owns what the data, index and blob headers have in common: the
// prefix UpdateStamp (int32 at 0), a reserved word (4), VersionNum (uint8 at
// 8) and FileSignature (MD5 digest at 9), followed in all three kinds by the
// head of the free-unit chain (int32 at 25) and the number the next appended
// unit will get (int32 at 29). It also owns the rules for them: how a new
// file starts, how an emptied one starts again, and which version and
// signature an opened file must carry. Each kind states the offsets of its
// own fields, from 33 on, in one table of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/foundation/md5.h"

namespace cairn {

class TDataEngine;

// Size of every table file header.
constexpr size_t kFileHeaderSize = 512;

class THeaderImage {
 public:
  static constexpr size_t kUpdateStampOffset = 0;
  static constexpr size_t kVersionNumOffset = 8;
  static constexpr size_t kFileSignatureOffset = 9;
  // NextFreeRecord, NextFreePage, NextFreeBlock: 0 when the chain is empty.
  static constexpr size_t kNextFreeOffset = 25;
  // NextEndingRecord, NextEndingPage, NextEndingBlock: 1 for an empty file.
  static constexpr size_t kNextEndingOffset = 29;

  uint8_t* Data() { return FBytes.data(); }
  const uint8_t* Data() const { return FBytes.data(); }
  static constexpr size_t Size() { return kFileHeaderSize; }
  void Clear() { FBytes.fill(0); }

  uint8_t UInt8(size_t offset) const { return FBytes[offset]; }
  void SetUInt8(size_t offset, uint8_t value) { FBytes[offset] = value; }
  uint16_t UInt16(size_t offset) const;
  void SetUInt16(size_t offset, uint16_t value);
  int32_t Int32(size_t offset) const;
  void SetInt32(size_t offset, int32_t value);
  int64_t Int64(size_t offset) const;
  void SetInt64(size_t offset, int64_t value);
  TMD5Digest Digest(size_t offset) const;
  void SetDigest(size_t offset, const TMD5Digest& value);

  int32_t UpdateStamp() const { return Int32(kUpdateStampOffset); }
  void SetUpdateStamp(int32_t value) { SetInt32(kUpdateStampOffset, value); }
  uint8_t VersionNum() const { return UInt8(kVersionNumOffset); }
  void SetVersionNum(uint8_t value) { SetUInt8(kVersionNumOffset, value); }
  TMD5Digest FileSignature() const { return Digest(kFileSignatureOffset); }
  void SetFileSignature(const TMD5Digest& value) { SetDigest(kFileSignatureOffset, value); }
  int32_t NextFree() const { return Int32(kNextFreeOffset); }
  void SetNextFree(int32_t value) { SetInt32(kNextFreeOffset, value); }
  int32_t NextEnding() const { return Int32(kNextEndingOffset); }
  void SetNextEnding(int32_t value) { SetInt32(kNextEndingOffset, value); }

  // The header of a new file: all zero but the current VersionNum, the
  // signature and a next-ending number of 1.
  void InitializeNew(const TMD5Digest& signature);
  // The header of a file emptied of its units: stamp 0, the current
  // VersionNum, an empty free chain and a next-ending number of 1. The
  // signature and the kind's own fields stay.
  void ResetUnits();
  // An opened file must carry the current VersionNum (12035 for the older
  // formats 0 to 5, 12036 for anything else) and a signature the engine
  // accepts (12036). Errors name the table.
  void CheckVersion(const TDataEngine& engine, std::string_view tableName) const;

 private:
  std::array<uint8_t, kFileHeaderSize> FBytes{};
};

}  // namespace cairn
