// SELECT execution: the candidate rows, the result rows built from them,
// grouping and aggregation, duplicates, merging with the parts, ordering.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_value.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_query.h"
#include "engine/storage/field_value.h"
#include "engine/storage/key.h"
#include "engine/storage/record_layout.h"
#include "platform/text.h"

namespace cairn {
namespace {

TNodeType TypeOfField(const TFieldDefinition& f) {
  return {f.DataType, f.SubType, static_cast<int32_t>(f.DataSize), f.DataDecimals};
}

// A node of the field's type holding the field's value of a record.
void LoadField(const TFieldDefinition& f, const uint8_t* record, TExpToken& node) {
  SetNodeType(node, TypeOfField(f));
  node.FIsNull = !GetFieldValue(f, record, node.FValue.data());
}

}  // namespace

TSelectQuery::TRow TSelectQuery::NewRow() const {
  TRow row;
  row.Record.assign(FRecordSize, 0);
  InitRecord(row.Record.data(), FRecordSize, FFields);
  row.Blobs.resize(FBlobCount);
  return row;
}

bool TSelectQuery::GetFieldValue(TExpToken& field) {
  if (field.FDataSource == this) {
    const TFieldDefinition& f = FFields[field.FFieldNumber - 1u];
    const int slot = FBlobSlot[field.FFieldNumber - 1u];
    if (slot >= 0) {
      field.FValue = FCurrentRow->Blobs[static_cast<size_t>(slot)];
      return !field.FValue.empty();
    }
    if (field.FValue.size() < f.DataSize) field.FValue.resize(f.DataSize);
    return cairn::GetFieldValue(f, FCurrentRow->Record.data(), field.FValue.data());
  }
  return FRows->GetFieldValue(field);
}

TExpTextIndex TSelectQuery::TextIndexOf(const TExpToken& field) {
  return FRows->TextIndexOf(field);
}

bool TSelectQuery::SubSelectContains(TExpToken& subSelect, const TExpToken& value, bool& contains) {
  return FRows != nullptr && FRows->SubSelectContains(subSelect, value, contains);
}

bool TSelectQuery::LastAutoIncValue(std::string_view tableName, int32_t& value) {
  return FRows != nullptr && FRows->LastAutoIncValue(tableName, value);
}

void TSelectQuery::PutNodeValue(size_t index, TRow& row, const TExpToken& node) const {
  const TFieldDefinition& f = FFields[index];
  const int slot = FBlobSlot[index];
  if (slot >= 0) {
    std::vector<uint8_t>& blob = row.Blobs[static_cast<size_t>(slot)];
    blob.clear();
    if (node.FIsNull) return;
    if (IsTextType(node)) {
      const std::string_view text = TextOf(node);
      if (text.empty()) return;
      blob.assign(text.begin(), text.end());
      blob.push_back(0);
    } else {
      const std::string_view bytes =
          node.FDataType == dtBlob
              ? std::string_view(reinterpret_cast<const char*>(node.FValue.data()),
                                 node.FValue.size())
              : BytesOf(node);
      blob.assign(bytes.begin(), bytes.end());
    }
    return;
  }
  if (node.FIsNull) {
    PutFieldValue(f, row.Record.data(), nullptr);
    return;
  }
  if (node.FDataType == f.DataType && node.FDataDecimals == f.DataDecimals &&
      node.FValue.size() >= f.DataSize &&
      (f.DataType != dtString || node.FDataSize <= static_cast<int32_t>(f.DataSize))) {
    PutFieldValue(f, row.Record.data(), node.FValue.data());
    return;
  }
  // Another type or a wider column (a merge part, a widened text).
  TExpToken converted;
  SetNodeType(converted, TypeOfField(f));
  if (!ConvertValue(node, converted)) {
    FQuery.ExecuteError(
        "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
        "operation");
  }
  PutFieldValue(f, row.Record.data(), converted.FIsNull ? nullptr : converted.FValue.data());
}

void TSelectQuery::FillColumn(size_t index, TRow& row, bool evaluate) {
  const TColumn& c = FColumns[index];
  if (c.AggregateExpression) return;
  if (c.SourceField != 0 && !evaluate) return;
  if (c.SourceField != 0) {
    TSourceCursor& table = *c.SourceTable;
    const TFieldDefinition& from =
        table.DataCursor().DataTable().FieldDefinitions()[c.SourceField - 1u];
    const TFieldDefinition& to = FFields[index];
    const int slot = FBlobSlot[index];
    if (table.IsBlank()) {
      if (slot >= 0) row.Blobs[static_cast<size_t>(slot)].clear();
      PutFieldValue(to, row.Record.data(), nullptr);
      return;
    }
    const uint8_t* record = table.CurrentRecord();
    if (slot >= 0) {
      std::vector<uint8_t>& blob = row.Blobs[static_cast<size_t>(slot)];
      if (!table.DataCursor().ReadFieldValue(from, record, blob)) blob.clear();
      return;
    }
    if (from.DataType == to.DataType && from.DataSize == to.DataSize) {
      std::memcpy(row.Record.data() + to.Offset, record + from.Offset, 1u + to.DataSize);
      return;
    }
    TExpToken value;
    LoadField(from, record, value);
    PutNodeValue(index, row, value);
    return;
  }
  FEvaluator.Evaluate(*c.Tokens);
  PutNodeValue(index, row, *c.Tokens);
}

void TSelectQuery::ForEachCandidate(const std::function<bool()>& visit) {
  FRows->Execute(FQuery.Statement().GeneratePlan());
  if (!FRows->ConstantsHold()) return;
  // Progress counts the driver's records, not the joined rows, and is
  // reported each time it has grown by the session's step; the callback
  // may end the reading, and the rows made so far stay.
  TQueryStatement& statement = FQuery.Statement();
  TDataCursor& driver = FRows->Driver().DataCursor();
  const int64_t total = std::max(driver.RecordCount(), 1);
  const int step = FDirectory.DataSession().ProgressPercent();
  int64_t counted = 0;
  int32_t lastRecord = 0;
  int reported = 0;
  int due = 0;
  bool aborted = false;
  bool started = false;
  bool more = true;
  // A row read whose progress report is due: it is visited after the
  // report, as the callback may end the reading before it.
  bool pending = false;
  // The rows are read in runs, each one reading operation of every source
  // cursor: the change detection runs once at the start of a run and a
  // read lock a cache miss takes is held to its end, instead of both at
  // every step of every cursor. Between runs the locks are given back, so
  // that other users' changes wait a run at most, and the progress
  // callback runs outside them (it may change the tables).
  constexpr int kRowsPerRun = 1024;
  const auto run = [&] {
    for (int rows = 0; rows < kRowsPerRun; ++rows) {
      if (!pending) {
        more = started ? FRows->Next() : FRows->First();
        started = true;
        if (!more) return;
        const int32_t record = driver.PhysicalRecordNumber();
        if (record != lastRecord) {
          lastRecord = record;
          const int percent = static_cast<int>(std::min<int64_t>(++counted * 100 / total, 100));
          if (percent >= reported + step) {
            due = percent;
            pending = true;
            return;
          }
        }
      }
      pending = false;
      if (!visit()) {
        more = false;
        return;
      }
      for (const auto& table : FRows->Tables()) {
        if (table->DataCursor().OpenBlobCount() > 0) table->DataCursor().FreeAllBlobs(false);
      }
    }
  };
  // A result written into a named table during the reading (INTO) is a
  // change under the source tables' locks: those rows are read step by
  // step.
  std::vector<TDataCursor*> cursors;
  if (FQuery.FResultTableName.empty()) {
    for (const auto& table : FRows->Tables()) cursors.push_back(&table->DataCursor());
  }
  while (more) {
    ReadTogether(cursors, run);
    if (due != 0) {
      reported = due;
      due = 0;
      statement.DoAbortProgress(static_cast<uint16_t>(reported), aborted);
      if (aborted) break;
    }
  }
  FAborted = aborted;
  if (!aborted && reported != 100) statement.DoAbortProgress(100, aborted);
}

void TSelectQuery::ReadTogether(std::span<TDataCursor* const> cursors,
                                const std::function<void()>& work) {
  if (cursors.empty()) {
    work();
    return;
  }
  cursors.front()->ReadTogether([&] { ReadTogether(cursors.subspan(1), work); });
}

std::vector<size_t> TSelectQuery::VisibleColumns() const {
  std::vector<size_t> columns(FVisibleCount);
  std::iota(columns.begin(), columns.end(), size_t{0});
  return columns;
}

// The values of the columns, so that rows with equal values, and only
// those, have equal keys: each value with its blank flag, texts up to
// their end, blobs with their length. A row's record holds each value
// after its indicator byte.
std::string TSelectQuery::RowKey(const TRow& row, const std::vector<size_t>& columns) const {
  std::string key;
  AppendRowKey(row, columns, key);
  return key;
}

void TSelectQuery::AppendRowKey(const TRow& row, const std::vector<size_t>& columns,
                                std::string& key) const {
  for (size_t c : columns) {
    const TFieldDefinition& f = FFields[c];
    const int slot = FBlobSlot[c];
    if (slot >= 0) {
      const std::vector<uint8_t>& blob = row.Blobs[static_cast<size_t>(slot)];
      const uint32_t size = static_cast<uint32_t>(blob.size());
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(blob.begin(), blob.end());
      continue;
    }
    const char* at = reinterpret_cast<const char*>(row.Record.data() + f.Offset);
    if (at[0] == 0) {
      key.push_back('\0');
      continue;
    }
    key.push_back('\1');
    size_t size = f.DataSize;
    if (f.DataType == dtString) {
      size = strnlen(at + 1, f.DataSize);
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    key.append(at + 1, size);
  }
}

void TSelectQuery::RemoveDuplicates(std::vector<TRow>& rows) const {
  const std::vector<size_t> columns = VisibleColumns();
  std::unordered_set<std::string> seen;
  std::erase_if(rows, [&](const TRow& row) { return !seen.insert(RowKey(row, columns)).second; });
}

bool TSelectQuery::SimpleFunctionRow(TRow& row) {
  // One table, one column, no condition: COUNT(*) is the record count,
  // MIN and MAX of an indexed column the first value at an end of the
  // index that is not blank.
  if (FColumns.size() != 1 || FQuery.FWhereExpressionTokens || !FParts.empty() ||
      FRows->HasJoins()) {
    return false;
  }
  TDataCursor& cursor = FRows->Driver().DataCursor();
  TExpToken& call = *FColumns[0].Tokens;
  const TExpToken& argument = *call.FArgumentExpTokens[0];
  TExpToken result;
  SetNodeType(result, TypeOfNode(call));
  if (call.FTokenOperator == eoCOUNT && argument.FTokenType == etFIELD &&
      argument.FFieldName == "*") {
    PutInteger(result, cursor.RecordCount());
    PutNodeValue(0, row, result);
    return true;
  }
  if ((call.FTokenOperator != eoMIN && call.FTokenOperator != eoMAX) ||
      argument.FTokenType != etFIELD || argument.FDataType == dtBlob) {
    return false;
  }
  const uint16_t fields[] = {argument.FFieldNumber};
  int indexPos = 0;
  if (!cursor.IndexAvailableForFields(fields, false, false, indexPos)) return false;
  const bool descending = cursor.GetIndexDefinition(indexPos).KeyDescendingFields[0];
  const bool fromStart = (call.FTokenOperator == eoMIN) != descending;
  const TFieldDefinition& f = cursor.DataTable().FieldDefinitions()[argument.FFieldNumber - 1u];
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetIndexPos(indexPos);
  TExpToken value;
  SetNodeType(value, TypeOfField(f));
  value.FIsNull = true;
  if (fromStart) {
    cursor.SetToBegin();
  } else {
    cursor.SetToEnd();
  }
  while ((fromStart ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) ==
         0) {
    if (cairn::GetFieldValue(f, record.data(), value.FValue.data())) {
      value.FIsNull = false;
      break;
    }
  }
  // The cursor stays in the index's order: nothing else of this statement
  // reads it, and going back to physical order would visit every record.
  PutNodeValue(0, row, value);
  return true;
}

void TSelectQuery::FinishGroup(TGroup& group) {
  size_t next = 0;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (!FColumns[i].Aggregate) continue;
    TExpToken result;
    SetNodeType(result, TypeOfNode(*FColumns[i].Tokens));
    group.Aggregates[next++]->Result(result);
    PutNodeValue(i, group.Row, result);
  }
  FCurrentRow = &group.Row;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (!FColumns[i].AggregateExpression) continue;
    FEvaluator.Evaluate(*FColumns[i].Tokens);
    PutNodeValue(i, group.Row, *FColumns[i].Tokens);
  }
}

