// Field definitions: the stored 768-byte description of one field, the data
// type and sub-type codes with their stored sizes, and the rules a table's
// field list must obey.
//
// A definition lives in memory as TFieldDefinition; Encode and Decode move it
// to and from its 768 bytes. The fields marked memory-only describe computed
// and derived columns of query results and are stored as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

class TExpToken;

// Data type codes.
enum TDataType : uint8_t {
  dtNone = 0,
  dtString = 1,
  dtDate = 2,
  dtBlob = 3,
  dtBoolean = 4,
  dtSmallInt = 5,
  dtInteger = 6,
  dtFloat = 7,
  dtBCD = 8,
  dtBytes = 9,
  dtTime = 10,
  dtTimestamp = 11,
  dtWord = 12,
  dtVarBytes = 15,
  dtLargeInt = 18
};

// Sub-type codes.
enum TSubType : uint8_t {
  stNone = 0,
  stMoney = 21,
  stMemo = 22,
  stFmtMemo = 24,
  stGraphic = 26,
  stAutoInc = 29,
  stFixedChar = 31,
  stWideChar = 32,
  stGUID = 50,
  stRecordHash = 100
};

enum TFieldCharCase : uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

constexpr uint16_t kMaxFieldCount = 1024;
constexpr uint16_t kMaxBlobFieldCount = 128;
constexpr size_t kFieldDefinitionSize = 768;
constexpr size_t kMaxFieldNameLength = 60;
constexpr size_t kFieldTextLength = 100;  // description, minimum, maximum, default
constexpr uint16_t kRecordIDFieldNum = 0xFFFF;
constexpr uint16_t kRecordHashFieldNum = 0xFFFE;
constexpr std::string_view kRecordIDFieldName = "RecordID";
constexpr std::string_view kRecordHashFieldName = "RecordHash";

struct TFieldDefinition {
  uint16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = dtNone;
  uint8_t SubType = stNone;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;  // of the null indicator; for a system field, of the value
  bool Required = false;
  uint8_t CharCase = fcNoChange;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
  uint8_t Compression = 0;
  // Memory only.
  bool ExpressionField = false;
  std::shared_ptr<const TExpToken> ExpressionTokens;
  bool Hidden = false;
  std::string FieldOrigin;
  uint16_t OriginFieldNum = 0;
  uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;

  bool IsSystemField() const {
    return FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum;
  }
  // A stored auto-increment field, whose blank values the table fills.
  bool IsAutoInc() const {
    return DataType == dtInteger && SubType == stAutoInc && !ExpressionField;
  }

  // The 768 stored bytes; memory-only fields are written as zero. Texts
  // longer than their slot are cut on a character boundary.
  void Encode(uint8_t out[kFieldDefinitionSize]) const;
  // A length byte larger than its slot reads on into the following bytes
  // (never past the 768), so that checks can see the overlong text.
  static TFieldDefinition Decode(const uint8_t in[kFieldDefinitionSize]);
};

using TFieldDefinitions = std::vector<TFieldDefinition>;

// The synthetic definitions of the two system fields.
TFieldDefinition RecordIDFieldDefinition();
TFieldDefinition RecordHashFieldDefinition();

// Whether dataType is one of the data type codes above.
bool IsKnownDataType(uint8_t dataType);

// Bytes a value of this type occupies in the record.
uint16_t FieldDataSize(uint8_t dataType, uint8_t subType, uint16_t length);

// Types whose definitions carry a declared Length (string, bytes, varbytes),
// and the largest Length of one.
bool HasDeclaredLength(uint8_t dataType);
uint16_t MaxDeclaredLength(uint8_t dataType, uint8_t subType);

// A name is non-empty, at most 60 bytes, and begins with a letter A-Z or a-z,
// an underscore, or a byte from 128 to 254.
bool ValidFieldNameStart(std::string_view name);
bool ValidFieldName(std::string_view name);

// Recomputes DataSize from type, sub-type and length, and DataDecimals.
void DeriveFieldSizes(TFieldDefinition& field);

// RecordLength for a field list: 25 + the sum of (DataSize + 1) over the
// stored fields, rounded up to a multiple of 8.
uint32_t RecordLengthFor(const TFieldDefinitions& fields);

// The table-level values checked together with the field list when a table
// is created or restructured.
struct TTableDefinitionRules {
  bool Encrypted = false;
  std::string Password;
  int32_t LocaleID = 0;
  int32_t IndexPageSize = 4096;
  int SecondaryIndexCount = 0;
  int32_t BlobBlockSize = 512;
  bool AllowExpressionFields = false;  // query results
  bool AssignOffsets = true;
};

// Checks the table limits and then every definition in order, trimming names,
// normalising Length and Decimals, deriving sizes and (when asked) assigning
// offsets. Raises 10015, 15878, 9492, 9487, 9498, 10038, 10000 or 10006.
void ApplyFieldDefinitionRules(const TTableDefinitionRules& rules, TFieldDefinitions& fields,
                               std::string_view tableName);

}  // namespace cairn
