// Consistency of a data file's header and field definitions with each other
// and with the file's size: the checks made when a table is opened, the full
// header check, and the header repair of table verification.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/data_file_fields.h"
#include "engine/storage/data_file_header.h"

namespace cairn {

// 512 + 768 x FieldCount.
int64_t DataHeaderSize(uint16_t fieldCount);

// The values every open relies on before anything is read or allocated with
// them, so that a damaged file is refused with 8961 instead of being trusted:
// FieldCount 1 to 1024 with all definitions inside the file, RecordLength 25
// to 65534, NextEndingRecord at least 1, BlobFieldCount at most 128 (and a
// BlobBlockSize of 64 to 65536 when there are blob fields), IndexPageSize
// 1024 to 16384.
void ValidateDataHeaderCounts(const TDataHeader& header, int64_t fileSize,
                              std::string_view tableName);
// Once the definitions are read: DataSize is derived again from type and
// length, every stored field has a type and lies inside the record, and
// BlobFieldCount is the number of blob fields. Raises 8961. What the header
// repair can fix (offsets, names, counters) is left to it.
void ValidateDataHeaderLayout(const TDataHeader& header, TFieldDefinitions& fields,
                              std::string_view tableName);

// The full header check: 15878 for a locale that is not installed, else 8961
// for the first inconsistency. Recomputes each field's DataSize and
// DataDecimals on the way.
void CheckDataHeader(TDataHeader& header, TFieldDefinitions& fields, int64_t fileSize,
                     std::string_view tableName);

// Walks the same checks (without the locale), reports each finding through
// `log` and, unless `verifyOnly`, fixes it. A partial record at the end of the
// file is reported; when fixing, `truncateTo` receives the size the file must
// be cut to (otherwise -1). True when nothing was found.
using TLogFunction = std::function<void(const std::string&)>;
bool RepairDataHeader(TDataHeader& header, TFieldDefinitions& fields, int64_t fileSize,
                      bool verifyOnly, const TLogFunction& log, int64_t& truncateTo);

}  // namespace cairn
