// Filters at the cursor: making, switching and dropping them, building and
// combining their bitmaps, keeping them current after a record changed, and
// the Locate that runs through a filter when no index serves it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>

#include "engine/core/directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_value.h"
#include "engine/expr/expression_verifier.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "platform/text.h"

namespace cairn {

// ---- TFilterSource ----

TFilterSource::TFilterSource(TDataCursor& cursor) : FDataCursor(cursor) {
  for (const TFieldDefinition& field : cursor.DataTable().FieldDefinitions()) {
    if (field.FieldNum >= FFields.size()) FFields.resize(field.FieldNum + 1u, nullptr);
    FFields[field.FieldNum] = &field;
  }
}

bool TFilterSource::GetFieldValue(TExpToken& field) {
  const TFieldDefinition* definition =
      field.FFieldNumber < FFields.size() ? FFields[field.FFieldNumber] : nullptr;
  if (definition == nullptr) return false;
  if (definition->DataType == dtBlob)
    return FDataCursor.ReadFieldValue(*definition, FRecord, field.FValue);
  if (field.FValue.size() < definition->DataSize) field.FValue.resize(definition->DataSize);
  return cairn::GetFieldValue(*definition, FRecord, field.FValue.data());
}

TExpTextIndex TFilterSource::TextIndexOf(const TExpToken&) {
  return {FDataCursor.TableName(), &FDataCursor.GetTextIndexParams()};
}

bool TFilterSource::LastAutoIncValue(std::string_view tableName, int32_t& value) {
  if (!SameName(tableName, FDataCursor.TableName())) return false;
  value = FDataCursor.LastAutoIncID();
  return true;
}

// ---- TFilter ----

TFilter::TFilter(TDataCursor& cursor, TFilterHandle handle, TFilterParams& params)
    : FDataCursor(cursor),
      FHandle(handle),
      FOwnedTokens(std::move(params.OwnedTokens)),
      FFilterExpr(params.FilterExpr),
      FClientData(params.ClientData),
      FCallbackFunction(params.FilterCallback),
      FUseExistingBitmaps(params.UseExisting),
      FCalculateCosts(params.CalculateCosts),
      FSource(cursor) {
  FFilterTokens = FOwnedTokens ? FOwnedTokens.get() : params.NextToken;
  FIsCallbackFilter = FFilterTokens == nullptr;
  FEvaluator.FSource = &FSource;
  FEvaluator.FErrorCode = CAIRN_INVALIDFILTER;
  FEvaluator.FErrorDBName = cursor.DataDirectory().ProperDataDirectoryName();
  FEvaluator.FErrorTableName = cursor.ProperTableName();
  FEvaluator.FErrorContext = "filter expression";
  FEvaluator.SetLocale(cursor.DataTable().LocaleID());
}

bool TFilter::VerifyRecord(const uint8_t* record) {
  if (FIsCallbackFilter) return FCallbackFunction(FClientData, record);
  FSource.FRecord = record;
  return FEvaluator.EvaluateCondition(*FFilterTokens);
}

// ---- TFilterKeys ----

void TFilterKeys::Clear(size_t keySize) {
  FKeys.clear();
  FKeySize = keySize;
}

void TFilterKeys::Append(const uint8_t* key) {
  FKeys.insert(FKeys.end(), key, key + FKeySize);
}

void TFilterKeys::Sort(const TKeyLayout& layout) {
  const size_t count = Count();
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  const int size = static_cast<int>(FKeySize);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return layout.Compare(Key(a), Key(b), size) < 0; });
  std::vector<uint8_t> sorted;
  sorted.reserve(FKeys.size());
  for (size_t i : order) sorted.insert(sorted.end(), Key(i), Key(i) + FKeySize);
  FKeys = std::move(sorted);
}

