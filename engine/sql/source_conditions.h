// Walks over verified condition trees of a statement: which source tables
// a tree names, splitting and joining AND chains, and the rewriting of a
// condition for one table's filter; and the texts plan sections share.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/expr/exp_token.h"

namespace cairn {

class TSourceCursor;

struct TTreeTables {
  // The source tables whose columns the tree names, in the order met.
  std::vector<TSourceCursor*> Tables;
  bool SubSelect = false;  // the tree holds an IN (SELECT ...)
  bool Names(const TSourceCursor* table) const;
};

// The tables a verified tree names (columns bound by TRowSource).
TTreeTables TablesOf(const TExpToken& tree);

// The operands of a top-level AND chain, in order (the tree itself when it
// is no AND).
void SplitAnd(std::unique_ptr<TExpToken> tree, std::vector<std::unique_ptr<TExpToken>>& into);
// into := into AND condition (condition alone when into is empty). Raises
// through errors when the chain would outgrow the depth bound.
void AppendAnd(std::unique_ptr<TExpToken>& into, std::unique_ptr<TExpToken> condition);

// The "?" nodes of a tree and of its copy, in pairs: the statement sets
// the values of the tree it parsed, and CopyParameterValues hands them to
// the copy before each execution.
using TParameterLinks = std::vector<std::pair<const TExpToken*, TExpToken*>>;
void LinkParameters(const TExpToken& original, TExpToken& copy, TParameterLinks& links);
void CopyParameterValues(const TParameterLinks& links);

// A copy of a condition for a filter on `table`: every maximal sub-tree
// that names columns but none of `table` becomes a parameter node holding
// that sub-tree (re-bound per row with TDataCursor::ResetFilter), and a
// comparison with the parameter on the left is turned round with its
// operator mirrored, so the table's side is on the left.
std::unique_ptr<TExpToken> FilterTreeFor(const TExpToken& condition, const TSourceCursor& table);

// Whether every IN (SELECT ...) of the tree tests a bare column of `table`
// that leads one of its indexes: once the values are read, the condition is
// a list the index answers.
bool SubSelectsTestIndexedColumns(const TExpToken& tree, const TSourceCursor& table);
// A copy of the tree with each IN (SELECT ...) replaced by the IN list of
// the values read (NOT IN likewise; an empty set is FALSE, or TRUE for NOT
// IN); null when a sub-select has more than maxValues values.
std::unique_ptr<TExpToken> WithValueLists(const TExpToken& tree, size_t maxValues);

// Plan texts. A level as a plan names it: "OPTIMIZED",
// "PARTIALLY-OPTIMIZED" or "UN-OPTIMIZED".
std::string_view LevelName(TOptimizeLevel level);
// A section heading: the title, a rule of its length, an empty line.
void AppendHeading(std::vector<std::string>& plan, const std::string& heading);
// One condition of a section: "The expression:", its text and where it is
// applied, each followed by an empty line.
void AppendExpression(std::vector<std::string>& plan, const TExpToken& condition,
                      std::string placement);

}  // namespace cairn
