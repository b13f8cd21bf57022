// The damaged-file sweep: the sample table, plain and encrypted, with one
// byte of one of its files inverted. Opening and scanning it must end in an
// engine error or read the data as it was. Only where the damaged bytes are
// stored values, which nothing in the files can check, may the data read
// differ: a record slot, a blob's bytes or its claimed length, the entries
// of an index page, the descending flags of an index. The verification and
// the repair of maintenance and the structural check must end too, and the
// table a repair leaves must be sound by the structural check. Every
// header byte of each file is inverted and a sample of the rest; with
// CAIRN_FULL_SWEEP set in the environment, every byte (scripts/fuzz.sh
// --sweep).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "engine/storage/data_file_check.h"
#include "engine/storage/data_file_header.h"
#include "engine/storage/index_definition.h"
#include "fuzz/table_image.h"

namespace cairn {
namespace {

using fuzz::TBytes;
using fuzz::TTableImage;

enum TFileKind { fkData, fkIndex, fkBlob };

// Flips beyond the headers in the ordinary test run, per file.
constexpr size_t kBodySamples = 256;

struct TSweepParam {
  bool Encrypted;
  TFileKind Kind;
};

class DamagedTable : public ::testing::TestWithParam<TSweepParam> {
 protected:
  DamagedTable() {
    FEngine.Initialize(FEngine.FLockFileName);
    FImage = fuzz::MakeSampleTable(FEngine, GetParam().Encrypted);
    const TDataHeader header = TDataHeader::Decode(FImage.Data.data());
    FRecordsStart = static_cast<size_t>(DataHeaderSize(header.FieldCount));
    FPageSize = static_cast<size_t>(header.IndexPageSize);
    FBlockSize = static_cast<size_t>(header.BlobBlockSize);
  }

  TBytes& File() {
    switch (GetParam().Kind) {
      case fkData:
        return FImage.Data;
      case fkIndex:
        return FImage.Index;
      case fkBlob:
        break;
    }
    return FImage.Blob;
  }

  // Whether the byte at offset of the file holds stored values.
  bool HoldsValue(size_t offset) const {
    switch (GetParam().Kind) {
      case fkData:
        return offset >= FRecordsStart;
      case fkIndex:
        if (offset >= static_cast<size_t>(kIndexFileHeaderSize))
          return (offset - kIndexFileHeaderSize) % FPageSize >=
                 static_cast<size_t>(kPageHeaderSize);
        if (offset >= static_cast<size_t>(kIndexHeaderSize)) {
          const size_t at = (offset - kIndexHeaderSize) % kIndexDefinitionSize;
          return at >= kDescendingFieldsOffset && at < kDescendingFieldsOffset + kMaxKeyFields;
        }
        return false;
      case fkBlob:
        return offset >= kFileHeaderSize &&
               (offset - kFileHeaderSize) % FBlockSize >= kTotalLengthOffset;
    }
    return false;
  }

  // Whether inverting the byte at offset can change a stored value. In an
  // enciphered region it garbles its whole 8-byte cipher block and inverts
  // the byte 8 further on; every region starts on a multiple of 8, and the
  // data header is never enciphered.
  bool ReachesValue(size_t offset) const {
    if (!GetParam().Encrypted || (GetParam().Kind == fkData && offset < kFileHeaderSize))
      return HoldsValue(offset);
    const size_t block = offset & ~size_t{7};
    for (size_t at = block; at < block + 8; ++at)
      if (HoldsValue(at)) return true;
    return HoldsValue(offset + 8);
  }

  // Every header byte, then every byte or an even sample of the rest.
  std::vector<size_t> Offsets() {
    const size_t size = File().size();
    const bool full = std::getenv("CAIRN_FULL_SWEEP") != nullptr;
    const size_t stride = full ? 1 : std::max<size_t>(1, (size - kFileHeaderSize) / kBodySamples);
    std::vector<size_t> offsets;
    for (size_t at = 0; at < size; at += at < kFileHeaderSize ? 1 : stride) offsets.push_back(at);
    return offsets;
  }

