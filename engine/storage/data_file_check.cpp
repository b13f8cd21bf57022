#include "engine/storage/data_file_check.h"

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value_text.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"

namespace cairn {
namespace {

enum TFinding {
  fdBlankName,
  fdNameStart,
  fdNameLong,
  fdDuplicateName,
  fdNoType,
  fdLengthTooBig,
  fdLengthZero,
  fdLengthNotZero,
  fdDefault,
  fdMinimum,
  fdMaximum,
  fdDecimals,
  fdOffset,
  fdFieldNum,
  fdRecordLength,
  fdMisaligned,
  fdRecordCount,
  fdFreePointer,
  fdBlobCount
};

// Reports one finding with its message; returns whether to apply the fix.
using TFindingFunction = std::function<bool(TFinding, const std::string&)>;

std::string CutName(std::string name) {
  TruncateUtf8(name, kMaxFieldNameLength);
  return name;
}

int CountBlobFields(const TFieldDefinitions& fields) {
  int count = 0;
  for (const auto& f : fields) count += f.DataType == dtBlob ? 1 : 0;
  return count;
}

// The checks of the header, in order. `fixed` is the suffix of a fixed
// message (" in table header" or " in table header, error fixed").
void WalkDataHeader(TDataHeader& header, TFieldDefinitions& fields, int64_t fileSize, bool fixing,
                    const TFindingFunction& found) {
  const std::string s = fixing ? " in table header, error fixed" : " in table header";
  uint32_t offset = kFirstFieldOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& f = fields[i];
    DeriveFieldSizes(f);
    const std::string n = std::to_string(f.FieldNum);
    if (f.FieldName.empty() &&
        found(fdBlankName, "Invalid field name (blank) for field # " + n + s))
      f.FieldName = "Repaired_Fld" + n;
    if (!ValidFieldNameStart(f.FieldName) &&
        found(fdNameStart, "Invalid field name (first character) for field " + f.FieldName + s))
      f.FieldName = CutName("_" + f.FieldName);
    if (f.FieldName.size() > kMaxFieldNameLength &&
        found(fdNameLong, "Invalid field name (too long) for field " + f.FieldName + s))
      f.FieldName = CutName(f.FieldName);
    bool duplicate = false;
    for (size_t j = 0; j < fields.size() && !duplicate; ++j)
      duplicate = j != i && SameName(fields[j].FieldName, f.FieldName);
    if (duplicate &&
        found(fdDuplicateName, "Invalid field name (duplicate) for field " + f.FieldName + s))
      f.FieldName = CutName("_" + n + f.FieldName);  // a name may not begin with a digit
    if (f.DataType == dtNone)
      found(fdNoType,
            "Invalid field data type (Unknown) for field " + f.FieldName +
                (fixing ? " in table header, error cannot be fixed" : " in table header"));
    if (HasDeclaredLength(f.DataType)) {
      const uint16_t max = MaxDeclaredLength(f.DataType, f.SubType);
      const std::string what = "Invalid field length for field " + f.FieldName +
                               " in table header (" + std::to_string(f.Length);
      if (f.Length > max && found(fdLengthTooBig, what + (fixing ? "), error fixed" : ")"))) {
        f.Length = max;
        DeriveFieldSizes(f);
      }
      if (f.Length == 0) found(fdLengthZero, what + (fixing ? "), error cannot be fixed" : ")"));
    } else if (f.Length != 0 &&
               found(fdLengthNotZero, "Invalid field length for field " + f.FieldName + s)) {
      f.Length = 0;
      DeriveFieldSizes(f);
    }
    if (!IsValidValueText(f.DataType, f.Default) &&
        found(fdDefault, "Invalid default value for field " + f.FieldName + s))
      f.Default.clear();
    if (!IsValidValueText(f.DataType, f.Minimum) &&
        found(fdMinimum, "Invalid minimum value for field " + f.FieldName + s))
      f.Minimum.clear();
    if (!IsValidValueText(f.DataType, f.Maximum) &&
        found(fdMaximum, "Invalid maximum value for field " + f.FieldName + s))
      f.Maximum.clear();
    if (f.DataType != dtBCD && f.Decimals != 0 &&
        found(fdDecimals, "Invalid field decimals for field " + f.FieldName + s)) {
      f.Decimals = 0;
      DeriveFieldSizes(f);
    }
    if (f.Offset != offset && found(fdOffset, "Invalid field offset for field " + f.FieldName + s))
      f.Offset = static_cast<uint16_t>(offset);
    if (f.FieldNum != i + 1 &&
        found(fdFieldNum, "Invalid field number for field " + f.FieldName + s))
      f.FieldNum = static_cast<uint16_t>(i + 1);
    offset += f.DataSize + 1u;
  }

