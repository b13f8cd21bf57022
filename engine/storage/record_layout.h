// The layout of one record slot, which is also the layout of the record
// buffers that cursors, SQL and the dataset layer exchange:
//
//   0   status byte (0 live, 1 deleted, 3 live in a cached-updates copy)
//   1   int32: next slot of the free chain (deleted) or the record number
//   5   int32 RecordID
//   9   16-byte RecordHash
//   25  per field, at its Offset: a null-indicator byte (1 value, 0 blank)
//       followed by DataSize value bytes
//   ... zero padding up to RecordLength, a multiple of 8
//
// Also the identifier rule shared by record identifiers, auto-increment
// values and blob signatures, and the record hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/foundation/md5.h"
#include "engine/storage/data_file_fields.h"

namespace cairn {

constexpr size_t kRecordStatusOffset = 0;
constexpr size_t kRecordNoOffset = 1;
constexpr size_t kRecordIDOffset = 5;
constexpr size_t kRecordHashOffset = 9;
constexpr size_t kFirstFieldOffset = 25;
constexpr uint32_t kMaxRecordLength = 65534;

enum TRecordStatus : uint8_t { rsLive = 0, rsDeleted = 1, rsCachedUpdate = 3 };

// Status byte of record buffers returned by record-block reads.
enum TRecordBlockStatus : uint8_t { rbRead = 0, rbNoLongerExists = 1, rbReadFailed = 2 };

uint8_t GetRecordStatus(const uint8_t* record);
void PutRecordStatus(uint8_t* record, uint8_t status);
int32_t GetRecordNo(const uint8_t* record);
void PutRecordNo(uint8_t* record, int32_t recordNo);
int32_t GetRecordID(const uint8_t* record);
void PutRecordID(uint8_t* record, int32_t recordID);
TMD5Digest GetRecordHash(const uint8_t* record);
void PutRecordHash(uint8_t* record, const TMD5Digest& hash);

// The signature int32 of a blob field (after its block number).
int32_t GetBlobSignature(const TFieldDefinition& field, const uint8_t* record);
void PutBlobSignature(const TFieldDefinition& field, uint8_t* record, int32_t signature);
// The first block number (or, in a cursor's working buffer, a negative blob
// handle) of a blob field.
int32_t GetBlobBlockNumber(const TFieldDefinition& field, const uint8_t* record);

// The identifier after `last`: last + 1, and 1 after 2147483647 (never 0,
// never negative).
int32_t NextIdentifier(int32_t last);

// The last identifier after `value` was stored: a value that is the next one
// after `last` (the generated one, also across the wrap to 1) becomes the last
// one; a value a caller supplied moves the counter only upwards.
int32_t StoredIdentifier(int32_t last, int32_t value);

// The MD5 digest of bytes 25 to the end of the slot. With `withoutBlobs`
// (tables with blob fields, query results) the digest is taken over a zero
// slot that holds only the fields that are neither blobs nor hidden, so that
// blob references do not take part.
TMD5Digest CalcRecordHash(const uint8_t* record, uint32_t recordLength,
                          const TFieldDefinitions& fields, bool withoutBlobs);

// The value bytes (DataSize, as in a record after the indicator) that a
// Default, Minimum or Maximum text denotes for a field that is not a blob:
// a literal of the field's type, or one of the words for now and a new GUID
// as InitRecord reads them. False when the text denotes no value of the type
// (and for bytes fields, whose limits denote nothing).
bool ValueOfText(const TFieldDefinition& field, std::string_view text, std::vector<uint8_t>& value);

// A new record: zero-filled, then each field that is not a blob and has a
// Default text gets the value the text denotes ("CURRENT_GUID" a new GUID for
// strings, "CURRENT_DATE", "CURRENT_TIME" and "CURRENT_TIMESTAMP" the local
// date and time now; BCD rounded to four places at the field's scale).
// When the kernel gives no random bytes for a GUID, its error is raised
// (mapped through OSError).
void InitRecord(uint8_t* record, uint32_t recordLength, const TFieldDefinitions& fields);

}  // namespace cairn
