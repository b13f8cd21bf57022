// A SELECT column as parsed, verified with the statement's settings.
#include <gtest/gtest.h>

#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_file_fields.h"
#include "tests/support/engine_error.h"

namespace cairn {
namespace {

bool AnyField(void*, TExpToken& field) {
  field.FDataType = dtInteger;
  field.FDataSize = 4;
  field.FSourceAlias.clear();
  return true;
}

TEST(SelectColumnVerify, RefusesACoalesceOfNullsAtItsPosition) {
  TExpressionParser parser;
  BeginStatement(parser, "SELECT COALESCE(NULL, NULL) FROM t", 1, 1);
  TDataQuery query;
  query.ParseQuery(parser);
  ASSERT_EQ(query.FResultFields.size(), 1u);
  TExpressionVerifier verifier;
  verifier.FErrorCode = parser.FErrorCode;
  verifier.FErrorContext = parser.FErrorContext;
  verifier.SetFieldCallback(nullptr, AnyField);
  const ECairnEngineError e = test::ErrorRaisedBy(
      [&] { verifier.VerifyExpression(*query.FResultFields[0].FExpressionTokens, false, true); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
  EXPECT_STREQ(e.what(),
               "Cairn Engine Error # 11949 SQL parsing error - At least one of the COALESCE "
               "expression arguments must be a non-NULL value at line 1, column 8");
}

}  // namespace
}  // namespace cairn
