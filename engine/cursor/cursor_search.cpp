// Searching the current index (whole and partial keys, soft seeks), locating
// records by field values, and ranges.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "platform/text.h"

namespace cairn {

namespace {

bool HasStringKeyField(const TIndexDefinition& index, const TFieldDefinitions& fields) {
  for (int i = 0; i < index.KeyFieldCount && i < kMaxKeyFields; ++i) {
    const TFieldDefinition* f = FindKeyField(fields, index.KeyFields[i]);
    if (f != nullptr && f->DataType == dtString) return true;
  }
  return false;
}

// The bytes of a string value before its terminating zero.
std::string_view StringValue(const std::vector<uint8_t>& value) {
  const char* text = reinterpret_cast<const char*>(value.data());
  return {text, strnlen(text, value.size())};
}

}  // namespace

void TDataCursor::RequireIndexOrder() const {
  if (!IndexOrder()) RaiseCursorError(CAIRN_INVALIDINDEXNAME);
}

bool TDataCursor::SeekFilterKey(size_t i, bool forward) {
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  // A key whose entry has gone since the keys were gathered is passed over.
  for (; i < FFilterKeys.Count(); forward ? ++i : --i) {
    const uint8_t* key = FFilterKeys.Key(i);
    if (FDataTable->SeekKey(FIndexPos, key, size, false, FScratchAt, FScratchRecord.data()) &&
        layout.Compare(FScratchAt.Key.data(), key, size) == 0)
      return true;
    if (!forward && i == 0) break;
  }
  return false;
}

bool TDataCursor::SeekScratch(const uint8_t* key) {
  if (!IndexOrder()) return false;
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  // A key below the range starts at the range.
  const uint8_t* from =
      FRangeInEffect && layout.Compare(key, FBeginKey.data(), size) < 0 ? FBeginKey.data() : key;
  // The visible keys lie within the range already.
  if (FFiltersInEffect) return SeekFilterKey(FFilterKeys.LowerBound(layout, from), true);
  return FDataTable->SeekKey(FIndexPos, from, size, false, FScratchAt, FScratchRecord.data()) &&
         WithinRange(FScratchAt.Key.data());
}

int TDataCursor::SearchKey(bool keyProvided, const uint8_t* buffer, int searchFieldCount,
                           int partialLength) {
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  if (keyProvided) {
    std::memcpy(FSearchKey.data(), buffer, size);
  } else {
    layout.BuildKey(buffer, FSearchKey.data());
  }
  const int fieldCount = static_cast<int>(layout.Fields().size());
  const bool unique = GetIndexDefinition(FIndexPos).KeyUnique;
  const bool partial = (searchFieldCount >= 1 && searchFieldCount <= fieldCount - 1) || !unique ||
                       (searchFieldCount == 0 && partialLength != 0);
  if (!partial) return size;
  if (!unique && searchFieldCount == 0 && partialLength == 0) searchFieldCount = fieldCount;
  searchFieldCount = std::clamp(searchFieldCount, 0, fieldCount);
  int length = TKeyFill::PrefixLength(layout, searchFieldCount);
  if (partialLength > 0 && searchFieldCount < fieldCount) {
    const int most = layout.Fields()[searchFieldCount].KeyLength();
    length += std::min(partialLength, most) + 1;
  }
  length = std::min(length, size);
  FKeyFill->Fill(layout, FSearchKey.data(), length, false);
  return length;
}

bool TDataCursor::Find(bool keyProvided, const uint8_t* buffer, int searchFieldCount, bool softSeek,
                       int partialLength, uint8_t* newRecord) {
  if (buffer == nullptr) return false;
  RequireIndexOrder();
  return Reading([&] {
    const int length = SearchKey(keyProvided, buffer, searchFieldCount, partialLength);
    const bool landed = SeekScratch(FSearchKey.data());
    const bool found =
        landed && KeyLayout().Compare(FScratchAt.Key.data(), FSearchKey.data(), length) == 0;
    // A whole key that is not there moves the cursor only for a soft seek.
    const bool move = found || softSeek || length < KeySize();
    if (move) {
      if (landed) {
        TakeScratch();
        FBOF = FEOF = false;
      } else {
        SettleAtEnd();
      }
    }
    if (newRecord != nullptr) GetCurrentRecord(newRecord);
    return found;
  });
}

bool TDataCursor::ExactFind(const uint8_t* record, uint8_t* newRecord) {
  if (record == nullptr) return false;
  RequireIndexOrder();
  return Reading([&] {
    KeyLayout().BuildKey(record, FSearchKey.data());
    const bool found =
        SeekScratch(FSearchKey.data()) &&
        KeyLayout().Compare(FScratchAt.Key.data(), FSearchKey.data(), KeySize()) == 0;
    if (found) {
      TakeScratch();
      FBOF = FEOF = false;
    }
    if (newRecord != nullptr) GetCurrentRecord(newRecord);
    return found;
  });
}

bool TDataCursor::CompareFind(const uint8_t* record, int searchFieldCount) {
  if (record == nullptr) return false;
  RequireIndexOrder();
  return Reading([&] {
    SearchKey(false, record, searchFieldCount, 0);
    const bool landed = SeekScratch(FSearchKey.data());
    if (landed) {
      TakeScratch();
      FBOF = FEOF = false;
    } else {
      SettleAtEnd();
    }
    return landed;
  });
}

bool TDataCursor::CompareCurrentRecordToKey(const uint8_t* key, int compareLength) {
  RequireIndexOrder();
  KeyLayout().BuildKey(FCurrentRecord.data(), FCompareKey.data());
  return KeyLayout().Compare(FCompareKey.data(), key, std::min<int>(compareLength, KeySize())) == 0;
}

// ---- Locate ----

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& first,
                                          const TIndexDefinition& second, bool partialFieldsMatch,
                                          bool descendingFieldsMatch,
                                          const TFieldDefinitions& fields) {
  if (first.KeyFieldCount != second.KeyFieldCount &&
      !(partialFieldsMatch && first.KeyFieldCount <= second.KeyFieldCount))
    return false;
  const int count = std::min<int>(first.KeyFieldCount, kMaxKeyFields);
  if (descendingFieldsMatch) {
    if (first.KeyDescending != second.KeyDescending) return false;
    for (int i = 0; i < count; ++i)
      if (first.KeyDescendingFields[i] != second.KeyDescendingFields[i]) return false;
  }
  if (HasStringKeyField(first, fields) && first.KeyCaseInsensitive != second.KeyCaseInsensitive)
    return false;
  for (int i = 0; i < count; ++i)
    if (first.KeyFields[i] != second.KeyFields[i]) return false;
  return true;
}

