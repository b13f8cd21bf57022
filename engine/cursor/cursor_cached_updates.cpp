// Cached updates: a private copy of a cursor's table in an in-memory
// directory of a session of its own, and the changes made in the copy
// applied back to the table.
//
// The copy knows, for each of its slots, the number of the record in the
// table it was filled from (0 for a record added in it). Its records keep
// the table's identifiers and hashes, which its own changes do not touch:
// applying a change compares them with the table's record, so that a
// record another user changed meanwhile is not overwritten.
#include <cstring>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_copy.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"

namespace cairn {

namespace {

const TFieldDefinition* FieldNamed(const TFieldDefinitions& fields, std::string_view name) {
  for (const TFieldDefinition& f : fields)
    if (SameName(f.FieldName, name)) return &f;
  return nullptr;
}

}  // namespace

void TDataCursor::CreateCachedUpdatesCopy() {
  TDataTable& t = *FDataTable;
  TDataEngine& engine = FDataDirectory.DataEngine();
  FCacheSession = &engine.StartDataSession();
  try {
    TDataDirectory& dir = FCacheSession->OpenDataDirectory("Memory", "", false, true);
    // The visible fields and the indexes over them, in clear: the copy
    // lives in this process's memory only.
    TTableDescription d = DescribeTableCopy(t, false, true);
    d.Encrypted = false;
    d.Password.clear();
    std::string name = dir.GetTempDataTableName();
    name.resize(name.size() - engine.FDataTempExtension.size());
    ApplyTableDescriptionRules(d, name);
    TDataTable& table = AsDataTable(dir.CreateDataTable(
        name, true, [&](TDirectoryTable& x) { AsDataTable(x).CreateTable(d); }));
    TDataCursor& copy = Create(dir);
    copy.SetTableName(name);
    copy.SetErrorTableName(ProperTableName());
    copy.FExclusive = true;
    copy.FTemporary = true;
    copy.FSuppressTriggers = true;
    copy.AttachTable(table);
    copy.OpenCursor(true);
    if (FIndexPos == kPhysicalOrder) {
      copy.SetIndexPos(kPhysicalOrder);
    } else if (IndexOrder() && copy.FDataTable->FindIndex(FIndexName) >= 0) {
      copy.SetIndexName(FIndexName);
    }
    FCacheCursor = &copy;
  } catch (...) {
    FreeCachedUpdatesCopy();
    throw;
  }
}

void TDataCursor::FreeCachedUpdatesCopy() {
  if (FCacheSession == nullptr) return;
  TDataSession* session = FCacheSession;
  FCacheSession = nullptr;
  FCacheCursor = nullptr;
  // The session frees its directory, and with it the copy's cursor and
  // its temporary table.
  FDataDirectory.DataEngine().CloseDataSession(session);
}

TDataCursor& TDataCursor::GetCachedUpdatesCursor() {
  if (FCacheCursor == nullptr) CreateCachedUpdatesCopy();
  PopulateCachedUpdates();
  return *FCacheCursor;
}

void TDataCursor::TakeFieldsOf(TDataCursor& source, const uint8_t* sourceRecord, uint8_t* record) {
  TDataTable& from = *source.FDataTable;
  for (const TFieldDefinition& f : FDataTable->FieldDefinitions()) {
    const TFieldDefinition* s = FieldNamed(from.FieldDefinitions(), f.FieldName);
    if (s == nullptr) continue;
    if (f.DataType != dtBlob) {
      std::memcpy(record + f.Offset, sourceRecord + s->Offset, 1u + f.DataSize);
      continue;
    }
    // The value is loaded from a copy of the source's reference, so that
    // the source record stays as it is.
    TBlobBuffer value;
    std::vector<uint8_t>& scratch = source.FBlobRecord;
    scratch.assign(sourceRecord, sourceRecord + source.FRecordSize);
    if (GetBlobBlockNumber(*s, scratch.data()) > 0)
      source.Reading([&] { from.LoadBlob(*s, scratch.data(), value); });
    uint32_t size = 0;
    if (OpenBlobOf(f, record) == nullptr) OpenBlobField(f, record, kBlobReadWrite, true, size);
    TBlobBuffer& blob = *OpenBlobOf(f, record);
    blob.FBuffer = std::move(value.FBuffer);
    blob.FIsDirty = true;
    record[f.Offset] = blob.Size() > 0 ? 1 : 0;
  }
}

void TDataCursor::PopulateCachedUpdates() {
  if (FCacheCursor == nullptr) CreateCachedUpdatesCopy();
  TDataCursor& copy = *FCacheCursor;
  TDataTable& table = *copy.FDataTable;
  copy.FCachedUpdates = false;
  copy.FSuppressRecordIDs = true;
  copy.FCacheOrigins.assign(1, 0);
  table.EmptyTable();
  copy.SynchLastUpdateStamps();
  std::vector<uint8_t> record(FRecordSize);
  std::vector<uint8_t> stored(copy.FRecordSize);
  try {
    // Under one read lock: the copy is the table at one moment.
    Reading([&] {
      const int32_t used = FDataTable->Statistics().Data.UnitsUsed;
      for (int32_t n = 1; n <= used; ++n) {
        if (!FDataTable->ReadRecord(n, record.data(), rdForward, used - n + 1)) continue;
        copy.ClearRecord(stored.data());
        PutRecordID(stored.data(), GetRecordID(record.data()));
        PutRecordHash(stored.data(), GetRecordHash(record.data()));
        copy.TakeFieldsOf(*this, record.data(), stored.data());
        copy.AppendRecord(stored.data(), false, false, true, true);
        copy.FBlobs.Clear(true);
        copy.FCacheOrigins.resize(static_cast<size_t>(copy.PhysicalRecordNumber()) + 1, 0);
        copy.FCacheOrigins[static_cast<size_t>(copy.PhysicalRecordNumber())] = n;
      }
    });
  } catch (...) {
    copy.FBlobs.Clear(true);
    copy.FSuppressRecordIDs = false;
    throw;
  }
  table.SetLastAutoIncID(FDataTable->LastAutoIncID());
  copy.FSuppressRecordIDs = false;
  copy.FCachedUpdates = true;
  copy.ForceRefresh();
  copy.SetToBegin();
}

void TDataCursor::SetCacheErrorCallback(void* clientData, pCacheErrorCallback callback) {
  FCacheErrorCallback = {clientData, callback};
}

uint8_t TDataCursor::CacheError(int32_t recordNumber, uint32_t recordSize, uint8_t* record,
                                const uint8_t* oldRecord, const std::exception& error,
                                uint8_t operationType, bool retrying) {
  uint8_t response = cePass;
  if (FCacheErrorCallback.Callback != nullptr) {
    TInsideEngineGuard inside(DataSession());
    FCacheErrorCallback.Callback(FCacheErrorCallback.ClientData, recordNumber, recordSize, record,
                                 oldRecord, error, operationType, retrying, response);
  }
  return response;
}

void TDataCursor::ApplyCachedRecord(TDataCursor& dest, uint8_t operationType, int32_t origin,
                                    const uint8_t* copyRecord, uint8_t* record, uint8_t* current) {
  dest.InitRecord(record);
  if (operationType == 0) {
    dest.TakeFieldsOf(*this, copyRecord, record);
    dest.AppendRecord(record);
    return;
  }
  // The table's record with the identifier and hash the copy was filled
  // with: the comparisons of the change tell whether it is still that one.
  dest.SetCurrentRecord(origin);
  if (dest.PhysicalRecordNumber() != origin) dest.RaiseChanged();
  dest.GetCurrentRecord(current);
  PutRecordID(current, GetRecordID(copyRecord));
  PutRecordHash(current, GetRecordHash(copyRecord));
  if (operationType == 2) {
    dest.DeleteRecord(current);
    return;
  }
  try {
    dest.GetCurrentRecord(current, true);
    // The copy's fields over the stored record (a field the copy has not,
    // a hidden one, stays); its blobs are opened on the stored values.
    std::memcpy(record, current, dest.FRecordSize);
    dest.TakeFieldsOf(*this, copyRecord, record);
    dest.ModifyRecord(record);
  } catch (...) {
    dest.CancelRecord();
    throw;
  }
}

void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor& dest) {
  if (!FCachedUpdates) return;
  std::vector<uint8_t> slot(FRecordSize);
  std::vector<uint8_t> record(dest.FRecordSize);
  std::vector<uint8_t> current(dest.FRecordSize);
  const int32_t used = FDataTable->Statistics().Data.UnitsUsed;
  for (int32_t n = 1; n <= used; ++n) {
    FDataTable->ReadRecord(n, slot.data());
    const uint8_t status = GetRecordStatus(slot.data());
    if (status == rsLive) continue;
    const auto at = static_cast<size_t>(n);
    const int32_t origin = at < FCacheOrigins.size() ? FCacheOrigins[at] : 0;
    // Added and deleted again in the copy: nothing to do.
    if (status == rsDeleted && origin == 0) continue;
    const uint8_t operation = status == rsDeleted ? 2 : origin == 0 ? 0 : 1;
    for (bool retrying = false;; retrying = true) {
      try {
        ApplyCachedRecord(dest, operation, origin, slot.data(), record.data(), current.data());
        dest.CancelAllBlobs(record.data());
        break;
      } catch (const std::exception& error) {
        dest.CancelAllBlobs(record.data());
        // The callback sees the copy's record, and may change it for a
        // retry.
        const uint8_t response =
            dest.CacheError(origin, FRecordSize, slot.data(),
                            operation == 0 ? nullptr : current.data(), error, operation, retrying);
        if (response == ceRetry) continue;
        if (response == ceSkip) break;
        if (response == ceAbort) return;
        throw;
      }
    }
  }
  dest.Refresh();
}

}  // namespace cairn
