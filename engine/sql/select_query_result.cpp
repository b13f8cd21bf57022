// SELECT results: the live cursor of the source, or the canned table of the
// finished rows in the session's private directory.
#include <algorithm>
#include <cstring>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_query.h"

namespace cairn {
namespace {

// The most result rows appended as one change: the result table's cache
// keeps every unit a change touched until it ends.
constexpr size_t kRowsPerChange = 1024;

}  // namespace

TSelectQuery::TSelectQuery(TDataQuery& query)
    : FQuery(query), FDirectory(query.Statement().DataDirectory()) {}

TSelectQuery::~TSelectQuery() = default;

TDataCursor& TSelectQuery::Execute() {
  if (!FPrepared) Prepare();
  if (FLiveResult) return OpenLiveResult();
  // Rows that need no second look (no grouping, ordering or merging) go
  // into the result as they come, so that no copy of them is held.
  if (!FGrouped && FOrderColumns.empty() && FImplicitColumns.empty() && FParts.empty() &&
      !FQuery.FIdentityOnly) {
    return StreamResult();
  }
  std::vector<TRow> rows = GenerateRows();
  if (FMaxNumOfRows >= 0 && rows.size() > static_cast<size_t>(FMaxNumOfRows)) {
    rows.resize(static_cast<size_t>(FMaxNumOfRows));
  }
  return WriteResult(rows);
}

TDataCursor& TSelectQuery::OpenLiveResult() {
  // The row source puts every condition on the one table as a filter of
  // its cursor; a condition without columns that does not hold hides
  // every row.
  TDataCursor& cursor = FRows->Driver().DataCursor();
  if (FNoRowsFilter != 0) {
    cursor.DropFilter(FNoRowsFilter);
    FNoRowsFilter = 0;
  }
  FRows->Execute(FQuery.Statement().GeneratePlan());
  if (!FRows->ConstantsHold()) {
    TFilterParams params;
    params.FilterCallback = [](void*, const uint8_t*) { return false; };
    FNoRowsFilter = cursor.AddFilter(std::move(params));
    cursor.ActivateFilter(FNoRowsFilter);
  }
  TFieldDefinitions mapped;
  for (size_t i = 0; i < FVisibleCount; ++i) {
    TFieldDefinition f = cursor.DataTable().FieldDefinitions()[FColumns[i].SourceField - 1u];
    f.FieldName = FFields[i].FieldName;
    f.FieldPos = static_cast<uint16_t>(i + 1);
    mapped.push_back(std::move(f));
  }
  cursor.SetFieldMapping(mapped, nullptr);
  cursor.SetIndexPos(FOrderIndexPos >= 0 ? FOrderIndexPos : kPhysicalOrder);
  cursor.SetToBegin();
  FRowsAffected = cursor.RecordCount();
  return cursor;
}

TDataCursor& TSelectQuery::ResultTable() {
  const bool into = !FQuery.FResultTableName.empty();
  FReusableRows = 0;
  // The temporary table of an earlier execution is emptied and filled
  // again: making the files anew costs more than most queries. A few rows
  // are overwritten by the new ones (no index entry changes) or deleted,
  // which is cheaper than cutting the files back.
  if (!into && FQuery.FResultTable != nullptr && FQuery.FResultTable->IsOpen()) {
    TDataCursor& reused = *FQuery.FResultTable;
    constexpr int32_t kRowsReusedOneByOne = 256;
    if (reused.RecordCount() > kRowsReusedOneByOne) {
      reused.DataTable().EmptyTable();
      reused.ForceRefresh();
      reused.SetIndexPos(kPhysicalOrder);
      return reused;
    }
    // A blob written over would go into the old value's chain, and a blank
    // one would keep it: such results are emptied instead.
    if (FBlobCount == 0) {
      reused.SetIndexPos(0);
      reused.SetToBegin();
      FReusableRows = reused.RecordCount();
      return reused;
    }
    std::vector<uint8_t> record(reused.RecordSize());
    // Physical order: a change there finds its record again without a
    // search of the index.
    reused.SetIndexPos(kPhysicalOrder);
    reused.SetToBegin();
    reused.ChangeTogether([&] {
      for (uint16_t found = reused.GetNextRecord(record.data()); found == 0;
           found = reused.GetCurrentRecord(record.data())) {
        reused.DeleteRecord(record.data(), false);
      }
    });
    return reused;
  }
  if (into) {
    FQuery.OpenResultTarget();
  } else {
    FQuery.OpenSelectResultTable();
  }
  TDataCursor& cursor = *FQuery.FResultTable;
  TDataSession& session = FDirectory.DataSession();
  TTableDescription d;
  d.Fields = FFields;
  d.LocaleID = FLocaleID;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  if (FRows != nullptr) {
    for (const auto& table : FRows->Tables()) {
      d.BlobBlockSize = std::max(d.BlobBlockSize, table->DataCursor().BlobBlockSize());
    }
  }
  if (FQuery.FEncryptedSet) {
    d.Encrypted = FQuery.FEncrypted;
    d.Password = FQuery.FEncryptionPassword;
  } else if (FSourceEncrypted) {
    d.Encrypted = true;
    d.Password = NewResultTableKey();
  }
  if (FQuery.FDescriptionSet) d.Description = FQuery.FDescription;
  d.UserMajorVersion = FQuery.FUserMajorVersion;
  d.UserMinorVersion = FQuery.FUserMinorVersion;
  MakeWithPassword(session, d, [&] {
    cursor.FSuppressTriggers = true;
    if (into) {
      // An existing table of the INTO name is replaced by the result.
      FQuery.ReplaceResultTarget(std::move(d), true);
    } else {
      cursor.FTemporary = true;
      cursor.FExclusive = true;
      cursor.FResultSet = true;
      CreateTable(cursor, std::move(d), false, true);
    }
  });
  cursor.SetIndexPos(kPhysicalOrder);
  return cursor;
}

void TSelectQuery::AppendResultRow(TDataCursor& cursor, const TRow& row,
                                   std::vector<uint8_t>& record) {
  record.assign(cursor.RecordSize(), 0);
  std::memcpy(record.data(), row.Record.data(), std::min(record.size(), row.Record.size()));
  std::vector<uint16_t> opened;
  for (size_t i = 0; i < FFields.size(); ++i) {
    const int slot = FBlobSlot[i];
    if (slot < 0) continue;
    const std::vector<uint8_t>& blob = row.Blobs[static_cast<size_t>(slot)];
    const uint16_t fieldNum = FFields[i].FieldNum;
    PutFieldValue(FFields[i], record.data(), nullptr);
    if (blob.empty()) continue;
    // A memo value carries its terminating zero, which is not stored.
    const bool memo = FFields[i].SubType == stMemo || FFields[i].SubType == stFmtMemo;
    const size_t size = memo && blob.back() == 0 ? blob.size() - 1 : blob.size();
    uint32_t openSize = 0;
    cursor.OpenBlob(fieldNum, record.data(), kBlobReadWrite, false, false, openSize);
    opened.push_back(fieldNum);
    cursor.PutBlob(fieldNum, record.data(), 0, blob.data(), static_cast<int64_t>(size), false);
  }
  if (FReusableRows > 0 && cursor.GetNextRecord(nullptr) == 0) {
    // The next row of the previous execution, in identifier order.
    --FReusableRows;
    cursor.ModifyRecord(record.data(), true, false, true);
  } else {
    FReusableRows = 0;
    // A temporary result is read by the statement's user alone, through an
    // exclusive cursor, which never compares a record with a stored hash.
    cursor.AppendRecord(record.data(), false, !cursor.FTemporary, true, true);
  }
  for (uint16_t fieldNum : opened) cursor.FreeBlob(fieldNum, record.data(), false);
}

void TSelectQuery::AppendResultRows(TDataCursor& cursor, std::span<const TRow> rows,
                                    std::vector<uint8_t>& record) {
  const auto append = [&] {
    for (const TRow& row : rows) AppendResultRow(cursor, row, record);
  };
  // The statement's own temporary table needs no undo per row: a failure
  // fails the statement, and the run as a whole is undone.
  if (cursor.FTemporary) {
    cursor.ChangeTogether(append);
  } else {
    append();
  }
}

TDataCursor& TSelectQuery::WriteResult(const std::vector<TRow>& rows) {
  TDataCursor& cursor = ResultTable();
  std::vector<uint8_t> record;
  const std::span<const TRow> all(rows);
  for (size_t at = 0; at < all.size(); at += kRowsPerChange)
    AppendResultRows(cursor, all.subspan(at, std::min(kRowsPerChange, all.size() - at)), record);
  return FinishResult(cursor);
}

TDataCursor& TSelectQuery::StreamResult() {
  TDataCursor& cursor = ResultTable();
  size_t limit = SIZE_MAX;
  if (FTop >= 0) limit = static_cast<size_t>(FTop);
  if (FMaxNumOfRows >= 0) limit = std::min(limit, static_cast<size_t>(FMaxNumOfRows));
  size_t written = 0;
  std::vector<uint8_t> record;
  // The rows are gathered into runs, each appended as one change; the
  // buffers of the run are reused.
  std::vector<TRow> run;
  run.reserve(std::min(limit, kRowsPerChange));
  size_t inRun = 0;
  const auto flush = [&] {
    AppendResultRows(cursor, std::span<const TRow>(run).first(inRun), record);
    inRun = 0;
  };
  ForEachPlainRow([&](const TRow& row) {
    if (written >= limit) return false;
    if (inRun == run.size()) {
      run.push_back(row);
    } else {
      run[inRun] = row;
    }
    ++inRun;
    ++written;
    if (inRun == kRowsPerChange) flush();
    return true;
  });
  flush();
  return FinishResult(cursor);
}

TDataCursor& TSelectQuery::FinishResult(TDataCursor& cursor) {
  if (FReusableRows > 0) {
    // The rows of the previous execution not written over: the last ones
    // in identifier order, after the cursor's record.
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.ChangeTogether([&] {
      for (uint16_t found = cursor.GetNextRecord(record.data()); found == 0;
           found = cursor.GetCurrentRecord(record.data())) {
        cursor.DeleteRecord(record.data(), false);
      }
    });
    FReusableRows = 0;
  }
  // The rows in the order they were added: the record identifiers.
  cursor.SetIndexPos(0);
  cursor.SetToBegin();
  FRowsAffected = cursor.RecordCount();
  return cursor;
}

}  // namespace cairn
