// The table stream image: a table's rows as one block of bytes, written by
// TDataCursor::SaveToStream and read by LoadFromStream. All integers are
// stored least significant byte first.
//
//   signature     16  the engine's signature digest (the digest of
//                     "CAIRN_SIG" is accepted too)
//   version        8  int64, written as 43100
//   field count    2  int16, 0 to 1024
//   per field         DataType (1), DataSize (2; 1 below version 40200),
//                     DataDecimals (1), name length n (1), n name bytes
//   records           to the end
//
// A record in modes 1 and 2 starts with a header: the record number field
// (int32; in mode 2 the record's number in the table the copy was made
// from, 0 for a record added to the copy), the RecordID (int32), the record
// hash (16; from version 41800 on) and the status byte. Then, per stream
// field in order, a presence byte (1 value, 0 blank) and, when present, a
// blob as an int32 length and that many bytes, any other value as its
// DataSize bytes.
//
// Modes: 0 a plain copy (records without header); 1 a copy that keeps record
// numbers, identifiers and hashes (the filling of a cached-updates copy);
// 2 the changed slots of a cached-updates copy: deleted ones (status 1) and
// those written in the copy (status 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/md5.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

class TDataEngine;

enum TStreamMode : uint8_t { smPlainCopy = 0, smKeepIdentity = 1, smChangedRecords = 2 };

constexpr int64_t kStreamVersion = 43100;
// Versions from which the field size has two bytes, and records carry a hash.
constexpr int64_t kStreamWordSizeVersion = 40200;
constexpr int64_t kStreamHashVersion = 41800;
constexpr size_t kStreamRecordHeaderSize = 4 + 4 + 16 + 1;

// One field as a stream describes it.
struct TStreamField {
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string Name;
};

// The image's beginning: signature, version, field count, definitions.
void WriteStreamHeader(const TMD5Digest& signature, const TFieldDefinitions& fields,
                       std::vector<uint8_t>& out);

// Reads and checks the beginning of an image (the load error 11312 naming
// the table: "Invalid signature in stream data", "Invalid engine version
// number in stream data", "Invalid field count in stream data", "Invalid
// field definitions in stream data", the last also naming the field). A
// definition must describe a field a data file could hold: a known type
// with its size (a string of 2 to 513 bytes, bytes of 1 to 512), a scale
// only for a decimal and at most 32, a valid name that is no system
// field's and no other stream field's. pos is then the first record's
// offset.
struct TStreamHeader {
  int64_t Version = 0;
  std::vector<TStreamField> Fields;
};
TStreamHeader ReadStreamHeader(std::span<const uint8_t> source, const TDataEngine& engine,
                               std::string_view tableName, size_t& pos);

// Raises the load error with "<message> in stream data", naming the table
// and, when given, the field.
[[noreturn]] void RaiseStreamError(std::string_view tableName, std::string_view message,
                                   std::string_view fieldName = {});

}  // namespace cairn
