// The header repair of the index file.
#include <string>

#include "engine/storage/index_definition_rules.h"
#include "engine/storage/index_file.h"
#include "engine/storage/key.h"
#include "platform/text.h"

namespace cairn {

namespace {

constexpr std::string_view kErrorFixed = ", error fixed";
constexpr std::string_view kFieldRemoved = ", error fixed and field removed from index";
constexpr std::string_view kIndexRemoved = ", error fixed and index removed";

std::string Sized(std::string_view type, int size) {
  return std::string(type) + "(" + std::to_string(size) + ")";
}

bool TextIndexable(const TFieldDefinition& field) {
  return field.DataType == dtString || (field.DataType == dtBlob && field.SubType == stMemo);
}

// "_" in front, cut to the longest name a slot holds.
std::string PrefixedName(std::string_view name) {
  std::string prefixed(1, '_');
  prefixed.append(name);
  TruncateUtf8(prefixed, kMaxIndexNameLength);
  return prefixed;
}

}  // namespace

std::string FieldTypeSqlText(const TFieldDefinition& f) {
  switch (f.DataType) {
    case dtString:
      switch (f.SubType) {
        case stFixedChar:
          return Sized("CHAR", f.DataSize - 1);
        case stWideChar:
          return Sized("WIDECHAR", f.DataSize - 1);
        case stGUID:
          return "GUID";
        default:
          return Sized("VARCHAR", f.DataSize - 1);
      }
    case dtDate:
      return "DATE";
    case dtBlob:
      if (f.SubType == stMemo) return "MEMO";
      return f.SubType == stGraphic ? "GRAPHIC" : "BLOB";
    case dtBoolean:
      return "BOOLEAN";
    case dtSmallInt:
      return "SMALLINT";
    case dtInteger:
      return f.SubType == stAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
      return f.SubType == stMoney ? "MONEY" : "FLOAT";
    case dtBCD:
      return "DECIMAL(0," + std::to_string(f.DataDecimals) + ")";
    case dtBytes:
      return Sized("BYTES", f.DataSize);
    case dtTime:
      return "TIME";
    case dtTimestamp:
      return "TIMESTAMP";
    case dtWord:
      return "WORD";
    case dtVarBytes:
      return Sized("VARBYTES", f.DataSize);
    case dtLargeInt:
      return "LARGEINT";
    default:
      return "UNKNOWN";
  }
}

// Passes each finding to the log callback, with the suffix that says whether
// it was fixed, and remembers that something was found.
class TIndexFile::TRepairLog {
 public:
  TRepairLog(TCallback<pLogCallback> log, bool verifyOnly) : FLog(log), FVerifyOnly(verifyOnly) {}

  bool Fixing() const { return !FVerifyOnly; }
  bool Clean() const { return FClean; }

  void Report(std::string message, std::string_view fixedSuffix = kErrorFixed) {
    FClean = false;
    if (Fixing()) message += fixedSuffix;
    if (FLog) FLog.Function(FLog.ClientData, message);
  }