std::vector<TSelectQuery::TRow> TSelectQuery::GroupRows() {
  std::vector<std::unique_ptr<TGroup>> groups;
  std::unordered_map<std::string, size_t> places;
  auto newGroup = [&](TRow row) {
    auto group = std::make_unique<TGroup>();
    group->Row = std::move(row);
    for (const TColumn& c : FColumns) {
      if (c.Aggregate)
        group->Aggregates.push_back(std::make_unique<TExpAggregate>(*c.Tokens, FEvaluator));
    }
    groups.push_back(std::move(group));
  };
  if (FSingleRow) {
    TRow row = NewRow();
    if (SimpleFunctionRow(row)) return {std::move(row)};
    newGroup(std::move(row));
    // Columns that are neither aggregates nor over them name no column:
    // their value is the same for every row.
    for (size_t i = 0; i < FColumns.size(); ++i) {
      if (!FColumns[i].Aggregate) FillColumn(i, groups[0]->Row, true);
    }
  }
  TRow scratch = NewRow();
  std::string key;
  ForEachCandidate([&] {
    TGroup* group = groups.empty() ? nullptr : groups[0].get();
    if (!FSingleRow) {
      for (size_t c : FGroupColumns) FillColumn(c, scratch, true);
      key.clear();
      AppendRowKey(scratch, FGroupColumns, key);
      auto place = places.find(key);
      if (place == places.end()) {
        place = places.emplace(key, groups.size()).first;
        for (size_t i = 0; i < FColumns.size(); ++i) {
          if (!FColumns[i].Aggregate) FillColumn(i, scratch, true);
        }
        newGroup(scratch);
      }
      group = groups[place->second].get();
    }
    size_t next = 0;
    for (const TColumn& c : FColumns) {
      if (!c.Aggregate) continue;
      FEvaluator.Evaluate(*c.Tokens);
      group->Aggregates[next++]->Add(*c.Tokens);
    }
    return true;
  });
  std::vector<TRow> rows;
  rows.reserve(groups.size());
  for (auto& group : groups) {
    FinishGroup(*group);
    FCurrentRow = &group->Row;
    if (FHaving && !FEvaluator.EvaluateCondition(*FHaving)) continue;
    rows.push_back(std::move(group->Row));
  }
  FCurrentRow = nullptr;
  return rows;
}

