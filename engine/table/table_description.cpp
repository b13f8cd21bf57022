#include "engine/table/table_description.h"

namespace cairn {

namespace {

int32_t RoundUpTo8(int32_t size) {
  return size > 0 && size % 8 != 0 ? size + (8 - size % 8) : size;
}

}  // namespace

void ApplyTableDescriptionRules(TTableDescription& description, std::string_view tableName) {
  description.IndexPageSize = RoundUpTo8(description.IndexPageSize);
  description.BlobBlockSize = RoundUpTo8(description.BlobBlockSize);
  TTableDefinitionRules rules;
  rules.Encrypted = description.Encrypted;
  rules.Password = description.Password;
  rules.LocaleID = description.LocaleID;
  rules.IndexPageSize = description.IndexPageSize;
  rules.SecondaryIndexCount = description.IndexCount;
  rules.BlobBlockSize = description.BlobBlockSize;
  ApplyFieldDefinitionRules(rules, description.Fields, tableName);
  ApplyIndexDefinitionRules(description.IndexPageSize, description.IndexCount, description.Indexes,
                            description.Fields, tableName);
}

}  // namespace cairn