  // Where a definition's descending flags and a block's TotalLength lie.
  static constexpr size_t kDescendingFieldsOffset = 131;
  static constexpr size_t kTotalLengthOffset = 14;

  TDataEngine FEngine;
  TTableImage FImage;
  size_t FRecordsStart = 0;
  size_t FPageSize = 0;
  size_t FBlockSize = 0;
};

std::string SweepName(const TSweepParam& param) {
  const char* const names[] = {"Data", "Index", "Blob"};
  return std::string(param.Encrypted ? "Encrypted" : "Plain") + names[param.Kind];
}

void PrintTo(const TSweepParam& param, std::ostream* out) {
  *out << SweepName(param);
}

TEST_P(DamagedTable, EndsInAnEngineErrorOrTheDataAsItWas) {
  const std::string intact = fuzz::ScanTable(FEngine, FImage);
  EXPECT_EQ(fuzz::VerifyTable(FEngine, FImage), "");
  EXPECT_EQ(fuzz::CheckTable(FEngine, FImage), "");
  TBytes& file = File();
  std::map<uint16_t, int> errors;
  int same = 0;
  int changedValues = 0;
  std::vector<size_t> changedStructure;
  std::vector<std::pair<size_t, std::string>> unsoundAfterRepair;
  const std::vector<size_t> offsets = Offsets();
  for (const size_t offset : offsets) {
    file[offset] ^= 0xFF;
    // The verification and the repair of maintenance and the structural
    // check find what they find, but end.
    for (auto* check : {&fuzz::VerifyTable, &fuzz::CheckTable}) {
      try {
        check(FEngine, FImage);
      } catch (const ECairnEngineError&) {
      }
    }
    // What a repair leaves is sound.
    try {
      const std::string repaired = fuzz::RepairTable(FEngine, FImage);
      if (repaired.find(fuzz::kAfterRepair) != std::string::npos)
        unsoundAfterRepair.emplace_back(offset, repaired);
    } catch (const ECairnEngineError&) {
    }
    try {
      if (fuzz::ScanTable(FEngine, FImage) == intact) {
        ++same;
      } else if (ReachesValue(offset)) {
        ++changedValues;
      } else {
        changedStructure.push_back(offset);
      }
    } catch (const ECairnEngineError& e) {
      ++errors[e.ErrorCode()];
    }
    file[offset] ^= 0xFF;
  }
  EXPECT_TRUE(changedStructure.empty())
      << changedStructure.size() << " flips outside the stored values changed the data read, "
      << "the first at offset " << changedStructure.front();
  EXPECT_TRUE(unsoundAfterRepair.empty())
      << unsoundAfterRepair.size() << " repairs left problems, the first at offset "
      << unsoundAfterRepair.front().first << ":\n"
      << unsoundAfterRepair.front().second;
  // The sample table itself is read back after every flip.
  EXPECT_EQ(fuzz::ScanTable(FEngine, FImage), intact);

  std::string summary;
  int errorCount = 0;
  for (const auto& [code, count] : errors) {
    summary += ' ' + std::to_string(code) + ":" + std::to_string(count);
    errorCount += count;
  }
  std::printf("%zu flips: %d errors (%s ), %d read as before, %d changed stored values\n",
              offsets.size(), errorCount, summary.c_str(), same, changedValues);
}

INSTANTIATE_TEST_SUITE_P(Sweep, DamagedTable,
                         ::testing::Values(TSweepParam{false, fkData}, TSweepParam{false, fkIndex},
                                           TSweepParam{false, fkBlob}, TSweepParam{true, fkData},
                                           TSweepParam{true, fkIndex}, TSweepParam{true, fkBlob}),
                         [](const ::testing::TestParamInfo<TSweepParam>& param) {
                           return SweepName(param.param);
                         });

}  // namespace
}  // namespace cairn
