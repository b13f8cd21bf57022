#include "engine/cursor/table_rebuild.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/directory.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/field_conversion.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/table_swap.h"

namespace cairn {

namespace {

constexpr std::string_view kCopyPhase = "Copying records";

bool IsAutoIncField(const TFieldDefinition& f) {
  return f.DataType == dtInteger && f.SubType == stAutoInc;
}

// The description the new table is made from: each field numbered by its
// position, and the key fields of every index renumbered with it.
TTableDescription Renumbered(const TTableDescription& description) {
  TTableDescription renumbered = description;
  std::unordered_map<uint16_t, uint16_t> positions;
  for (size_t i = 0; i < renumbered.Fields.size(); ++i) {
    positions[renumbered.Fields[i].FieldNum] = static_cast<uint16_t>(i + 1);
    renumbered.Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  }
  for (int pos = 0; pos < kIndexPositions; ++pos) {
    if (pos > renumbered.IndexCount && pos != kFullTextIndexPos) continue;
    for (uint16_t& field : renumbered.Indexes[pos].KeyFields) {
      const auto it = positions.find(field);
      if (it != positions.end()) field = it->second;
    }
  }
  return renumbered;
}

// The session holds an encrypted new table's password for the rebuild,
// and afterwards only when it did before.
class TRebuildPassword {
 public:
  TRebuildPassword(TDataSession& session, const TTableDescription& description)
      : FSession(session),
        FPassword(description.Password),
        FAdded(description.Encrypted && !session.CheckForPassword(description.Password)) {
    if (FAdded) FSession.AddPassword(FPassword);
  }
  ~TRebuildPassword() {
    if (FAdded) FSession.DeletePassword(FPassword);
  }
  TRebuildPassword(const TRebuildPassword&) = delete;
  TRebuildPassword& operator=(const TRebuildPassword&) = delete;

 private:
  TDataSession& FSession;
  std::string FPassword;
  bool FAdded;
};

// The cursor on the new table, closed and freed however the rebuild ends,
// before its files are swapped in or deleted.
class TCopyCursor {
 public:
  explicit TCopyCursor(TDataDirectory& directory) : FCursor(TDataCursor::Create(directory)) {}
  ~TCopyCursor() { FCursor.Free(); }
  TCopyCursor(const TCopyCursor&) = delete;
  TCopyCursor& operator=(const TCopyCursor&) = delete;
  TDataCursor& operator*() const { return FCursor; }

 private:
  TDataCursor& FCursor;
};

// Carries the records over; false when a data-lost callback stopped it.
class TRecordCopy {
 public:
  TRecordCopy(TDataTable& from, TDataCursor& to, const TTableDescription& description,
              TRestructureFeedback& feedback)
      : FFrom(from), FCursor(to), FTo(to.DataTable()), FFeedback(feedback) {
    // The new field of each old one, found by number: field k of the
    // description is field k + 1 of the new table.
    for (const TFieldDefinition& old : from.FieldDefinitions()) {
      const auto it =
          std::find_if(description.Fields.begin(), description.Fields.end(),
                       [&](const TFieldDefinition& f) { return f.FieldNum == old.FieldNum; });
      FTargets.push_back(it == description.Fields.end()
                             ? nullptr
                             : FTo.GetFieldDefinitionByPos(
                                   static_cast<uint16_t>(it - description.Fields.begin() + 1)));
    }
    FOld.resize(from.RecordLength());
    FNew.resize(FTo.RecordLength());
  }

  bool Run() {
    const int32_t used = FFrom.Statistics().Data.UnitsUsed;
    for (int32_t number = 1; number <= used; ++number) {
      if (FFrom.ReadRecord(number, FOld.data(), rdForward, FFrom.RecordReadAheadLimit())) {
        ++FRecordsRead;
        if (!CopyRecord()) return false;
      }
      FFeedback.Progress(number, used);
    }
    return true;
  }

  // Raises unless the copy holds everything the old table held, but for
  // the losses accepted: every record the old table counts was read (8962
  // otherwise), and the new table holds, as it reads back, each record and
  // each blob value copied (8962, 8963). The old table is named.
  void CheckWhole(const TRestructureResult& result) {
    const std::string name = FCursor.ProperTableName();
    if (FRecordsRead != FFrom.RecordCount() ||
        FTo.RecordCount() != FRecordsRead - result.RecordsLost)
      RaiseTableError(CAIRN_FILECORRUPT, name);
    int32_t records = 0;
    int32_t blobs = 0;
    const int32_t used = FTo.Statistics().Data.UnitsUsed;
    for (int32_t number = 1; number <= used; ++number) {
      if (!FTo.ReadRecord(number, FNew.data(), rdForward, FTo.RecordReadAheadLimit())) continue;
      ++records;
      for (const TFieldDefinition& f : FTo.FieldDefinitions())
        if (f.DataType == dtBlob && GetFieldValue(f, FNew.data(), nullptr)) ++blobs;
    }
    if (records != FTo.RecordCount()) RaiseTableError(CAIRN_FILECORRUPT, name);
    if (blobs != FBlobsCopied) RaiseTableError(CAIRN_MEMOCORRUPT, name);
  }

  // The largest auto-increment value the copy stored.
  int32_t LargestAutoInc() const { return FLargestAutoInc; }

