#include "engine/cursor/table_copy.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "platform/text.h"

namespace cairn {

namespace {

// An index over the copy's fields, or none when a key field is not among
// them.
std::optional<TIndexDefinition> CopiedIndex(TIndexDefinition index,
                                            const std::map<uint16_t, uint16_t>& numbers) {
  for (uint16_t& number : index.KeyFields) {
    if (number == 0 || number == kRecordIDFieldNum || number == kRecordHashFieldNum) continue;
    const auto it = numbers.find(number);
    if (it == numbers.end()) return std::nullopt;
    number = it->second;
  }
  return index;
}

}  // namespace

TTableDescription DescribeTableCopy(TDataTable& table, bool keepHidden, bool allIndexes) {
  TTableDescription d;
  d.LocaleID = table.LocaleID();
  d.UserMajorVersion = table.UserMajorVersion();
  d.UserMinorVersion = table.UserMinorVersion();
  d.Encrypted = table.Encrypted();
  d.Password = table.GetPassword();
  d.Description = table.Description();
  d.IndexPageSize = table.IndexPageSize();
  d.BlobBlockSize = table.BlobBlockSize();
  d.LastAutoIncID = table.LastAutoIncID();
  d.TextIndexParams = table.TextIndexParams();
  std::map<uint16_t, uint16_t> numbers;
  for (const TFieldDefinition& f : table.FieldDefinitions()) {
    if (f.Hidden && !keepHidden) continue;
    TFieldDefinition copy = f;
    if (!keepHidden) copy.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
    numbers[f.FieldNum] = copy.FieldNum;
    d.Fields.push_back(copy);
  }
  d.Indexes[0] =
      CopiedIndex(table.GetIndexDefinition(0), numbers).value_or(TIndexDefinition::AutoPrimary());
  if (allIndexes)
    for (int pos = 1; pos <= table.IndexCount(); ++pos)
      if (auto index = CopiedIndex(table.GetIndexDefinition(pos), numbers))
        d.Indexes[++d.IndexCount] = *index;
  TIndexDefinition text = table.GetIndexDefinition(kFullTextIndexPos);
  size_t kept = 0;
  for (const uint16_t number : text.KeyFields) {
    const auto it = numbers.find(number);
    if (number != 0 && it != numbers.end()) text.KeyFields[kept++] = it->second;
  }
  std::fill(text.KeyFields.begin() + static_cast<std::ptrdiff_t>(kept), text.KeyFields.end(),
            uint16_t{0});
  text.KeyFieldCount = static_cast<uint8_t>(kept);
  d.Indexes[kFullTextIndexPos] = text;
  return d;
}

TRecordTransfer::TRecordTransfer(TDataTable& from, TDataTable& to) : FFrom(from), FTo(to) {
  for (const TFieldDefinition& f : to.FieldDefinitions()) {
    const auto& fields = from.FieldDefinitions();
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const TFieldDefinition& s) {
      return SameName(s.FieldName, f.FieldName);
    });
    FSources.push_back(it == fields.end() ? nullptr : &*it);
  }
  FSameLayout = from.FieldDefinitions().size() == to.FieldDefinitions().size();
  FRecord.resize(to.RecordLength());
  FBlobs.reserve(to.BlobFieldCount());
}

void TRecordTransfer::Copy(uint8_t* record) {
  std::fill(FRecord.begin(), FRecord.end(), uint8_t{0});
  FBlobs.clear();
  FWritten.clear();
  const TFieldDefinitions& fields = FTo.FieldDefinitions();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition& f = fields[i];
    const TFieldDefinition* s = FSources[i];
    if (s == nullptr) continue;
    if (f.DataType != dtBlob) {
      std::memcpy(FRecord.data() + f.Offset, record + s->Offset, 1u + f.DataSize);
      continue;
    }
    if (record[s->Offset] == 0 || GetBlobBlockNumber(*s, record) <= 0) continue;
    TBlobBuffer& blob = FBlobs.emplace_back();
    FFrom.LoadBlob(*s, record, blob);
    blob.FFieldDefinition = f;
    blob.FIsDirty = true;
    FRecord[f.Offset] = blob.Size() > 0 ? 1 : 0;
  }
  for (TBlobBuffer& blob : FBlobs) FWritten.push_back(&blob);
  PutRecordID(FRecord.data(), GetRecordID(record));
  PutRecordHash(FRecord.data(), GetRecordHash(record));
  TChangeOptions options;
  options.KeepRecordID = true;
  options.KeepAutoInc = true;
  // A hash over other fields than the copy holds would not be the copy's.
  options.SetRecordHash = !FSameLayout;
  options.SkipKeyChecks = true;
  FTo.InsertRecord(FRecord.data(), FWritten, options);
}

}  // namespace cairn
