// A table as the bytes of its three files, for the table fuzz targets and
// the damaged-file sweep: the sample table they start from, and the scan
// that reads a table back through the open table's reading steps.
//
// Both work on the in-memory database of an engine: the files are written
// into its in-memory registry under the sample table's name, and removed
// again, with the directory's lock file, whatever the scan meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"

namespace cairn::fuzz {

using TBytes = std::vector<uint8_t>;

struct TTableImage {
  TBytes Data;
  TBytes Index;
  // Empty: no blob file.
  TBytes Blob;
};

// A small table that reaches every reader: an integer primary index, a
// non-unique string index two levels deep, a descending two-field index
// with compressed leaves, a full-text index with stored parameters, a
// memo and a compressed graphic blob (chains of one and of several
// blocks), and a deleted record on the free chain. Encrypted under the
// sample password when asked.
TTableImage MakeSampleTable(TDataEngine& engine, bool encrypted);

// Opens the image as a shared table (with header checks, the sample
// password in the session) and reads everything a cursor could: every
// slot with the blobs of its live records, every index forwards and
// backwards with each entry's record, its places and a search for its key,
// the entry count, the full-text parameters. The result describes what was
// read: the same text for the same data, whether the indexes keep key
// statistics or not (places and counts show only where they disagree with
// the walk). A damaged image raises an engine error; every step ends,
// whatever the bytes.
std::string ScanTable(TDataEngine& engine, const TTableImage& image);

// The verification of table maintenance, every phase: opens the image
// without header checks, as a repair does, and verifies it without fixing
// or writing anything. Gives the findings, one line each.
std::string VerifyTable(TDataEngine& engine, const TTableImage& image);
// The repair of table maintenance on a copy of the image (which stays as
// it is): gives its log lines, then each problem the structural check
// finds in the repaired table on a line that starts with kAfterRepair.
constexpr std::string_view kAfterRepair = "After the repair: ";
std::string RepairTable(TDataEngine& engine, const TTableImage& image);

// The structural check of the image opened as ScanTable opens it; gives
// its findings, one line each.
std::string CheckTable(TDataEngine& engine, const TTableImage& image);

// VerifyTable, RepairTable, ScanTable and CheckTable, each with an engine error as an
// expected end: the body of the table fuzz targets. Anything else that
// escapes is a fault.
void ScanOrRefuse(const TTableImage& image);

// The fuzz input of a whole table: the data file's size and the index
// file's size (4 bytes each, least significant first), then the data file,
// the index file and the blob file. Sizes beyond the input are cut to it.
TTableImage SplitTableInput(const uint8_t* data, size_t size);
TBytes JoinTableInput(const TTableImage& image);

// The engine of the fuzz targets: the process's engine, initialized once.
TDataEngine& FuzzEngine();

// The plain sample table, made once on the fuzz engine.
const TTableImage& PlainSampleTable();

}  // namespace cairn::fuzz