bool TDataCursor::IndexAvailableForFields(std::span<const uint16_t> fields, bool caseInsensitive,
                                          bool matchDescending, int& availableIndexPos) const {
  availableIndexPos = -1;
  if (fields.empty() || fields.size() > kMaxKeyFields) return false;
  TIndexDefinition probe;
  probe.KeyFieldCount = static_cast<uint8_t>(fields.size());
  probe.KeyCaseInsensitive = caseInsensitive;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition& f = GetFieldDefinition(fields[i]);
    // A computed field is in no index.
    if (f.OriginFieldNum == 0) return false;
    probe.KeyFields[i] = f.OriginFieldNum;
  }
  for (int pos = 0; pos <= FDataTable->IndexCount(); ++pos) {
    if (CompareIndexDefinitions(probe, GetIndexDefinition(pos), true, matchDescending,
                                FDataTable->FieldDefinitions())) {
      availableIndexPos = pos;
      return true;
    }
  }
  return false;
}

int TDataCursor::PartialBytes(const TFieldDefinition& field, const uint8_t* record,
                              int lastPartialLength) const {
  if (field.DataType != dtString || lastPartialLength <= 0) return 0;
  std::vector<uint8_t> value(field.DataSize, 0);
  if (!GetFieldValue(field, record, value.data())) return 0;
  return static_cast<int>(
      Utf8PrefixLength(StringValue(value), static_cast<size_t>(lastPartialLength)));
}

