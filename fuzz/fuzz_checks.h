// Checks the fuzz targets make on every tree a parse gives back: the depth
// stays within the limit and a copy is the same tree; the description is
// written too. A failed check stops the process.
#pragma once

#include <cstdlib>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_description.h"

namespace cairn::fuzz {

inline void CheckTree(const TExpToken* tree) {
  if (tree == nullptr) return;
  if (tree->Depth() > kMaxExpressionDepth) std::abort();
  if (!tree->Copy()->Compare(*tree)) std::abort();
  DescribeExpression(*tree);
}

}  // namespace cairn::fuzz
