// The node of every parsed expression, filters and SQL alike.
//
// A tree owns its nodes: the operands of unary and binary nodes sit in
// FLeftExpToken and FRightExpToken, the operands of predicates, tuples and
// functions in FArgumentExpTokens, an extra operand of some functions in
// FParamExpToken. FUpperExpToken points back to the parent. Attach operands
// with SetLeft, SetRight, SetParam and AddArgument: they keep the parent
// pointers and the depth right.
//
// The depth of a tree (1 for a single node) never exceeds
// kMaxExpressionDepth when the parser built it; every walk over a tree may
// rely on that bound, and code that combines trees checks Depth() against it.
//
// A node is plain data: the parser fills the kind, operator, literal,
// position, names and constant values; verification fills the types and
// field numbers, the optimizer its levels and costs. The references
// FDataSource, FSourceObject and FFunctionDefinition are not owned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

struct TFieldDefinition;

struct TFunctionDefinition;
class TExpObjectContext;

// Trees deeper than this are refused by the parser, and no walk over a tree
// has to handle more levels.
constexpr int32_t kMaxExpressionDepth = 1000;

// "Maximum nesting depth of 1000 exceeded in <context>".
std::string NestingDepthMessage(std::string_view context);

enum TExpTokenType : uint8_t {
  etNULL,
  etUNARY,   // one operand in FLeftExpToken
  etBINARY,  // two operands
  etCOMPARE,
  etEXTBINARY,  // a predicate, its operands in FArgumentExpTokens, the tested value first
  etFIELD,
  etCONST,
  etTUPLE,
  etFUNC  // arguments in FArgumentExpTokens
};

// The operators, values 0 to 109 in this order.
// clang-format off
#define CAIRN_EXP_OPERATORS(X) \
  X(NOTDEFINED) X(ISBLANK) X(NOTBLANK) X(EQ) X(NE) X(GT) X(LT) X(GE) X(LE) X(NOT) X(AND) X(OR) \
  X(TUPLE) X(FIELD) X(CONST) X(MINUS) X(PLUS) X(ADD) X(SUB) X(MUL) X(DIV) X(SUM) X(RUNSUM) \
  X(COUNT) X(MIN) X(MAX) X(AVG) X(STDDEV) X(LIKE) X(IN) X(SUBIN) X(UPPER) X(LOWER) X(BETWEEN) \
  X(NOTBETWEEN) X(NOTLIKE) X(NOTIN) X(NOTSUBIN) X(SUBSTRING) X(REPLACE) X(POS) X(OCCURS) \
  X(TRIMLEADING) X(TRIMTRAILING) X(TRIMBOTH) X(LENGTH) X(LEFT) X(RIGHT) X(REPEAT) X(CONCAT) \
  X(CAST) X(EXTRACTYEAR) X(EXTRACTMONTH) X(EXTRACTWEEK) X(EXTRACTDAY) X(EXTRACTDAYOFWEEK) \
  X(EXTRACTDAYOFYEAR) X(EXTRACTHOUR) X(EXTRACTMINUTE) X(EXTRACTSECOND) X(EXTRACTMSECOND) \
  X(MSECSYEARS) X(MSECSDAYS) X(MSECSHOURS) X(MSECSMINS) X(MSECSSECS) X(MSECSMSECS) X(IF) \
  X(COALESCE) X(IFNULL) X(ABS) X(ROUND) X(MOD) X(ACOS) X(ASIN) X(ATAN) X(ATAN2) X(CEILING) \
  X(COS) X(COT) X(DEGREES) X(EXP) X(FLOOR) X(LOG) X(LOG10) X(PI) X(POWER) X(RADIANS) X(RAND) \
  X(SIGN) X(SIN) X(SQRT) X(TAN) X(TRUNCATE) X(TEXTSEARCH) X(TEXTOCCURS) X(LASTAUTOINC) \
  X(IDENTCURRENT) X(CUSTOMFUNC) X(CURDATE) X(CURTIME) X(CURTIMESTAMP) X(CURGUID) X(SUBEXISTS) \
  X(NOTSUBEXISTS) X(NULLIF) X(CASE) X(CASEOPTION) X(CASERESULT) X(LIST)
// clang-format on

