// What optimizing and copying a table share: the description of the new
// table, and the transfer of records into it with their identities.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/table/table_description.h"

namespace cairn {

class TDataTable;

// The description of a copy of an open table: its locale, versions,
// description, page and block sizes, encryption and password, last
// auto-increment value and full-text parameters; its fields, without
// those marked hidden unless keepHidden (the others numbered again from 1
// when some are left out); the primary index (the automatic one when its
// key fields are not all kept) and, with allIndexes, every secondary index
// whose key fields are all kept; the full-text index over the fields kept.
TTableDescription DescribeTableCopy(TDataTable& table, bool keepHidden, bool allIndexes);

// Appends copies of records of one open table to another whose fields are
// those of the first, or some of them: each field goes to the field of its
// name, a blob whole. A copy keeps its identifier, its auto-increment
// values and, when every field is copied, its hash (otherwise the hash is
// that of the fields copied), and is appended without a search for duplicate
// keys (the index itself still refuses one).
class TRecordTransfer {
 public:
  TRecordTransfer(TDataTable& from, TDataTable& to);
  // record: a record read from `from` (its slot number in bytes 1-4).
  void Copy(uint8_t* record);

 private:
  TDataTable& FFrom;
  TDataTable& FTo;
  // The field of `from` for each field of `to`.
  std::vector<const TFieldDefinition*> FSources;
  bool FSameLayout = true;
  std::vector<uint8_t> FRecord;
  std::vector<TBlobBuffer> FBlobs;
  std::vector<TBlobBuffer*> FWritten;
};

}  // namespace cairn
