// The description of a table's structure and properties: what a new table
// is created from, and what a restructuring compares against.
//
// A description is checked and normalised once (ApplyTableDescriptionRules)
// before anything is touched; the open table creates its files from a
// normalised description only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/index_definition_rules.h"
#include "engine/storage/index_file_text.h"

namespace cairn {

struct TTableDescription {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  // The encryption password; ignored unless Encrypted. Never logged or shown.
  std::string Password;
  std::string Description;  // at most 100 bytes are kept
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  int32_t LastAutoIncID = 0;
  TFieldDefinitions Fields;
  // Slot 0 the primary index (no key fields: the automatic one on the
  // record identifier), 1 ... IndexCount the secondary indexes, 31 the
  // full-text index (its key fields are the indexed fields).
  int IndexCount = 0;
  TIndexDefinitions Indexes{};
  // The full-text parameters; the engine's defaults unless set.
  TTextIndexParams TextIndexParams = TTextIndexParams::Defaults();
};

// Checks and normalises a description before a table is created from it:
// page and block size rounded up to a multiple of 8, then the table limits
// and the field rules (offsets and sizes assigned), then the index rules.
// Raises the errors of those rules, naming tableName.
void ApplyTableDescriptionRules(TTableDescription& description, std::string_view tableName);

}  // namespace cairn
