// INSERT, UPDATE and DELETE: the target's columns and their values, the
// rows changed, and the statement's own transaction with its interval
// commits.
//
// The target is the query's first source table, read through a row source
// that keeps it as the driver: UPDATE and DELETE walk its joined rows,
// INSERT uses its cursor only. The statement's own transaction (when the
// caller has none) is restricted to the target table and committed every
// interval rows; the rows of an interval commit stay committed when a later
// row fails, and the rows affected count them.
#include <algorithm>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_value.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_query.h"
#include "engine/sql/source_tables.h"
#include "engine/storage/field_value.h"
#include "platform/text.h"

namespace cairn {

namespace {

// A target column and the value it receives.
struct TTargetColumn {
  const TFieldDefinition* Field = nullptr;
  // Typed as the column: a value is converted into it before it is stored.
  std::unique_ptr<TExpToken> Node;
  TExpToken* Value = nullptr;
};

// A row of the SELECT of INSERT ... SELECT, as its values read it: field
// nodes by result column number.
class TSelectRowSource final : public TExpressionSource {
 public:
  explicit TSelectRowSource(const TSelectQuery& select) : FSelect(select) {}
  const TSelectQuery::TRow* FRow = nullptr;
  bool GetFieldValue(TExpToken& field) override {
    const size_t column = field.FFieldNumber - 1u;
    if (const std::vector<uint8_t>* blob = FSelect.BlobOf(*FRow, column)) {
      field.FValue = *blob;
      return !blob->empty();
    }
    const TFieldDefinition& definition = FSelect.ResultFields()[column];
    if (field.FValue.size() < definition.DataSize) field.FValue.resize(definition.DataSize);
    return cairn::GetFieldValue(definition, FRow->Record.data(), field.FValue.data());
  }
  TExpTextIndex TextIndexOf(const TExpToken&) override { return {{}, &FTextIndex}; }

 private:
  const TSelectQuery& FSelect;
  TTextIndexParams FTextIndex;
};

bool IsNumeric(const TExpToken& token) {
  return InSet(kNumericTypes, TypeClassOf(token));
}

class TChangeWork final : public TQueryWork {
 public:
  explicit TChangeWork(TDataQuery& query)
      : FQuery(query), FRows(query, query.Statement().DataDirectory()) {}

  void Prepare();
  void Execute();

 private:
  TSourceCursor& Target() const { return FRows.Driver(); }
  const char* KindName() const { return FQuery.FQueryType == qtInsert ? "INSERT" : "UPDATE"; }
  void ResolveColumns();
  void SelectValues();
  void VerifyValues();
  void StoreValue(TTargetColumn& column, uint8_t* record);
  void FreeBlobs(uint8_t* record);
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  void ExecuteUpdateOrDelete();
  // The statement transaction around the changes of a row loop.
  void BeginChanges();
  void RowChanged();
  void EndChanges();
  void AbortChanges();
  bool Aborted(int64_t done, int64_t total);