void TSelectQuery::ForEachPlainRow(const std::function<bool(const TRow&)>& take) {
  // Duplicates are dropped as they come, so that only the rows kept are
  // copied.
  const std::vector<size_t> columns = VisibleColumns();
  std::unordered_set<std::string> seen;
  std::string key;
  TRow scratch = NewRow();
  ForEachCandidate([&] {
    for (size_t i = 0; i < FColumns.size(); ++i) FillColumn(i, scratch, true);
    if (FQuery.FDistinctResult) {
      key.clear();
      AppendRowKey(scratch, columns, key);
      if (!seen.insert(key).second) return true;
    }
    return take(scratch);
  });
}

std::vector<TSelectQuery::TRow> TSelectQuery::GenerateRows() {
  std::vector<TRow> rows;
  if (FQuery.FIdentityOnly) {
    // The session's last auto-increment value as it is now.
    FColumns[0].Tokens->SetIntegerValue(FDirectory.DataSession().FSessionLastAutoInc);
    rows.push_back(NewRow());
    FillColumn(0, rows.back(), true);
    return rows;
  }
  if (FGrouped) {
    rows = GroupRows();
  } else {
    // Without ordering, duplicates or merging, TOP ends the reading.
    const bool stopAtTop =
        FTop >= 0 && FOrderColumns.empty() && !FQuery.FDistinctResult && FParts.empty();
    const size_t top = static_cast<size_t>(std::max(FTop, 0));
    const bool cutAtTop = FTop >= 0 && !FOrderColumns.empty() && FParts.empty();
    constexpr size_t kTopSlack = 1024;
    ForEachPlainRow([&](const TRow& row) {
      if (stopAtTop && rows.size() >= top) return false;
      rows.push_back(row);
      // An ordered TOP keeps only its first rows while reading: now and
      // then the rows are put in order and the rest dropped.
      if (cutAtTop && rows.size() >= top + std::max<size_t>(top, kTopSlack)) Order(rows);
      return true;
    });
  }
  Merge(rows);
  Order(rows);
  if (FTop >= 0 && rows.size() > static_cast<size_t>(FTop)) {
    rows.resize(static_cast<size_t>(FTop));
  }
  // Running sums follow the rows in their final order.
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TExpToken& call = *FColumns[i].Tokens;
    if (!FColumns[i].Aggregate || call.FTokenOperator != eoRUNSUM) continue;
    TExpAggregate running(call, FEvaluator);
    TExpToken value;
    TExpToken total;
    SetNodeType(total, TypeOfNode(call));
    for (TRow& row : rows) {
      LoadField(FFields[i], row.Record.data(), value);
      running.Add(value);
      running.Result(total);
      PutNodeValue(i, row, total);
    }
  }
  return rows;
}

