#include "engine/cursor/field_limits.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"

namespace cairn {

TFieldLimits::TFieldLimits(const TFieldDefinitions& fields, int32_t localeId,
                           const TLocaleCharMap& charMap) {
  size_t span = 0;
  for (const TFieldDefinition& f : fields) {
    if (f.ExpressionField || f.IsSystemField()) continue;
    if (!f.Required && f.Minimum.empty() && f.Maximum.empty()) continue;
    FLimits.push_back({f, TKeyLayout({TKeyField::Of(f, false)}, true, false, localeId, charMap)});
    span = std::max<size_t>(span, f.Offset + 1u + f.DataSize);
  }
  FRecord.assign(span, 0);
}

bool TFieldLimits::CompareWith(const TLimit& limit, const std::string& text, int& result) const {
  const TFieldDefinition& f = limit.Field;
  if (!ValueOfText(f, text, FValue)) return false;
  FRecord[f.Offset] = 1;
  std::memcpy(FRecord.data() + f.Offset + 1, FValue.data(), f.DataSize);
  FLimitKey.resize(limit.Layout.KeySize());
  limit.Layout.BuildKey(FRecord.data(), FLimitKey.data());
  result = limit.Layout.Compare(FValueKey.data(), FLimitKey.data(), limit.Layout.KeySize());
  return true;
}

void TFieldLimits::Check(const uint8_t* record, std::string_view tableName,
                         std::string_view databaseName) const {
  const auto raise = [&](uint16_t code, const TFieldDefinition& f) {
    TErrorItems items;
    items.DatabaseName = std::string(databaseName);
    items.TableName = std::string(tableName);
    items.FieldName = f.FieldName;
    RaiseError(code, items);
  };
  for (const TLimit& limit : FLimits) {
    const TFieldDefinition& f = limit.Field;
    const bool blank = record[f.Offset] == 0;
    if (f.Required && blank) raise(CAIRN_REQDERR, f);
    if (f.DataType == dtBlob || (f.Minimum.empty() && f.Maximum.empty())) continue;
    if (blank && f.DataType != dtString) continue;
    // The value as a key; a blank string is the empty one.
    FRecord[f.Offset] = 1;
    if (blank) {
      std::memset(FRecord.data() + f.Offset + 1, 0, f.DataSize);
    } else {
      std::memcpy(FRecord.data() + f.Offset + 1, record + f.Offset + 1, f.DataSize);
    }
    FValueKey.resize(limit.Layout.KeySize());
    limit.Layout.BuildKey(FRecord.data(), FValueKey.data());
    const bool inverted = f.DataType == dtBoolean;
    int order = 0;
    if (!f.Minimum.empty() && CompareWith(limit, f.Minimum, order) &&
        (inverted ? order > 0 : order < 0))
      raise(CAIRN_MINVALERR, f);
    if (!f.Maximum.empty() && CompareWith(limit, f.Maximum, order) &&
        (inverted ? order < 0 : order > 0))
      raise(CAIRN_MAXVALERR, f);
  }
}

}  // namespace cairn
