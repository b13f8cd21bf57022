// The rules a table's index definitions obey when the table is created or
// restructured, checked against its field definitions, and the page size
// suggested for a table whose description names none.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/index_definition.h"

namespace cairn {

// The index slots of a table description: 0 the primary index,
// 1..IndexCount the secondary indexes, 31 the full-text index.
using TIndexDefinitions = std::array<TIndexDefinition, kIndexPositions>;

// The largest key data size an index may have with pages of this size: at
// most 4106, and three keys must fit in a page body.
int MaxKeyDataSize(int32_t indexPageSize);

// Checks and normalises the index slots of a new table structure. The fields
// are those of the same structure, already checked, with their sizes derived.
// Errors name the table and the index ("Primary" for the primary):
// - 9487: more than 30 secondary indexes, or a page size outside 1024..16384;
// - 10022: a secondary name (trimmed here) that does not start with a letter,
//   an underscore or a byte 128..254, or is longer than 60 bytes;
//   10027: two secondary names equal ignoring case;
// - 10023: a key field number that names no field (the number is the field
//   item), 12292: a blob key field;
// - 10026: a key data size outside 1..MaxKeyDataSize.
// Slot 0 gets an empty name and is unique; without key fields it becomes the
// automatic primary index. Key fields are read up to the first 0; KeySize,
// KeyFieldCount and KeyDescending follow from them and the entries after
// them are cleared. Slot 31 becomes the full-text definition over its key
// fields, which must be string or memo fields. Slots above IndexCount and
// below 31 are emptied.
void ApplyIndexDefinitionRules(int32_t indexPageSize, int indexCount, TIndexDefinitions& indexes,
                               const TFieldDefinitions& fields, std::string_view tableName);

// The key rules of one primary or secondary index, its name aside: the key
// fields, read up to the first 0, must name fields (10023, the number as the
// field item) that are no blobs (12292), and their key data size must be
// 1 ... MaxKeyDataSize (10026). KeySize (4 more when not unique),
// KeyFieldCount and KeyDescending follow; the entries after the key fields
// are cleared. Errors name the table and indexName.
void ApplyIndexKeyRules(TIndexDefinition& index, const TFieldDefinitions& fields,
                        int32_t indexPageSize, std::string_view tableName,
                        std::string_view indexName);

// The page size for a structure without one, from the largest KeySize of the
// primary and secondary indexes (key fields read as above, automatic primary
// when slot 0 has none; numbers that name no field are passed over): 4096 up
// to 256 bytes, 8192 up to 512, 16384 above.
int32_t GetMaxPageSize(int indexCount, const TIndexDefinitions& indexes,
                       const TFieldDefinitions& fields);

}  // namespace cairn
