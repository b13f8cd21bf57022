// The filters of a cursor: what a filter is made from, the filter itself
// with its bitmap, the value source its evaluation reads, and the keys of
// the visible records in the cursor's order.
//
// A filter is an expression (a text, or a prepared tree) or a callback. Its
// bitmap has one bit per physical record and holds the records that pass
// it (within the cursor's range, when one is set, and, for a filter that
// uses the existing bitmaps and is not fully optimized, among the records
// that pass the active filters before it). The cursor builds and combines
// the bitmaps (data_cursor.h); a filter answers for one record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/filter_optimizer.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_source.h"
#include "engine/foundation/bitmap.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/key.h"

namespace cairn {

class TDataCursor;

// Filter handles are never 0, which names every filter of a cursor.
using TFilterHandle = uint32_t;
constexpr TFilterHandle kAllFilters = 0;
// The filters a cursor can carry.
constexpr size_t kMaxFilters = 64;

// Whether a candidate record (a record buffer of the cursor's layout)
// passes a callback filter.
using pFilterFunction = bool (*)(void* clientData, const uint8_t* record);

// What AddFilter makes a filter from: the text of an expression, or a
// prepared tree (verified against the cursor's physical fields: field nodes
// carry the field numbers of the table), which the filter takes over
// (OwnedTokens) or borrows (NextToken, which must then outlive the filter),
// or, with neither, the callback.
struct TFilterParams {
  void* ClientData = nullptr;
  std::string_view FilterExpr;
  TExpToken* NextToken = nullptr;
  std::unique_ptr<TExpToken> OwnedTokens;
  pFilterFunction FilterCallback = nullptr;
  // Candidates come only from the records that pass the active filters
  // before this one (unless it is fully optimized).
  bool UseExisting = false;
  // Counts and costs decide the order of AND chains and which side of an
  // AND the indexes answer.
  bool CalculateCosts = false;
  // For a text: string comparisons ignore case; NoPartialMatch keeps a
  // trailing "*" of a string constant compared with = or <> literal
  // (otherwise the comparison holds for the texts that begin with what
  // comes before it).
  bool CaseInsensitive = false;
  bool NoPartialMatch = false;
};

// The field values of the record a filter tests.
class TFilterSource final : public TExpressionSource {
 public:
  explicit TFilterSource(TDataCursor& cursor);

  // The record being tested: a record buffer of the cursor's layout.
  const uint8_t* FRecord = nullptr;

  bool GetFieldValue(TExpToken& field) override;
  TExpTextIndex TextIndexOf(const TExpToken& field) override;
  // The cursor's own table only.
  bool LastAutoIncValue(std::string_view tableName, int32_t& value) override;

 private:
  TDataCursor& FDataCursor;
  // The table's fields by number.
  std::vector<const TFieldDefinition*> FFields;
};

class TFilter {
 public:
  // An expression filter over the parameters' tree (taken over from
  // OwnedTokens, or borrowed from NextToken), or else a callback filter.
  // The filter starts inactive.
  TFilter(TDataCursor& cursor, TFilterHandle handle, TFilterParams& params);
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TFilterHandle Handle() const { return FHandle; }
  bool IsActive() const { return FIsActive; }
  bool IsCallbackFilter() const { return FIsCallbackFilter; }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  bool CalculateCosts() const { return FCalculateCosts; }
  // The level of the whole tree (olNone for a callback filter).
  TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  // The tree was reordered so that cheaper conditions come first.
  bool Rewritten() const { return FRewritten; }
  const std::string& FilterExpr() const { return FFilterExpr; }
  // Null for a callback filter.
  TExpToken* FilterTokens() const { return FFilterTokens; }
  const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }

  // Whether a record (a record buffer of the cursor's layout) passes the
  // filter: the callback's answer, or the tree evaluated for it. Errors of
  // the evaluation raise 10051.
  bool VerifyRecord(const uint8_t* record);

 private:
  friend class TDataCursor;

  TDataCursor& FDataCursor;
  TFilterHandle FHandle;
  std::unique_ptr<TExpToken> FOwnedTokens;
  std::string FFilterExpr;
  TExpToken* FFilterTokens = nullptr;
  void* FClientData = nullptr;
  pFilterFunction FCallbackFunction = nullptr;
  TDataBitmap FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter = false;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  bool FCalculateCosts = false;
  bool FRewritten = false;
  TFilterPlan FPlan;
  TFilterSource FSource;
  TExpressionEvaluator FEvaluator;
};

// The keys, in the current index, of the visible records, in key order: how
// navigation in index order finds the next visible record without walking
// the entries of hidden ones.
class TFilterKeys {
 public:
  void Clear(size_t keySize);
  size_t Count() const { return FKeySize == 0 ? 0 : FKeys.size() / FKeySize; }
  const uint8_t* Key(size_t i) const { return FKeys.data() + i * FKeySize; }
  // Appends a key; the keys must be appended in order, or sorted after.
  void Append(const uint8_t* key);
  void Sort(const TKeyLayout& layout);
  // The place of the first key not below key (Count() when none).
  size_t LowerBound(const TKeyLayout& layout, const uint8_t* key) const;
  // Whether the key at place i equals key.
  bool At(const TKeyLayout& layout, size_t i, const uint8_t* key) const;
  void Insert(const TKeyLayout& layout, const uint8_t* key);
  void Remove(const TKeyLayout& layout, const uint8_t* key);

 private:
  std::vector<uint8_t> FKeys;
  size_t FKeySize = 0;
};

}  // namespace cairn