size_t TFilterKeys::LowerBound(const TKeyLayout& layout, const uint8_t* key) const {
  size_t low = 0;
  size_t high = Count();
  const int size = static_cast<int>(FKeySize);
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (layout.Compare(Key(middle), key, size) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool TFilterKeys::At(const TKeyLayout& layout, size_t i, const uint8_t* key) const {
  return i < Count() && layout.Compare(Key(i), key, static_cast<int>(FKeySize)) == 0;
}

void TFilterKeys::Insert(const TKeyLayout& layout, const uint8_t* key) {
  const size_t i = LowerBound(layout, key);
  if (At(layout, i, key)) return;
  FKeys.insert(FKeys.begin() + static_cast<std::ptrdiff_t>(i * FKeySize), key, key + FKeySize);
}

void TFilterKeys::Remove(const TKeyLayout& layout, const uint8_t* key) {
  const size_t i = LowerBound(layout, key);
  if (!At(layout, i, key)) return;
  const auto at = FKeys.begin() + static_cast<std::ptrdiff_t>(i * FKeySize);
  FKeys.erase(at, at + static_cast<std::ptrdiff_t>(FKeySize));
}

// ---- Making filters ----

namespace {

bool ResolveFilterField(void* clientData, TExpToken& field) {
  auto& cursor = *static_cast<TDataCursor*>(clientData);
  if (field.FSourceObject != nullptr) return false;
  const TFieldDefinition* definition =
      cursor.DataTable().GetFieldDefinitionByName(field.FFieldName);
  if (definition == nullptr) return false;
  field.BindToField(*definition, &cursor);
  return true;
}

bool IsComparison(TExpOperator op) {
  return op == eoEQ || op == eoNE || op == eoLT || op == eoGT || op == eoLE || op == eoGE;
}

// A string constant ending in "*" compared with = or <> with a text: the
// comparison holds for the texts that begin with what comes before it.
void PartialMatch(TExpToken& node) {
  if (node.FTokenOperator != eoEQ && node.FTokenOperator != eoNE) return;
  for (TExpToken* constant : {node.FRightExpToken.get(), node.FLeftExpToken.get()}) {
    if (constant->FTokenType != etCONST || constant->FDataType != dtString || constant->FIsNull)
      continue;
    const std::string text = constant->StringValue();
    if (text.size() < 2 || text.back() != '*') continue;
    constant->SetStringValue(std::string_view(text).substr(0, text.size() - 1));
    node.FPartialLength = static_cast<int32_t>(text.size() - 1);
    return;
  }
}

// The case and partial-match settings of a filter on its text comparisons:
// comparisons and predicates with a text operand.
void ApplyTextSettings(TExpToken& node, bool caseInsensitive, bool noPartialMatch) {
  const bool comparison = node.FTokenType == etBINARY && IsComparison(node.FTokenOperator);
  if (comparison || node.FTokenType == etEXTBINARY) {
    const TExpToken& tested = comparison ? *node.FLeftExpToken : *node.FArgumentExpTokens[0];
    const bool text = IsTextType(tested) || (comparison && IsTextType(*node.FRightExpToken));
    if (text) {
      node.FCaseInsensitive = caseInsensitive;
      if (comparison && !noPartialMatch) PartialMatch(node);
    }
  }
  for (TExpToken* child : {node.FLeftExpToken.get(), node.FRightExpToken.get()}) {
    if (child != nullptr) ApplyTextSettings(*child, caseInsensitive, noPartialMatch);
  }
  for (auto& argument : node.FArgumentExpTokens)
    ApplyTextSettings(*argument, caseInsensitive, noPartialMatch);
}

// Parameters that hold an expression take its value.
void SetParameters(TExpToken& node, TExpressionEvaluator& evaluator) {
  if (node.FIsParameter && node.FParamExpToken) {
    TExpToken& expression = *node.FParamExpToken;
    evaluator.Evaluate(expression);
    if (IsTextType(expression) && node.FDataType == dtString && !expression.FIsNull) {
      node.SetDataSize(
          std::max(node.FDataSize, static_cast<int32_t>(TextOf(expression).size() + 1)));
    }
    if (!ConvertValue(expression, node))
      evaluator.RaiseAt(node, "Cannot convert the value of " + expression.FTokenLiteral);
    return;
  }
  for (TExpToken* child : {node.FLeftExpToken.get(), node.FRightExpToken.get()}) {
    if (child != nullptr) SetParameters(*child, evaluator);
  }
  for (auto& argument : node.FArgumentExpTokens) SetParameters(*argument, evaluator);
}

}  // namespace

TExpressionErrors TDataCursor::FilterErrors() const {
  TExpressionErrors errors;
  errors.FErrorCode = CAIRN_INVALIDFILTER;
  errors.FErrorDBName = ErrorDatabaseName();
  errors.FErrorTableName = ProperTableName();
  errors.FErrorContext = "filter expression";
  return errors;
}

void TDataCursor::RaiseFilterError(std::string_view message) const {
  FilterErrors().GeneralError(1, 1, message);
}

std::unique_ptr<TExpToken> TDataCursor::PrepareFilterTree(std::string_view text) const {
  std::unique_ptr<TExpToken> tree = ParseFilterExpression(text, ProperTableName());
  TExpressionVerifier verifier;
  static_cast<TExpressionErrors&>(verifier) = FilterErrors();
  verifier.SetFieldCallback(const_cast<TDataCursor*>(this), ResolveFilterField);
  verifier.VerifyExpression(*tree, true, true);
  if (tree->FDataType != dtBoolean)
    verifier.GeneralError(*tree, "filter expression must be a boolean expression");
  return tree;
}

TFilterHandle TDataCursor::AddFilter(TFilterParams params) {
  if (FFilters.size() >= kMaxFilters) RaiseCursorError(CAIRN_INTERNALLIMIT);
  if (!params.FilterExpr.empty()) {
    params.OwnedTokens = PrepareFilterTree(params.FilterExpr);
    ApplyTextSettings(*params.OwnedTokens, params.CaseInsensitive, params.NoPartialMatch);
    params.NextToken = nullptr;
  } else if (!params.OwnedTokens && params.NextToken == nullptr &&
             params.FilterCallback == nullptr) {
    RaiseFilterError("invalid filter specified");
  }
  // The walks over a tree recurse; a prepared tree keeps to the parser's
  // bound too.
  const TExpToken* tree = params.OwnedTokens ? params.OwnedTokens.get() : params.NextToken;
  if (tree != nullptr && tree->Depth() > kMaxExpressionDepth)
    FilterErrors().GeneralError(*tree, NestingDepthMessage("filter expression"));
  // Handles go on counting; 0 names every filter.
  const TFilterHandle handle = FLastFilterHandle + 1 == kAllFilters ? 1 : FLastFilterHandle + 1;
  auto filter = std::make_unique<TFilter>(*this, handle, params);
  if (!filter->IsCallbackFilter()) Reading([&] { RateFilter(*filter, true); });
  FLastFilterHandle = handle;
  FFilters.push_back(std::move(filter));
  return handle;
}

void TDataCursor::RateFilter(TFilter& filter, bool rewrite) {
  if (filter.FIsCallbackFilter) return;
  TFilterOptimizer optimizer(*FDataTable);
  TExpToken& tree = *filter.FFilterTokens;
  filter.FOptimizeLevel = optimizer.Rate(tree, filter.FCalculateCosts, filter.FPlan);
  if (rewrite && TFilterOptimizer::Rewrite(tree, filter.FCalculateCosts)) {
    filter.FRewritten = true;
    filter.FOptimizeLevel = optimizer.Rate(tree, filter.FCalculateCosts, filter.FPlan);
  }
}

TFilter& TDataCursor::FilterOrRaise(TFilterHandle handle) const {
  for (const auto& filter : FFilters) {
    if (filter->Handle() == handle) return *filter;
  }
  RaiseCursorError(CAIRN_NOSUCHFILTER);
}

const TFilter& TDataCursor::GetFilter(TFilterHandle handle) const {
  return FilterOrRaise(handle);
}

TOptimizeLevel TDataCursor::FilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters[0]->OptimizeLevel();
  for (const auto& filter : FFilters) level = AndLevel(level, filter->OptimizeLevel());
  return level;
}

// ---- Building the bitmaps ----

void TDataCursor::BuildRangeBitmap() {
  FRangeBitmap.SetBitCount(0);
  if (!RangeBase()) return;
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  FRangeBitmap.SetBitCount(PhysicalRecordsUsed());
  TIndexPosition at;
  for (bool on = FDataTable->SeekKey(FIndexPos, FBeginKey.data(), size, false, at);
       on && layout.Compare(at.Key.data(), FEndKey.data(), size) <= 0;
       on = FDataTable->Step(FIndexPos, at, true)) {
    if (at.RecordNumber <= FRangeBitmap.BitCount()) FRangeBitmap.SetBit(at.RecordNumber);
  }
}

namespace {

// Records of a set are read together while at most this many slots lie
// between them: fewer bytes than another read costs, where a scattered set
// would otherwise bring in whole stretches of the table for a few records.
constexpr int32_t kFilterReadGap = 16;

}  // namespace

bool TDataCursor::ReadInRuns(const TDataBitmap& records, int32_t recordNumber, int32_t& runEnd) {
  int32_t ahead = 1;
  if (recordNumber > runEnd) {
    ahead = ReadAheadRun(records, recordNumber, rdForward, kFilterReadGap);
    runEnd = recordNumber + ahead - 1;
  }
  return FDataTable->ReadRecord(recordNumber, FFilterRecord.data(), rdForward, ahead);
}

void TDataCursor::UpdateFilter(TFilter& filter) {
  TDataBitmap& bits = filter.FFilterBitmap;
  if (RangeBase()) {
    bits = FRangeBitmap;
  } else {
    bits.SetBitCount(PhysicalRecordsUsed());
    bits.SetBits();
  }
  const bool exact = !filter.FIsCallbackFilter && filter.FOptimizeLevel == olFull;
  if (filter.FUseExistingBitmaps && !exact) {
    for (const auto& other : FFilters) {
      if (other.get() == &filter) break;
      if (other->FIsActive) bits.AndBits(other->FFilterBitmap);
    }
  }
  if (!filter.FIsCallbackFilter) {
    TFilterOptimizer(*FDataTable).Restrict(*filter.FFilterTokens, filter.FPlan, bits);
  }
  if (exact) return;
  // The candidates, read in runs, each tested; a deleted slot passes never.
  // Writers get in about FMaxReadLockCount times meanwhile.
  const int32_t every = std::max<int32_t>(
      1, bits.TotalBitsSet() / std::max<int32_t>(1, FDataDirectory.DataEngine().FMaxReadLockCount));
  int32_t tested = 0;
  int32_t runEnd = 0;
  for (int32_t n = 0; bits.NextBitSet(n);) {
    if (++tested % every == 0) YieldReadLock();
    const bool live = ReadInRuns(bits, n, runEnd);
    if (live && filter.FIsCallbackFilter) CalculateFields(FFilterRecord.data());
    if (!live || !filter.VerifyRecord(FFilterRecord.data())) bits.ClearBit(n);
  }
}

void TDataCursor::UpdateLaterFilters(size_t from) {
  std::exception_ptr failure;
  for (size_t i = from; i < FFilters.size(); ++i) {
    TFilter& filter = *FFilters[i];
    const bool dependent =
        filter.FUseExistingBitmaps && (filter.FIsCallbackFilter || filter.FOptimizeLevel != olFull);
    if (!filter.FIsActive || !dependent) continue;
    try {
      UpdateFilter(filter);
    } catch (...) {
      filter.FIsActive = false;
      filter.FFilterBitmap.SetBitCount(0);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) {
    CombineFilters();
    std::rethrow_exception(failure);
  }
}

void TDataCursor::RebuildFilters() {
  BuildRangeBitmap();
  std::exception_ptr failure;
  for (const auto& filter : FFilters) {
    if (!filter->FIsActive) continue;
    try {
      UpdateFilter(*filter);
    } catch (...) {
      filter->FIsActive = false;
      filter->FFilterBitmap.SetBitCount(0);
      if (!failure) failure = std::current_exception();
    }
  }
  CombineFilters();
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::CombineFilters() {
  FFiltersInEffect = false;
  for (const auto& filter : FFilters) {
    if (!filter->FIsActive) continue;
    if (FFiltersInEffect) {
      FFilterBitmap.AndBits(filter->FFilterBitmap);
    } else {
      FFilterBitmap = filter->FFilterBitmap;
      FFiltersInEffect = true;
    }
  }
  if (!FFiltersInEffect) {
    FFilterBitmap.SetBitCount(0);
    FRangeBitmap.SetBitCount(0);
    FFilterKeys.Clear(0);
    FFilterRecordCount = 0;
    RefreshRangePositions();
    return;
  }
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
  BuildFilterKeys();
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = FFilterRecordCount;
}

void TDataCursor::BuildFilterKeys() {
  if (!IndexOrder()) {
    FFilterKeys.Clear(0);
    return;
  }
  const TKeyLayout& layout = KeyLayout();
  const int size = layout.KeySize();
  FFilterKeys.Clear(static_cast<size_t>(size));
  const int32_t entries = RangeBase() ? FRangeBitmap.TotalBitsSet() : FDataTable->RecordCount();
  if (!layout.IsFullText() && int64_t{FFilterRecordCount} * 4 < entries) {
    // Few visible records: their keys from the records, sorted.
    std::vector<uint8_t> key(static_cast<size_t>(size));
    int32_t runEnd = 0;
    for (int32_t n = 0; FFilterBitmap.NextBitSet(n);) {
      if (!ReadInRuns(FFilterBitmap, n, runEnd)) {
        FFilterBitmap.ClearBit(n);
        continue;
      }
      layout.BuildKey(FFilterRecord.data(), key.data());
      FFilterKeys.Append(key.data());
    }
    FFilterKeys.Sort(layout);
    FFilterRecordCount = static_cast<int32_t>(FFilterKeys.Count());
    FEndSequenceNumber = FFilterRecordCount;
    return;
  }
  // Many: the entries of the range in order, those of visible records.
  TIndexPosition at;
  bool on = FRangeInEffect ? FDataTable->SeekKey(FIndexPos, FBeginKey.data(), size, false, at)
                           : FDataTable->SeekFirst(FIndexPos, at);
  for (; on && WithinRange(at.Key.data()); on = FDataTable->Step(FIndexPos, at, true)) {
    if (FFilterBitmap.BitSet(at.RecordNumber)) FFilterKeys.Append(at.Key.data());
  }
}

void TDataCursor::Resequence() {
  if (FBOF || FEOF || FCurRecordNumber == 0) return;
  if (!IndexOrder()) {
    FSequenceNumber = kUncountedSequence;
  } else if (FFiltersInEffect) {
    FSequenceNumber = static_cast<int32_t>(FFilterKeys.LowerBound(KeyLayout(), FAt.Key.data()) + 1);
  } else {
    FSequenceNumber = FAt.Sequence;
  }
}

// ---- Switching filters ----

template <class F>
void TDataCursor::ChangeFilters(F&& work) {
  Reading([&] {
    try {
      work();
    } catch (...) {
      RepositionCurrentRecord();
      throw;
    }
    RepositionCurrentRecord();
  });
}

void TDataCursor::ActivateFilter(TFilterHandle handle) {
  if (handle != kAllFilters) FilterOrRaise(handle);
  ChangeFilters([&] {
    const auto started = std::chrono::steady_clock::now();
    if (!FFiltersInEffect) BuildRangeBitmap();
    for (const auto& filter : FFilters) {
      if (filter->FIsActive || (handle != kAllFilters && filter->Handle() != handle)) continue;
      try {
        // The indexes' counts as they are now.
        RateFilter(*filter, false);
        UpdateFilter(*filter);
      } catch (...) {
        filter->FFilterBitmap.SetBitCount(0);
        CombineFilters();
        throw;
      }
      filter->FIsActive = true;
    }
    CombineFilters();
    FFilterExecutionTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  });
}

void TDataCursor::DeactivateFilter(TFilterHandle handle) {
  if (handle != kAllFilters) FilterOrRaise(handle);
  ChangeFilters([&] {
    size_t first = FFilters.size();
    for (size_t i = 0; i < FFilters.size(); ++i) {
      TFilter& filter = *FFilters[i];
      if (!filter.FIsActive || (handle != kAllFilters && filter.Handle() != handle)) continue;
      filter.FIsActive = false;
      filter.FFilterBitmap.SetBitCount(0);
      first = std::min(first, i);
    }
    // Those that took their candidates from it are built again.
    UpdateLaterFilters(first + 1);
    CombineFilters();
  });
}

void TDataCursor::DropFilter(TFilterHandle handle) {
  if (handle != kAllFilters) FilterOrRaise(handle);
  ChangeFilters([&] {
    if (handle == kAllFilters) {
      FFilters.clear();
      CombineFilters();
      return;
    }
    const auto at = std::find_if(FFilters.begin(), FFilters.end(),
                                 [&](const auto& filter) { return filter->Handle() == handle; });
    const bool wasActive = (*at)->FIsActive;
    const size_t place = static_cast<size_t>(at - FFilters.begin());
    FFilters.erase(at);
    if (wasActive) UpdateLaterFilters(place);
    CombineFilters();
  });
}

void TDataCursor::ResetFilter(TFilterHandle handle, TExpressionSource* values, int32_t localeId) {
  TFilter& filter = FilterOrRaise(handle);
  if (filter.FIsCallbackFilter) return;
  ChangeFilters([&] {
    if (values != nullptr) {
      TExpressionEvaluator evaluator;
      static_cast<TExpressionErrors&>(evaluator) = FilterErrors();
      evaluator.SetLocale(localeId);
      evaluator.FSource = values;
      SetParameters(*filter.FFilterTokens, evaluator);
    }
    RateFilter(filter, true);
    if (!filter.FIsActive) return;
    try {
      UpdateFilter(filter);
    } catch (...) {
      filter.FIsActive = false;
      filter.FFilterBitmap.SetBitCount(0);
      CombineFilters();
      throw;
    }
    const auto at = std::find_if(FFilters.begin(), FFilters.end(),
                                 [&](const auto& f) { return f.get() == &filter; });
    UpdateLaterFilters(static_cast<size_t>(at - FFilters.begin()) + 1);
    CombineFilters();
  });
}

// ---- Record changes ----

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* record,
                                              const uint8_t* oldRecord) {
  Reading(
      [&] {
        TDataBitmap* live = KnownPhysicalSet();
        if (FIndexPos == kPhysicalOrder && live != nullptr) {
          if (recordUpdated > live->BitCount()) live->SetBitCount(recordUpdated);
          live->SetBit(recordUpdated);
        }
        if (!FFiltersInEffect) {
          RefreshRangePositions();
          return;
        }
        const int32_t count = std::max(PhysicalRecordsUsed(), recordUpdated);
        std::vector<uint8_t> key(KeySize());
        if (IndexOrder()) KeyLayout().BuildKey(record, key.data());
        const bool inRange = !RangeBase() || WithinRange(key.data());
        if (RangeBase()) {
          FRangeBitmap.SetBitCount(count);
          inRange ? FRangeBitmap.SetBit(recordUpdated) : FRangeBitmap.ClearBit(recordUpdated);
        }
        bool visible = inRange;
        bool earlier = true;  // passes the active filters before the one tested
        std::exception_ptr failure;
        for (const auto& filter : FFilters) {
          if (!filter->FIsActive) continue;
          TDataBitmap& bits = filter->FFilterBitmap;
          bits.SetBitCount(count);
          const bool dependent = filter->FUseExistingBitmaps &&
                                 (filter->FIsCallbackFilter || filter->FOptimizeLevel != olFull);
          bool passes = false;
          if (inRange && (earlier || !dependent) && !failure) {
            try {
              passes = filter->VerifyRecord(record);
            } catch (...) {
              failure = std::current_exception();
            }
          }
          passes ? bits.SetBit(recordUpdated) : bits.ClearBit(recordUpdated);
          earlier = earlier && passes;
          visible = visible && passes;
        }
        FFilterBitmap.SetBitCount(count);
        visible ? FFilterBitmap.SetBit(recordUpdated) : FFilterBitmap.ClearBit(recordUpdated);
        FFilterRecordCount = FFilterBitmap.TotalBitsSet();
        FEndSequenceNumber = FFilterRecordCount;
        if (IndexOrder()) {
          const TKeyLayout& layout = KeyLayout();
          if (oldRecord != nullptr) {
            std::vector<uint8_t> old(KeySize());
            layout.BuildKey(oldRecord, old.data());
            FFilterKeys.Remove(layout, old.data());
          }
          if (visible) FFilterKeys.Insert(layout, key.data());
        }
        Resequence();
        if (failure) std::rethrow_exception(failure);
      },
      false);
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* record) {
  const auto clear = [recordDeleted](TDataBitmap& bits) {
    if (recordDeleted >= 1 && recordDeleted <= bits.BitCount()) bits.ClearBit(recordDeleted);
  };
  clear(FPhysicalBitmap);
  if (!FFiltersInEffect) {
    Reading([&] { RefreshRangePositions(); }, false);
    return;
  }
  clear(FRangeBitmap);
  for (const auto& filter : FFilters) clear(filter->FFilterBitmap);
  clear(FFilterBitmap);
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
  FEndSequenceNumber = FFilterRecordCount;
  if (IndexOrder()) {
    std::vector<uint8_t> key(KeySize());
    KeyLayout().BuildKey(record, key.data());
    FFilterKeys.Remove(KeyLayout(), key.data());
  }
  Resequence();
}

// ---- Locate without an index ----

std::unique_ptr<TExpToken> TDataCursor::LocateCondition(std::span<const uint16_t> fields,
                                                        const uint8_t* record, bool caseInsensitive,
                                                        int lastPartialLength) {
  std::vector<std::unique_ptr<TExpToken>> conditions;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition& field = GetFieldDefinition(fields[i]);
    const bool memo =
        field.DataType == dtBlob && (field.SubType == stMemo || field.SubType == stFmtMemo);
    if (field.DataType == dtBlob && !memo)
      RaiseFilterError("Cannot compare the values of the BLOB column " + field.FieldName);
    // The table's field the cursor's field comes from (a computed field
    // comes from none and is not known to the filter).
    const TFieldDefinition* physical =
        field.OriginFieldNum != 0 ? FDataTable->GetFieldDefinitionByNumber(field.OriginFieldNum)
                                  : nullptr;
    auto column = std::make_unique<TExpToken>(etFIELD, eoFIELD);
    column->FFieldName = physical != nullptr ? physical->FieldName : field.FieldName;
    column->FTokenLiteral = field.FieldName;
    // The value as a constant of the field's type; a blank value is NULL,
    // which equals only NULL.
    auto value = std::make_unique<TExpToken>(etCONST, eoCONST);
    value->FTokenLiteral = field.FieldName;
    const bool has = ReadFieldValue(field, record, bytes);
    const bool text = memo || field.DataType == dtString;
    if (!has) {
      value->SetNullValue();
    } else if (text) {
      const char* chars = reinterpret_cast<const char*>(bytes.data());
      value->SetStringValue({chars, strnlen(chars, bytes.size())});
    } else {
      value->FValue = bytes;
      value->TakeFieldType(field);
      // A stored NaN evaluates as NULL.
      if ((field.DataType == dtFloat || field.DataType == dtTimestamp) &&
          std::isnan(FloatOf(*value)))
        value->SetNullValue();
    }
    auto equal = std::make_unique<TExpToken>(etBINARY, eoEQ);
    equal->FTokenLiteral = field.FieldName + " = ?";
    equal->FCaseInsensitive = text && caseInsensitive;
    if (i + 1 == fields.size())
      equal->FPartialLength = PartialBytes(field, record, lastPartialLength);
    equal->SetLeft(std::move(column));
    equal->SetRight(std::move(value));
    conditions.push_back(std::move(equal));
  }
  // A balanced tree of ANDs stays shallow however many fields there are.
  while (conditions.size() > 1) {
    std::vector<std::unique_ptr<TExpToken>> joined;
    for (size_t i = 0; i + 1 < conditions.size(); i += 2) {
      auto both = std::make_unique<TExpToken>(etBINARY, eoAND);
      both->FTokenLiteral = "AND";
      both->SetLeft(std::move(conditions[i]));
      both->SetRight(std::move(conditions[i + 1]));
      joined.push_back(std::move(both));
    }
    if (conditions.size() % 2 == 1) joined.push_back(std::move(conditions.back()));
    conditions = std::move(joined);
  }
  TExpressionVerifier verifier;
  static_cast<TExpressionErrors&>(verifier) = FilterErrors();
  verifier.SetFieldCallback(this, ResolveFilterField);
  verifier.VerifyExpression(*conditions[0], false, true);
  return std::move(conditions[0]);
}

bool TDataCursor::LocateByFilter(std::span<const uint16_t> fields, const uint8_t* record,
                                 bool caseInsensitive, int lastPartialLength) {
  TFilterParams params;
  params.OwnedTokens = LocateCondition(fields, record, caseInsensitive, lastPartialLength);
  params.UseExisting = true;
  params.CalculateCosts = true;
  // Not among the cursor's filters: it counts against no limit, and the
  // filters in effect come back as they were.
  TFilter filter(*this, kAllFilters, params);
  RateFilter(filter, true);
  const TSavedPosition saved = SavePosition();
  const bool inEffect = FFiltersInEffect;
  TDataBitmap visible;
  TDataBitmap range;
  TFilterKeys keys;
  std::swap(visible, FFilterBitmap);
  std::swap(range, FRangeBitmap);
  std::swap(keys, FFilterKeys);
  const int32_t count = FFilterRecordCount;
  const int32_t begin = FBeginSequenceNumber;
  const int32_t end = FEndSequenceNumber;
  const auto restore = [&] {
    FFiltersInEffect = inEffect;
    std::swap(visible, FFilterBitmap);
    std::swap(range, FRangeBitmap);
    std::swap(keys, FFilterKeys);
    FFilterRecordCount = count;
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
  };
  bool found = false;
  try {
    if (inEffect) {
      FRangeBitmap = range;
    } else {
      BuildRangeBitmap();
    }
    UpdateFilter(filter);
    FFilterBitmap = std::move(filter.FFilterBitmap);
    if (inEffect) FFilterBitmap.AndBits(visible);
    FFiltersInEffect = true;
    FFilterRecordCount = FFilterBitmap.TotalBitsSet();
    BuildFilterKeys();
    found = FFilterRecordCount > 0 && MoveFirst();
  } catch (...) {
    restore();
    RestorePosition(saved);
    throw;
  }
  restore();
  if (found) {
    Resequence();
  } else {
    RestorePosition(saved);
  }
  return found;
}

}  // namespace cairn
