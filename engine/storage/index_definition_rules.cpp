#include "engine/storage/index_definition_rules.h"

#include <algorithm>
#include <string>

#include "engine/foundation/errors.h"
#include "engine/storage/key.h"
#include "platform/text.h"

namespace cairn {

namespace {

constexpr std::string_view kPrimaryIndexName = "Primary";

[[noreturn]] void RaiseIndexError(uint16_t code, std::string_view tableName,
                                  std::string_view indexName, std::string fieldName = {}) {
  TErrorItems items;
  items.TableName = std::string(tableName);
  items.IndexName = std::string(indexName);
  items.FieldName = std::move(fieldName);
  RaiseError(code, items);
}

// The key fields of a definition are the entries up to the first 0.
int LeadingKeyFields(const TIndexDefinition& d) {
  int count = 0;
  while (count < kMaxKeyFields && d.KeyFields[count] != 0) ++count;
  return count;
}

const TFieldDefinition& ExistingKeyField(const TFieldDefinitions& fields, uint16_t number,
                                         std::string_view tableName, std::string_view indexName) {
  const TFieldDefinition* field = FindKeyField(fields, number);
  if (field == nullptr) {
    RaiseIndexError(CAIRN_INVALIDIDXDESC, tableName, indexName, std::to_string(number));
  }
  return *field;
}

}  // namespace

void ApplyIndexKeyRules(TIndexDefinition& d, const TFieldDefinitions& fields, int32_t indexPageSize,
                        std::string_view tableName, std::string_view indexName) {
  const int maxKeyData = MaxKeyDataSize(indexPageSize);
  const int count = LeadingKeyFields(d);
  int dataSize = 0;
  bool anyDescending = false;
  for (int k = 0; k < count; ++k) {
    const TFieldDefinition& field = ExistingKeyField(fields, d.KeyFields[k], tableName, indexName);
    if (field.DataType == dtBlob) {
      RaiseIndexError(CAIRN_SEARCHCOLREQD, tableName, indexName, field.FieldName);
    }
    dataSize += KeyPartSize(field);
    anyDescending = anyDescending || d.KeyDescendingFields[k];
  }
  if (dataSize < 1 || dataSize > maxKeyData)
    RaiseIndexError(CAIRN_INVALIDKEY, tableName, indexName);
  std::fill(d.KeyFields.begin() + count, d.KeyFields.end(), uint16_t{0});
  std::fill(d.KeyDescendingFields.begin() + count, d.KeyDescendingFields.end(), false);
  d.KeySize = static_cast<uint16_t>(dataSize + (d.KeyUnique ? 0 : 4));
  d.KeyFieldCount = static_cast<uint8_t>(count);
  d.KeyDescending = d.KeyDescending || anyDescending;
}

int MaxKeyDataSize(int32_t indexPageSize) {
  return std::min(kMaxKeyDataSize, (indexPageSize - kPageHeaderSize) / 3);
}

void ApplyIndexDefinitionRules(int32_t indexPageSize, int indexCount, TIndexDefinitions& indexes,
                               const TFieldDefinitions& fields, std::string_view tableName) {
  if (indexCount < 0 || indexCount > kMaxSecondaryIndexes || indexPageSize < kMinIndexPageSize ||
      indexPageSize > kMaxIndexPageSize) {
    RaiseTableError(CAIRN_INDEXLIMIT, tableName);
  }
  for (int pos = 1; pos <= indexCount; ++pos) {
    std::string& name = indexes[pos].IndexName;
    name = std::string(Trim(name));
    if (!ValidFieldNameStart(name) || name.size() > kMaxIndexNameLength) {
      RaiseIndexError(CAIRN_INVALIDINDEXNAME, tableName, name);
    }
    for (int other = 1; other < pos; ++other) {
      if (SameText(indexes[other].IndexName, name)) {
        RaiseIndexError(CAIRN_INDEXEXISTS, tableName, name);
      }
    }
  }

  TIndexDefinition& primary = indexes[0];
  primary.IndexName.clear();
  primary.KeyUnique = true;
  if (primary.KeyFields[0] == 0) primary = TIndexDefinition::AutoPrimary();

  for (int pos = 0; pos <= indexCount; ++pos) {
    ApplyIndexKeyRules(indexes[pos], fields, indexPageSize, tableName,
                       pos == 0 ? kPrimaryIndexName : std::string_view(indexes[pos].IndexName));
  }
  for (int pos = indexCount + 1; pos < kFullTextIndexPos; ++pos) indexes[pos] = TIndexDefinition{};

  const TIndexDefinition& given = indexes[kFullTextIndexPos];
  TIndexDefinition text = TIndexDefinition::FullText();
  const int count = LeadingKeyFields(given);
  for (int k = 0; k < count; ++k) {
    const TFieldDefinition& field =
        ExistingKeyField(fields, given.KeyFields[k], tableName, kFullTextIndexName);
    if (field.DataType != dtString && !(field.DataType == dtBlob && field.SubType == stMemo)) {
      RaiseIndexError(CAIRN_SEARCHCOLREQD, tableName, kFullTextIndexName, field.FieldName);
    }
    text.KeyFields[k] = given.KeyFields[k];
  }
  text.KeyFieldCount = static_cast<uint8_t>(count);
  indexes[kFullTextIndexPos] = text;
}

int32_t GetMaxPageSize(int indexCount, const TIndexDefinitions& indexes,
                       const TFieldDefinitions& fields) {
  int largest = 0;
  for (int pos = 0; pos <= std::min(indexCount, kMaxSecondaryIndexes); ++pos) {
    const TIndexDefinition& d =
        pos == 0 && indexes[0].KeyFields[0] == 0 ? TIndexDefinition::AutoPrimary() : indexes[pos];
    int keySize = pos == 0 || d.KeyUnique ? 0 : 4;
    for (int k = 0; k < LeadingKeyFields(d); ++k) {
      const TFieldDefinition* field = FindKeyField(fields, d.KeyFields[k]);
      if (field != nullptr) keySize += KeyPartSize(*field);
    }
    largest = std::max(largest, keySize);
  }
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

}  // namespace cairn