  TDataQuery& FQuery;
  TRowSource FRows;
  std::vector<TTargetColumn> FColumns;
  // INSERT ... SELECT: a node per visible column of the SELECT's result.
  std::vector<std::unique_ptr<TExpToken>> FSelectValues;
  std::vector<std::string> FJoinPlan;
  // Per execution.
  bool FOwnTransaction = false;
  int32_t FInterval = 0;
  int32_t FChanged = 0;
  uint16_t FLastPercent = 0;
};

void TChangeWork::Prepare() {
  TSourceOptions options;
  options.KeepDriver = true;
  options.Plan = &FJoinPlan;
  FRows.Prepare(options);
  if (FQuery.FQueryType == qtDelete) return;
  ResolveColumns();
  VerifyValues();
}

void TChangeWork::ResolveColumns() {
  TExpressionVerifier verifier = FRows.Verifier();
  TDataCursor& cursor = Target().DataCursor();
  const bool insertSelect = FQuery.FQueryType == qtInsert && !FQuery.FSubQueries.empty();
  std::vector<const TFieldDefinition*> fields;
  if (FQuery.FUpdateFields.empty()) {
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
      const TFieldDefinition& field = cursor.GetFieldDefinitionByPos(i);
      if (!field.Hidden) fields.push_back(&field);
    }
  }
  for (const TUpdateField& written : FQuery.FUpdateFields) {
    const TExpToken& node = *written.FExpressionTokens;
    if (!cursor.FieldExists(written.FFieldName)) {
      // A column of another source table, or of none.
      for (const auto& table : FRows.Tables()) {
        if (table->DataCursor().FieldExists(written.FFieldName))
          verifier.GeneralError(
              node, "Only columns from the table being updated can be assigned a value");
      }
      verifier.ExpectedExpressionError(node, "column name");
    }
    fields.push_back(&cursor.GetFieldDefinitionByName(written.FFieldName));
  }
  if (insertSelect) SelectValues();
  const size_t values = insertSelect ? FSelectValues.size() : FQuery.FUpdateValues.size();
  if (fields.size() != values) {
    verifier.GeneralError(FQuery.FLine, FQuery.FColumn,
                          "The number of columns must match match the number of values");
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    TTargetColumn column;
    column.Field = fields[i];
    column.Node = std::make_unique<TExpToken>(etCONST, eoCONST);
    column.Node->FTokenLiteral = fields[i]->FieldName;
    column.Node->TakeFieldType(*fields[i]);
    column.Value =
        insertSelect ? FSelectValues[i].get() : FQuery.FUpdateValues[i].FExpressionTokens.get();
    // Messages about the column point at its name, or at its value.
    const TExpToken& place = i < FQuery.FUpdateFields.size()
                                 ? *FQuery.FUpdateFields[i].FExpressionTokens
                                 : *column.Value;
    column.Node->FLine = place.FLine;
    column.Node->FColumn = place.FColumn;
    FColumns.push_back(std::move(column));
  }
}

void TChangeWork::VerifyValues() {
  TExpressionVerifier verifier = FRows.Verifier();
  // VALUES name no column; SET values read the sources.
  if (FQuery.FQueryType == qtInsert) verifier.SetFieldCallback(nullptr, nullptr);
  const bool insertSelect = !FSelectValues.empty();
  for (TTargetColumn& column : FColumns) {
    TExpToken& value = *column.Value;
    // The SELECT's columns were verified with it.
    if (!insertSelect) verifier.VerifyExpression(value, false, true);
    if (value.FDataType == dtNone) continue;  // NULL
    // A text for a date, time or timestamp column is read as one.
    if (InSet(kDateTimeTypes, TypeClassOf(*column.Node)))
      verifier.VerifyDateTimeLiteral(*column.Node, value);
    if (column.Field->DataType != dtBlob || IsTextType(*column.Node))
      verifier.CheckCastTypes(*column.Node, value);
  }
}

void TChangeWork::StoreValue(TTargetColumn& column, uint8_t* record) {
  TDataCursor& cursor = Target().DataCursor();
  const TFieldDefinition& field = *column.Field;
  const TExpToken& value = *column.Value;
  const bool update = FQuery.FQueryType == qtUpdate;
  if (field.DataType == dtBlob) {
    if (value.FIsNull && !update) {
      cursor.PutField(field.FieldNum, record, nullptr);
      return;
    }
    uint32_t size = 0;
    cursor.OpenBlob(field.FieldNum, record, kBlobReadWrite, false, false, size);
    if (update) cursor.TruncateBlob(field.FieldNum, record, 0, false);
    if (value.FIsNull) return;
    // A text is written up to its terminating zero, whatever the size of
    // the string it came from.
    const std::string_view bytes =
        IsTextType(value) ? TextOf(value)
                          : std::string_view(reinterpret_cast<const char*>(value.FValue.data()),
                                             static_cast<size_t>(value.FDataSize));
    cursor.PutBlob(field.FieldNum, record, 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int64_t>(bytes.size()), false);
    return;
  }
  if (value.FIsNull) {
    cursor.PutField(field.FieldNum, record, nullptr);
    return;
  }
  TExpToken& node = *column.Node;
  if (!ConvertValue(value, node)) {
    std::string text;
    AppendValueText(value, text);
    if (IsNumeric(value) && IsNumeric(node)) {
      FQuery.ExecuteError("The value " + text + " is out of range for column " + field.FieldName +
                          " in " + KindName() + " statement");
    }
    FQuery.ExecuteError("Internal error: type mismatch between column " + field.FieldName +
                        " and constant value " + text + " in " + KindName() + " statement");
  }
  cursor.PutField(field.FieldNum, record, node.FValue.data());
}

void TChangeWork::FreeBlobs(uint8_t* record) {
  TDataCursor& cursor = Target().DataCursor();
  for (const TTargetColumn& column : FColumns) {
    if (column.Field->DataType == dtBlob &&
        cursor.ValidBlobHandle(column.Field->FieldNum, record, false))
      cursor.FreeBlob(column.Field->FieldNum, record, false);
  }
}

void TChangeWork::Execute() {
  Target().DataCursor().SynchLastUpdateStamps();
  if (!FQuery.FConstantParameters.empty() && FQuery.FQueryType != qtDelete) VerifyValues();
  FChanged = 0;
  FLastPercent = 0;
  if (FQuery.FQueryType != qtInsert) {
    ExecuteUpdateOrDelete();
  } else if (FQuery.FSubQueries.empty()) {
    ExecuteInsertValues();
  } else {
    ExecuteInsertSelect();
  }
}

void TChangeWork::ExecuteInsertValues() {
  TDataCursor& cursor = Target().DataCursor();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.InitRecord(record.data());
  TExpressionEvaluator& evaluator = FRows.Evaluator();
  try {
    for (TTargetColumn& column : FColumns) {
      evaluator.Evaluate(*column.Value);
      StoreValue(column, record.data());
    }
    cursor.AppendRecord(record.data());
  } catch (...) {
    cursor.CancelAllBlobs(record.data());
    throw;
  }
  FreeBlobs(record.data());
  FQuery.FRowsAffected = 1;
}

void TChangeWork::SelectValues() {
  const TSelectQuery& select = *FQuery.FSubQueries.front()->FSelectQuery;
  for (uint16_t i = 0; i < select.VisibleColumnCount(); ++i) {
    const TFieldDefinition& field = select.ResultFields()[i];
    auto node = std::make_unique<TExpToken>(etFIELD, eoFIELD);
    node->FTokenLiteral = field.FieldName;
    node->FFieldName = field.FieldName;
    node->FFieldNumber = static_cast<uint16_t>(i + 1);
    node->TakeFieldType(field);
    node->FLine = FQuery.FSubQueries.front()->FLine;
    node->FColumn = FQuery.FSubQueries.front()->FColumn;
    FSelectValues.push_back(std::move(node));
  }
}

void TChangeWork::ExecuteInsertSelect() {
  TSelectQuery& select = *FQuery.FSubQueries.front()->FSelectQuery;
  // Every row of the SELECT is made before the first is inserted, so a
  // SELECT over the target never meets the rows this statement adds.
  const std::vector<TSelectQuery::TRow> rows = select.GenerateRows();
  TSelectRowSource source(select);
  TExpressionEvaluator evaluator;
  evaluator.FSource = &source;
  TDataCursor& cursor = Target().DataCursor();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  BeginChanges();
  try {
    for (size_t n = 0; n < rows.size(); ++n) {
      source.FRow = &rows[n];
      cursor.InitRecord(record.data());
      for (TTargetColumn& column : FColumns) {
        evaluator.Evaluate(*column.Value);
        StoreValue(column, record.data());
      }
      cursor.AppendRecord(record.data());
      FreeBlobs(record.data());
      RowChanged();
      if (Aborted(static_cast<int64_t>(n) + 1, static_cast<int64_t>(rows.size())))
        return AbortChanges();
    }
  } catch (...) {
    cursor.CancelAllBlobs(record.data());
    AbortChanges();
    throw;
  }
  EndChanges();
}

void TChangeWork::ExecuteUpdateOrDelete() {
  TQueryStatement& statement = FQuery.Statement();
  FRows.Execute(statement.GeneratePlan());
  // After the rows: a sub-select writes its section when first tested.
  const auto writePlan = [&] {
    if (!statement.GeneratePlan()) return;
    for (const std::string& line : FJoinPlan) statement.AddPlanLine(line);
    for (const std::string& line : FRows.ExecutionPlan()) statement.AddPlanLine(line);
  };
  TSourceCursor& target = Target();
  TDataCursor& cursor = target.DataCursor();
  const bool deleting = FQuery.FQueryType == qtDelete;
  // Cursors of this statement on the target's table see its changes as
  // their own.
  std::vector<TDataCursor*> sameTable;
  for (const auto& table : FRows.Tables()) {
    if (&table->DataCursor().DataTable() == &cursor.DataTable() &&
        !table->DataCursor().FNoCursorChangeDetection) {
      sameTable.push_back(&table->DataCursor());
      table->DataCursor().FNoCursorChangeDetection = true;
    }
  }
  const auto restore = [&] {
    for (TDataCursor* same : sameTable) same->FNoCursorChangeDetection = false;
  };
  const int64_t total = cursor.RecordCount();
  TExpressionEvaluator& evaluator = FRows.Evaluator();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  int32_t lastUpdated = 0;
  int64_t read = 0;
  BeginChanges();
  try {
    for (bool row = FRows.First(); row; ++read) {
      if (deleting) {
        if (cursor.DeleteRecord(target.CurrentRecord())) RowChanged();
        // The rest of the deleted record's joined rows go with it.
        row = FRows.Refresh();
      } else {
        if (!FRows.HasJoins() && cursor.PhysicalRecordNumber() == lastUpdated) {
          row = FRows.Next();
          continue;
        }
        std::copy_n(target.CurrentRecord(), record.size(), record.begin());
        cursor.GetCurrentRecord(record.data(), true);
        try {
          for (TTargetColumn& column : FColumns) {
            evaluator.Evaluate(*column.Value);
            StoreValue(column, record.data());
          }
          cursor.ModifyRecord(record.data());
        } catch (...) {
          cursor.CancelAllBlobs(record.data());
          cursor.CancelRecord();
          throw;
        }
        FreeBlobs(record.data());
        lastUpdated = cursor.PhysicalRecordNumber();
        // A later joined row of the same record sees the record as changed.
        cursor.GetCurrentRecord(target.CurrentRecord());
        RowChanged();
        row = FRows.Next();
      }
      if (Aborted(read + 1, total)) {
        restore();
        writePlan();
        return AbortChanges();
      }
    }
  } catch (...) {
    restore();
    AbortChanges();
    throw;
  }
  restore();
  writePlan();
  EndChanges();
}

void TChangeWork::BeginChanges() {
  TDataCursor& cursor = Target().DataCursor();
  TDataDirectory& directory = Target().DataDirectory();
  FOwnTransaction = !directory.InTransaction();
  FInterval = FQuery.CommitInterval(cursor.PhysicalRecordSize());
  if (FOwnTransaction) directory.StartTransaction({Target().TableName()});
}

void TChangeWork::RowChanged() {
  ++FChanged;
  const bool intervals = FOwnTransaction || FQuery.FCommitIntervalSet;
  if (intervals && FChanged % FInterval == 0) {
    Target().DataDirectory().CommitTransaction(FQuery.FCommitFlush, false);
    Target().DataCursor().SynchLastUpdateStamps();
    FQuery.FRowsAffected = FChanged;
  }
  if (!FOwnTransaction) FQuery.FRowsAffected = FChanged;
}

void TChangeWork::EndChanges() {
  if (FOwnTransaction) Target().DataDirectory().CommitTransaction(FQuery.FCommitFlush, true);
  FOwnTransaction = false;
  FQuery.FRowsAffected = FChanged;
  if (FLastPercent != 100) FQuery.Statement().DoProgress(100);
}

void TChangeWork::AbortChanges() {
  if (FOwnTransaction) Target().DataDirectory().RollbackTransaction();
  FOwnTransaction = false;
}

bool TChangeWork::Aborted(int64_t done, int64_t total) {
  if (total <= 0) return false;
  const auto percent = static_cast<uint16_t>(done >= total ? 100 : done * 100 / total);
  if (percent < FLastPercent + Target().DataDirectory().ProgressPercent()) return false;
  FLastPercent = percent;
  bool abort = false;
  FQuery.Statement().DoProgress(percent);
  FQuery.Statement().DoAbortProgress(percent, abort);
  return abort;
}

}  // namespace

void PrepareChange(TDataQuery& query) {
  auto work = std::make_unique<TChangeWork>(query);
  work->Prepare();
  query.FQueryWork = std::move(work);
}

void ExecuteChange(TDataQuery& query, TDataCursor*&) {
  static_cast<TChangeWork&>(*query.FQueryWork).Execute();
}

}  // namespace cairn