TSelectQuery::TRow TSelectQuery::ConvertPartRow(TSelectQuery& part, const TRow& partRow) const {
  TRow row = NewRow();
  TExpToken value;
  for (size_t i = 0; i < FVisibleCount; ++i) {
    const TFieldDefinition& from = part.FFields[i];
    const int slot = part.FBlobSlot[i];
    if (slot >= 0) {
      SetNodeType(value, TypeOfField(from));
      value.FValue = partRow.Blobs[static_cast<size_t>(slot)];
      value.FIsNull = value.FValue.empty();
    } else {
      LoadField(from, partRow.Record.data(), value);
    }
    PutNodeValue(i, row, value);
  }
  return row;
}

void TSelectQuery::Merge(std::vector<TRow>& rows) {
  if (FParts.empty()) return;
  const std::vector<size_t> columns = VisibleColumns();
  for (auto& part : FParts) {
    std::vector<TRow> theirs;
    for (const TRow& partRow : part->GenerateRows())
      theirs.push_back(ConvertPartRow(*part, partRow));
    const TMergeType type = part->FQuery.FMergeType;
    if (type == mtUnion || type == mtIntersect || type == mtExcept) RemoveDuplicates(rows);
    std::unordered_map<std::string, int64_t> counts;
    for (const TRow& row : theirs) ++counts[RowKey(row, columns)];
    switch (type) {
      case mtUnion: {
        std::unordered_set<std::string> present;
        for (const TRow& row : rows) present.insert(RowKey(row, columns));
        for (TRow& row : theirs) {
          if (present.insert(RowKey(row, columns)).second) rows.push_back(std::move(row));
        }
        break;
      }
      case mtUnionAll:
        for (TRow& row : theirs) rows.push_back(std::move(row));
        break;
      case mtIntersect:
      case mtExcept: {
        const bool keepMatches = type == mtIntersect;
        std::erase_if(rows, [&](const TRow& row) {
          return counts.contains(RowKey(row, columns)) != keepMatches;
        });
        break;
      }
      case mtIntersectAll:
      case mtExceptAll: {
        // Each row of the part matches one equal row of this result.
        const bool keepMatches = type == mtIntersectAll;
        std::erase_if(rows, [&](const TRow& row) {
          auto it = counts.find(RowKey(row, columns));
          const bool matched = it != counts.end() && it->second > 0;
          if (matched) --it->second;
          return matched != keepMatches;
        });
        break;
      }
      case mtNone:
        break;
    }
  }
}