  const std::string e = fixing ? ", error fixed" : "";
  const uint32_t expectedLength = (offset + 7u) & ~7u;
  if (header.RecordLength != expectedLength &&
      found(fdRecordLength, "Invalid physical record length in table header" + e))
    header.RecordLength = static_cast<uint16_t>(expectedLength);
  const int64_t headerSize = DataHeaderSize(header.FieldCount);
  const int64_t length = header.RecordLength != 0 ? header.RecordLength : expectedLength;
  const int64_t body = fileSize > headerSize ? fileSize - headerSize : 0;
  if (body % length != 0)
    found(fdMisaligned, "Physical records not aligned on even record size boundaries" + e);
  const int64_t whole = body / length;
  if (header.NextEndingRecord != whole + 1 &&
      found(fdRecordCount, "Physical record count not correct" + e))
    header.NextEndingRecord = static_cast<int32_t>(whole + 1);
  if ((header.NextFreeRecord < 0 || header.NextFreeRecord > whole) &&
      found(fdFreePointer, "Invalid next free record pointer" + e))
    header.NextFreeRecord = 0;
  const int blobs = CountBlobFields(fields);
  if (header.BlobFieldCount != blobs &&
      found(fdBlobCount, "Invalid BLOB field count in table header" + e))
    header.BlobFieldCount = static_cast<uint16_t>(blobs);
}

}  // namespace

int64_t DataHeaderSize(uint16_t fieldCount) {
  return static_cast<int64_t>(kDataHeaderSize) +
         static_cast<int64_t>(kFieldDefinitionSize) * fieldCount;
}

void ValidateDataHeaderCounts(const TDataHeader& header, int64_t fileSize,
                              std::string_view tableName) {
  bool valid = header.FieldCount >= 1 && header.FieldCount <= kMaxFieldCount &&
               DataHeaderSize(header.FieldCount) <= fileSize &&
               header.RecordLength >= kFirstFieldOffset &&
               header.RecordLength <= kMaxRecordLength && header.NextEndingRecord >= 1 &&
               header.BlobFieldCount <= kMaxBlobFieldCount && header.IndexPageSize >= 1024 &&
               header.IndexPageSize <= 16384;
  if (header.BlobFieldCount > 0)
    valid = valid && header.BlobBlockSize >= 64 && header.BlobBlockSize <= 65536;
  if (!valid) RaiseTableError(CAIRN_HEADERCORRUPT, tableName);
}

void ValidateDataHeaderLayout(const TDataHeader& header, TFieldDefinitions& fields,
                              std::string_view tableName) {
  bool valid = header.BlobFieldCount == CountBlobFields(fields);
  for (auto& f : fields) {
    if (!valid) break;
    if (f.ExpressionField) continue;
    DeriveFieldSizes(f);
    valid = f.DataType != dtNone && f.Offset >= kFirstFieldOffset &&
            f.Offset + 1u + f.DataSize <= header.RecordLength;
  }
  if (!valid) RaiseTableError(CAIRN_HEADERCORRUPT, tableName);
}

void CheckDataHeader(TDataHeader& header, TFieldDefinitions& fields, int64_t fileSize,
                     std::string_view tableName) {
  if (header.LocaleID != 0 && !Engine().IsValidLocale(header.LocaleID))
    RaiseTableError(CAIRN_CANNOTLOADLDDRV, tableName);
  // Beyond the records the header counts may lie one record slot, whole
  // or not, that an insert wrote before it could count it (it failed, or
  // the program was killed, before the header): no index refers to it, and
  // the next record appended goes over it.
  const int64_t counted = DataHeaderSize(header.FieldCount) +
                          static_cast<int64_t>(header.NextEndingRecord - 1) * header.RecordLength;
  const bool uncountedSlot = header.NextEndingRecord >= 1 && fileSize >= counted &&
                             fileSize - counted <= header.RecordLength;
  WalkDataHeader(header, fields, fileSize, false, [&](TFinding finding, const std::string&) {
    if (finding == fdLengthZero || finding == fdBlobCount) return false;
    if ((finding == fdMisaligned || finding == fdRecordCount) && uncountedSlot) return false;
    RaiseTableError(CAIRN_HEADERCORRUPT, tableName);
  });
}

bool RepairDataHeader(TDataHeader& header, TFieldDefinitions& fields, int64_t fileSize,
                      bool verifyOnly, const TLogFunction& log, int64_t& truncateTo) {
  bool valid = true;
  truncateTo = -1;
  WalkDataHeader(header, fields, fileSize, !verifyOnly,
                 [&](TFinding finding, const std::string& message) {
                   valid = false;
                   if (log) log(message);
                   if (finding == fdMisaligned && !verifyOnly) {
                     const int64_t headerSize = DataHeaderSize(header.FieldCount);
                     truncateTo = fileSize - (fileSize - headerSize) % header.RecordLength;
                   }
                   return !verifyOnly;
                 });
  if (!verifyOnly) {
    header.VersionNum = 6;
    header.NextFreeRecord = 0;
    header.IsDirty = true;
  }
  return valid;
}

}  // namespace cairn