 private:
  // False when the callback stopped the copy.
  bool CopyFields() {
    const TFieldDefinitions& fields = FFrom.FieldDefinitions();
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition& old = fields[i];
      const TFieldDefinition* target = FTargets[i];
      const bool held = GetFieldValue(old, FOld.data(), nullptr);
      if (target == nullptr) {
        if (!FFeedback.LoseValue(dlFieldDeletion, old.FieldName, held)) return false;
        continue;
      }
      if (!held) {
        PutFieldValue(*target, FNew.data(), nullptr);
      } else if (old.DataType == dtBlob && target->DataType == dtBlob) {
        TBlobBuffer& blob = FBlobs.emplace_back();
        FFrom.LoadBlob(old, FOld.data(), blob);
        // A field holds a blob exactly when its value is not empty: one that
        // loads empty has lost its value.
        if (blob.Size() == 0) RaiseTableError(CAIRN_MEMOCORRUPT, FCursor.ProperTableName());
        blob.FFieldDefinition = *target;
        blob.FIsDirty = true;
        FNew[target->Offset] = 1;
      } else {
        FValue.resize(old.DataSize);
        GetFieldValue(old, FOld.data(), FValue.data());
        if (old.DataType != dtBlob && ConvertFieldValue(old, FValue.data(), *target, FConverted)) {
          PutFieldValue(*target, FNew.data(), FConverted.data());
        } else {
          PutFieldValue(*target, FNew.data(), nullptr);
          if (!FFeedback.LoseValue(dlFieldConversion, old.FieldName, true)) return false;
        }
      }
    }
    return true;
  }

  bool CopyRecord() {
    InitRecord(FNew.data(), FTo.RecordLength(), FTo.FieldDefinitions());
    FBlobs.clear();
    FBlobs.reserve(FFrom.BlobFieldCount());
    if (!CopyFields()) return false;
    PutRecordID(FNew.data(), GetRecordID(FOld.data()));
    std::vector<TBlobBuffer*> blobs;
    for (TBlobBuffer& blob : FBlobs) blobs.push_back(&blob);
    TChangeOptions options;
    options.KeepRecordID = true;
    try {
      FCursor.CheckRecordValidity(FNew.data());
      FTo.InsertRecord(FNew.data(), blobs, options);
    } catch (const ECairnEngineError& e) {
      switch (e.ErrorCode()) {
        case CAIRN_KEYVIOL:
          return FFeedback.LoseRecord(dlKeyViolation, e.Items().IndexName);
        case CAIRN_MINVALERR:
        case CAIRN_MAXVALERR:
        case CAIRN_REQDERR:
          return FFeedback.LoseRecord(dlValidityCheckFail, e.Items().FieldName);
        default:
          throw;
      }
    }
    FBlobsCopied += static_cast<int32_t>(FBlobs.size());
    for (const TFieldDefinition& f : FTo.FieldDefinitions()) {
      uint8_t value[4];
      if (IsAutoIncField(f) && GetFieldValue(f, FNew.data(), value))
        FLargestAutoInc = std::max(FLargestAutoInc, LoadLE<int32_t>(value));
    }
    return true;
  }

  TDataTable& FFrom;
  // The new table, whose cursor checks the fields' constraints.
  TDataCursor& FCursor;
  TDataTable& FTo;
  TRestructureFeedback& FFeedback;
  std::vector<const TFieldDefinition*> FTargets;
  std::vector<uint8_t> FOld;
  std::vector<uint8_t> FNew;
  std::vector<uint8_t> FValue;
  std::vector<uint8_t> FConverted;
  std::vector<TBlobBuffer> FBlobs;
  int32_t FLargestAutoInc = 0;
  // Live records read from the old table, blob values stored in the new.
  int32_t FRecordsRead = 0;
  int32_t FBlobsCopied = 0;
};

}  // namespace

TRestructureResult RebuildTable(TDataCursor& cursor, TDataDirectory& tempDirectory,
                                const TTableDescription& description, bool suppressBackups) {
  TDataTable& old = cursor.DataTable();
  TDataDirectory& directory = cursor.DataDirectory();
  TDataSession& session = cursor.DataSession();
  TRestructureFeedback feedback(cursor, kCopyPhase);
  TTableSwap swap(directory, cursor.TableName());
  const TRebuildPassword password(session, description);
  bool completed = false;
  {
    TCopyCursor copy(tempDirectory);
    (*copy).SetTableName(swap.ReserveTemporaryTable(tempDirectory));
    (*copy).SetErrorTableName(cursor.ProperTableName());
    (*copy).FExclusive = true;
    CreateTable(*copy, Renumbered(description), true, false);
    (*copy).OpenCursor();
    TDataTable& fresh = (*copy).DataTable();
    // The copy's inserts are no values this session gave.
    const int32_t sessionLastAutoInc = session.FSessionLastAutoInc;
    TRecordCopy records(old, *copy, description, feedback);
    completed = records.Run();
    session.FSessionLastAutoInc = sessionLastAutoInc;
    if (completed) records.CheckWhole(feedback.Result());
    // The end of the record loop, while the callbacks are still the
    // cursor's.
    if (completed) feedback.Finish();
    if (completed) {
      fresh.SetLastRecordID(old.LastRecordID());
      fresh.SetLastAutoIncID(std::max({old.LastAutoIncID(), description.LastAutoIncID,
                                       records.LargestAutoInc(), fresh.LastAutoIncID()}));
    }
    (*copy).CloseCursor();
  }
  // The old table is let go: the swap's marker keeps everybody else out.
  cursor.CloseCursor();
  if (completed) {
    swap.Commit(!suppressBackups && !directory.InMemory());
  } else {
    swap.Abandon();
  }
  return feedback.Result();
}

}  // namespace cairn