void TSelectQuery::Order(std::vector<TRow>& rows) const {
  if (!FOrderColumns.empty()) {
    // With TOP only the first rows are put in order; the others are
    // dropped.
    size_t kept = rows.size();
    if (FTop >= 0 && FParts.empty()) kept = std::min(kept, static_cast<size_t>(FTop));
    SortRows(rows, FOrderColumns, FOrderDescending, FOrderNoCase, kept);
  } else if (!FImplicitColumns.empty()) {
    SortRows(rows, FImplicitColumns, FImplicitDescending, FImplicitNoCase, rows.size());
  }
}

void TSelectQuery::SortRows(std::vector<TRow>& rows, const std::vector<size_t>& columns,
                            const std::vector<bool>& descending, bool noCase, size_t kept) const {
  std::vector<TKeyField> fields;
  for (size_t i = 0; i < columns.size(); ++i) {
    fields.push_back(TKeyField::Of(FFields[columns[i]], descending[i]));
  }
  const TKeyLayout layout(std::move(fields), true, noCase, FLocaleID,
                          FDirectory.DataEngine().GetLocaleCharMap(FLocaleID));
  const size_t keySize = layout.KeySize();
  std::vector<uint8_t> keys(keySize * rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    layout.BuildKey(rows[r].Record.data(), &keys[r * keySize]);
  }
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Rows of equal keys keep the order in which they came.
  auto before = [&](size_t a, size_t b) {
    const int c = layout.Compare(&keys[a * keySize], &keys[b * keySize], static_cast<int>(keySize));
    return c < 0 || (c == 0 && a < b);
  };
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    before);
  std::vector<TRow> sorted;
  sorted.reserve(kept);
  for (size_t i = 0; i < kept; ++i) sorted.push_back(std::move(rows[order[i]]));
  rows = std::move(sorted);
}

}  // namespace cairn