#define CAIRN_EXP_OPERATOR_ENUM(name) eo##name,
enum TExpOperator : uint8_t { CAIRN_EXP_OPERATORS(CAIRN_EXP_OPERATOR_ENUM) };
#undef CAIRN_EXP_OPERATOR_ENUM
static_assert(eoLIST == 109);

// The operator's name without its prefix: "EQ", "SUBSTRING".
std::string_view ExpOperatorName(TExpOperator op);

// The comparison that holds with its operands swapped: < and >, <= and >=
// exchange; every other operator is its own mirror.
TExpOperator MirroredOperator(TExpOperator op);

enum TOptimizeLevel : uint8_t { olNone, olPartial, olFull };

// The plain data of a node, copied as a whole by TExpToken::Copy.
struct TExpTokenFields {
  std::string FTokenLiteral;  // the source text of the node, for messages and plans
  TExpTokenType FTokenType = etNULL;
  TExpOperator FTokenOperator = eoNOTDEFINED;
  TOptimizeLevel FOptimizeLevel = olNone;
  int32_t FOptimizeCount = 0;
  int64_t FOptimizeCost = 0;
  int32_t FLevel = 0;
  std::string FFieldName;  // trimmed; "*" for all columns
  uint16_t FFieldNumber = 0;
  std::string FSourceAlias;  // the table or correlation name before a "."
  void* FDataSource = nullptr;
  TExpObjectContext* FSourceObject = nullptr;  // for a sub-query node, the sub-query
  std::vector<uint8_t> FValue;                 // record format, without the null indicator
  bool FIsNull = false;
  bool FIsParameter = false;  // a "?" node: its value is set per execution
  bool FInvalidValue = false;
  int32_t FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  int32_t FDataSize = 0;  // a constant may be larger than any field
  uint8_t FDataDecimals = 0;
  int32_t FLine = 0;  // of the node's first token
  int32_t FColumn = 0;
  const TFunctionDefinition* FFunctionDefinition = nullptr;
};

class TExpToken : public TExpTokenFields {
 public:
  TExpToken() = default;
  TExpToken(TExpTokenType type, TExpOperator op) {
    FTokenType = type;
    FTokenOperator = op;
  }
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  TExpToken* FUpperExpToken = nullptr;
  std::unique_ptr<TExpToken> FLeftExpToken;
  std::unique_ptr<TExpToken> FRightExpToken;
  std::unique_ptr<TExpToken> FParamExpToken;
  std::vector<std::unique_ptr<TExpToken>> FArgumentExpTokens;

  TExpToken* SetLeft(std::unique_ptr<TExpToken> token);
  TExpToken* SetRight(std::unique_ptr<TExpToken> token);
  TExpToken* SetParam(std::unique_ptr<TExpToken> token);
  TExpToken* AddArgument(std::unique_ptr<TExpToken> token);

  // Levels of the tree below and including this node.
  int32_t Depth() const { return FDepth; }

  // A deep copy; the references are shared, the parent of the copy is null.
  std::unique_ptr<TExpToken> Copy() const;
  // Sets FDataSize and grows the value buffer to hold it.
  void SetDataSize(int32_t size);
  // Takes a stored field's type, sub-type, decimals and size.
  void TakeFieldType(const TFieldDefinition& field);
  // Binds a column node to a field of the source (a cursor or a query of
  // the caller's): its number and type, the alias resolved.
  void BindToField(const TFieldDefinition& field, void* source);
  // Structural equality: kinds, operators, names (ignoring case), types,
  // values and references of the two trees; literals and positions do not
  // count.
  bool Compare(const TExpToken& other) const;

  // Value accessors for constants (little-endian record format).
  void SetStringValue(std::string_view text);  // type 1, size length + 1
  void SetIntegerValue(int32_t value);         // type 6
  void SetLargeIntValue(int64_t value);        // type 18
  void SetFloatValue(double value);            // type 7
  void SetBooleanValue(bool value);            // type 4, 2 bytes
  void SetNullValue();                         // type 0
  std::string StringValue() const;             // up to the terminating zero
  int64_t IntegerValue() const;                // types 4, 5, 6, 12 and 18
  double FloatValue() const;

 private:
  void Attached(TExpToken& child);

  int32_t FDepth = 1;
};

}  // namespace cairn