bool TDataCursor::LocateByIndex(int indexPos, std::span<const uint16_t> fields,
                                const uint8_t* record, int lastPartialLength) {
  const TKeyLayout& layout = FDataTable->KeyLayout(indexPos);
  const int size = layout.KeySize();
  std::vector<uint8_t> key(static_cast<size_t>(size));
  layout.BuildKey(record, key.data());
  int searchFields = static_cast<int>(fields.size());
  const int partial = PartialBytes(GetFieldDefinition(fields.back()), record, lastPartialLength);
  if (partial > 0) --searchFields;
  int length = TKeyFill::PrefixLength(layout, searchFields) + (partial > 0 ? partial + 1 : 0);
  length = std::min(length, size);
  FKeyFill->Fill(layout, key.data(), length, false);
  // The first match that is visible: within the range (which is on this
  // very index) and passing the filters.
  TIndexPosition at;
  for (bool on = FDataTable->SeekKey(indexPos, key.data(), size, false, at);
       on && layout.Compare(at.Key.data(), key.data(), length) == 0;
       on = FDataTable->Step(indexPos, at, true)) {
    if ((FFiltersInEffect && !FFilterBitmap.BitSet(at.RecordNumber)) ||
        (FRangeInEffect && !WithinRange(at.Key.data())))
      continue;
    // The same record in the current order.
    const int32_t found = at.RecordNumber;
    if (!IndexOrder()) return MoveToRecord(found) && FCurRecordNumber == found;
    if (!FDataTable->ReadRecord(found, FScratchRecord.data())) return false;
    KeyLayout().BuildKey(FScratchRecord.data(), FSearchKey.data());
    if (!SeekScratch(FSearchKey.data()) || FScratchAt.RecordNumber != found) return false;
    TakeScratch();
    return true;
  }
  return false;
}

bool TDataCursor::Locate(std::span<const uint16_t> fields, const uint8_t* record,
                         bool caseInsensitive, int lastPartialLength, uint8_t* newRecord) {
  if (fields.empty() || record == nullptr) return false;
  for (uint16_t f : fields) GetFieldDefinition(f);
  return Reading([&] {
    int indexPos = -1;
    const bool indexed = IndexAvailableForFields(fields, caseInsensitive, false, indexPos) &&
                         (!FRangeInEffect || indexPos == FIndexPos);
    const bool found = indexed ? LocateByIndex(indexPos, fields, record, lastPartialLength)
                               : LocateByFilter(fields, record, caseInsensitive, lastPartialLength);
    if (found) FBOF = FEOF = false;
    if (newRecord != nullptr) GetCurrentRecord(newRecord);
    return found;
  });
}

// ---- Ranges ----

void TDataCursor::BuildRangeKey(bool keysProvided, const uint8_t* buffer, int fieldCount,
                                bool highest, std::vector<uint8_t>& key) {
  const TKeyLayout& layout = KeyLayout();
  const size_t size = layout.KeySize();
  key.assign(size, 0);
  // No bound on this side: the lowest or highest key of the order.
  if (buffer == nullptr) {
    FKeyFill->Fill(layout, key.data(), 0, highest);
    return;
  }
  if (keysProvided) {
    std::memcpy(key.data(), buffer, size);
  } else {
    layout.BuildKey(buffer, key.data());
  }
  const int keyFields = static_cast<int>(layout.Fields().size());
  const bool unique = GetIndexDefinition(FIndexPos).KeyUnique;
  if ((fieldCount >= 1 && fieldCount <= keyFields - 1) || !unique) {
    if (fieldCount <= 0 || fieldCount > keyFields) fieldCount = keyFields;
    FKeyFill->Fill(layout, key.data(), TKeyFill::PrefixLength(layout, fieldCount), highest);
  }
}

void TDataCursor::SetRange(bool keysProvided, const uint8_t* beginBuffer, int beginFieldCount,
                           const uint8_t* endBuffer, int endFieldCount) {
  RequireIndexOrder();
  Reading([&] {
    BuildRangeKey(keysProvided, beginBuffer, beginFieldCount, false, FBeginKey);
    BuildRangeKey(keysProvided, endBuffer, endFieldCount, true, FEndKey);
    FRangeInEffect = true;
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  });
}

void TDataCursor::ResetRange() {
  Reading([&] {
    FRangeInEffect = false;
    std::fill(FBeginKey.begin(), FBeginKey.end(), 0);
    std::fill(FEndKey.begin(), FEndKey.end(), 0);
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  });
}

}  // namespace cairn