 private:
  TCallback<pLogCallback> FLog;
  bool FVerifyOnly;
  bool FClean = true;
};

void TIndexFile::RepairSecondaryName(int pos, TRepairLog& log) {
  std::string& name = FDefinitions[pos].IndexName;
  if (!ValidFieldNameStart(Trim(name))) {
    log.Report("Invalid index name for index " + name);
    if (log.Fixing()) name = PrefixedName(Trim(name));
  }
  if (Trim(name).size() > kMaxIndexNameLength) {
    log.Report("Invalid index name (too long) for index " + name);
    if (log.Fixing()) {
      name = std::string(Trim(name));
      TruncateUtf8(name, kMaxIndexNameLength);
    }
  }
  for (int other = 1; other <= IndexCount(); ++other) {
    if (other != pos && SameName(FDefinitions[other].IndexName, name)) {
      log.Report("Duplicate index name for index " + name);
      if (log.Fixing()) name = PrefixedName(Trim(name));
      break;
    }
  }
}

// The walk stops at an entry 0 followed by another 0, or after the last
// entry. An entry that names no field (or a field the index cannot hold) is
// removed when fixing, and the same place is tested again; otherwise it is
// passed over. dataSize and count cover the entries that stay valid.
void TIndexFile::RepairKeyFields(TIndexDefinition& d, bool fullText,
                                 const TFieldDefinitions& fields, TRepairLog& log, int& dataSize,
                                 int& count) const {
  dataSize = 0;
  count = 0;
  int k = 0;
  while (k < kMaxKeyFields) {
    const uint16_t number = d.KeyFields[k];
    if (number == 0 && (k + 1 == kMaxKeyFields || d.KeyFields[k + 1] == 0)) break;
    const TFieldDefinition* field = number == 0 ? nullptr : FindKeyField(fields, number);
    std::string finding;
    if (field == nullptr) {
      finding = "Invalid field number " + std::to_string(number);
    } else if (fullText ? !TextIndexable(*field) : field->DataType == dtBlob) {
      finding = "Invalid field type " + FieldTypeSqlText(*field);
    } else {
      dataSize += KeyPartSize(*field);
      ++count;
      ++k;
      continue;
    }
    log.Report(finding + " in index " + d.IndexName, kFieldRemoved);
    if (!log.Fixing()) {
      ++k;
      continue;
    }
    for (int later = k; later + 1 < kMaxKeyFields; ++later) {
      d.KeyFields[later] = d.KeyFields[later + 1];
      d.KeyDescendingFields[later] = d.KeyDescendingFields[later + 1];
    }
    d.KeyFields[kMaxKeyFields - 1] = 0;
    d.KeyDescendingFields[kMaxKeyFields - 1] = false;
  }
}

void TIndexFile::RepairPagePointers(int pos, int32_t pages, TRepairLog& log) const {
  auto valid = [pages](int32_t n) { return n >= 0 && n <= pages; };
  const std::string& name = FDefinitions[pos].IndexName;
  if (!valid(GetRootPageNumber(pos))) log.Report("Invalid root page pointer for index " + name);
  if (!valid(GetDataRootPageNumber(pos))) {
    log.Report("Invalid data root page pointer for index " + name);
  }
}

bool TIndexFile::RepairHeader(const TFieldDefinitions& fields, TCallback<pLogCallback> logCallback,
                              bool verifyOnly) {
  TRepairLog log(logCallback, verifyOnly);
  const int64_t pagesBytes = GetSize() - kIndexFileHeaderSize;
  const int32_t pages = pagesBytes <= 0 ? 0 : static_cast<int32_t>(pagesBytes / IOBlockSize());
  if (NextFreePage() < 0 || NextFreePage() > pages) log.Report("Invalid free index page pointer");
  // Pages the header counts beyond the file would be read as pages.
  if (NextEndingPage() != pages + 1) {
    log.Report("Physical index page count not correct");
    if (log.Fixing()) Header().SetNextEnding(pages + 1);
  }

  auto repairFieldCount = [&log](TIndexDefinition& d, int count) {
    if (d.KeyFieldCount == count) return;
    log.Report("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " +
               d.IndexName);
    if (log.Fixing()) d.KeyFieldCount = static_cast<uint8_t>(count);
  };

  const int maxKeyData = MaxKeyDataSize(IOBlockSize());
  for (int pos = 0; pos <= IndexCount(); ++pos) {
    TIndexDefinition& d = FDefinitions[pos];
    d.RemoveIndex = false;
    if (pos > 0) {
      RepairSecondaryName(pos, log);
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      log.Report("Invalid primary index definition");
      if (log.Fixing()) {
        d.IndexName.clear();
        d.KeyUnique = true;
        bool noKeyField = true;
        for (uint16_t number : d.KeyFields) noKeyField = noKeyField && number == 0;
        if (noKeyField) d = TIndexDefinition::AutoPrimary();
      }
    }
    int dataSize = 0, count = 0;
    RepairKeyFields(d, false, fields, log, dataSize, count);
    const bool keyFits = dataSize >= 1 && dataSize <= maxKeyData;
    if (!keyFits) {
      log.Report("Invalid key size of " + std::to_string(dataSize) + " for index " + d.IndexName,
                 kIndexRemoved);
      if (log.Fixing()) d.RemoveIndex = true;
    }
    // An index to be removed is not mended further; under verification
    // the same holds, so that both runs report alike.
    const int keySize = dataSize + (d.KeyUnique ? 0 : 4);
    if (keyFits && d.KeySize != keySize) {
      log.Report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.IndexName);
      if (log.Fixing()) d.KeySize = static_cast<uint16_t>(keySize);
    }
    repairFieldCount(d, count);
    RepairPagePointers(pos, pages, log);
  }

  TIndexDefinition& text = FDefinitions[kFullTextIndexPos];
  if (!SameText(text.IndexName, kFullTextIndexName) || text.KeySize != kFullTextKeySize ||
      text.KeyCompressionType != icFull || !text.NoKeyStatistics) {
    log.Report("Invalid index definition for index " + text.IndexName);
    if (log.Fixing()) {
      text.IndexName = kFullTextIndexName;
      text.KeySize = kFullTextKeySize;
      text.KeyCompressionType = icFull;
      text.NoKeyStatistics = true;
    }
  }
  int textDataSize = 0, textCount = 0;
  RepairKeyFields(text, true, fields, log, textDataSize, textCount);
  repairFieldCount(text, textCount);
  RepairPagePointers(kFullTextIndexPos, pages, log);

  if (log.Fixing()) {
    for (int pos = IndexCount(); pos >= 0; --pos) {
      if (FDefinitions[pos].RemoveIndex) DeleteIndex(pos, true);
    }
    Header().SetVersionNum(TDataEngine::kCurrentVersion);
    SetHeaderDirty();
    FDefinitionsDirty = true;
  }
  return log.Clean();
}

}  // namespace cairn
