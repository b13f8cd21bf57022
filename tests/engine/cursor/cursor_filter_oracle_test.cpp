// The oracle of filter optimisation: thousands of random filters over a
// random table with deletions, once with indexes of every kind (descending,
// two fields, both letter cases) and once without any index. Without an
// index every record is evaluated, so both must give the same rows.
#include <random>
#include <string>
#include <vector>

#include "tests/engine/cursor/filter_fixture.h"

namespace cairn::test {
namespace {

// Field positions.
enum : uint16_t { fID = 1, fI, fS, fW, fL, fB, fR, fD, fT, fTS, fC, fName, fCode };

const std::vector<TFieldSpec> kFields = {
    {"ID", dtInteger},    {"I", dtInteger},    {"S", dtSmallInt},     {"W", dtWord},
    {"L", dtLargeInt},    {"B", dtBoolean},    {"R", dtFloat},        {"D", dtDate},
    {"T", dtTime},        {"TS", dtTimestamp}, {"C", dtBCD, 0, 0, 2}, {"Name", dtString, 12},
    {"Code", dtString, 6}};

const std::vector<TIndexSpec> kIndexes = {{"ixI", {fI}},
                                          {"ixSd", {fS}, false, {true}},
                                          {"ixWName", {fW, fName}},
                                          {"ixL", {fL}},
                                          {"ixB", {fB}},
                                          {"ixR", {fR}},
                                          {"ixRd", {fR}, false, {true}},
                                          {"ixD", {fD}, false, {true}},
                                          {"ixT", {fT}},
                                          {"ixTS", {fTS}},
                                          {"ixC", {fC}},
                                          {"ixNameCI", {fName}, true},
                                          {"ixNameCSd", {fName}, false, {true}},
                                          {"ixCode", {fCode}},
                                          {"ixCodeCI", {fCode, fI}, true, {false, true}}};

const std::vector<std::string> kNames = {
    "Jörg", "jörg",    "JÖRG", "élève", "ÉLÈVE", "abc",   "ABC", "Abc",          "abcd",
    "ab",   "O'Brien", "zoë",  "a_b",   "a%b",   "Zebra", "123", "abcdefghijkl", "abcdefghijk"};
const std::vector<std::string> kCodes = {"x", "X", "xy", "XY", "y", "aa", "AB", "ab1"};

class Oracle {
 public:
  explicit Oracle(uint32_t seed) : FRandom(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <class T>
  const T& OneOf(const std::vector<T>& values) {
    return values[static_cast<size_t>(Pick(static_cast<int>(values.size())))];
  }

  // ---- Rows ----

  TValue Maybe(std::string value) {
    if (Chance(10)) return std::nullopt;
    return value;
  }

  std::vector<TValues> Rows(int count) {
    std::vector<TValues> rows;
    for (int id = 1; id <= count; ++id) {
      TValues row(kFields.size());
      row[0] = std::to_string(id);
      row[fI - 1] = Maybe(Chance(5) ? OneOf<std::string>({"2147483647", "-2147483648"})
                                    : std::to_string(Pick(11) - 5));
      row[fS - 1] =
          Maybe(Chance(5) ? OneOf<std::string>({"32767", "-32768"}) : std::to_string(Pick(7) - 3));
      row[fW - 1] = Maybe(Chance(5) ? "65535" : std::to_string(Pick(5)));
      row[fL - 1] =
          Maybe(Chance(5) ? OneOf<std::string>(
                                {"9223372036854775807", "-9223372036854775808", "9007199254740993"})
                          : std::to_string(Pick(9) - 4));
      row[fB - 1] = Maybe(Chance(50) ? "True" : "False");
      row[fR - 1] = Maybe(Chance(5)    ? OneOf<std::string>({"NaN", "1e300", "-1e300", "-0"})
                          : Chance(10) ? "9007199254740992"
                                       : std::to_string((Pick(13) - 6) / 2.0));
      row[fD - 1] = Maybe("2024-01-0" + std::to_string(1 + Pick(5)));
      row[fT - 1] = Maybe("10:0" + std::to_string(Pick(4)) + (Chance(30) ? ":30" : ""));
      row[fTS - 1] =
          Maybe("2024-01-0" + std::to_string(1 + Pick(3)) + (Chance(50) ? " 12:00" : ""));
      row[fC - 1] = Maybe(std::to_string(Pick(9) - 4) + (Chance(50) ? ".5" : ".25"));
      row[fName - 1] = Maybe(OneOf(kNames));
      row[fCode - 1] = Maybe(OneOf(kCodes));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // ---- Filters ----

  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
  }

  std::string Text(uint16_t field) {
    std::string value = field == fName ? OneOf(kNames) : OneOf(kCodes);
    switch (Pick(8)) {
      case 0:
        value = value.substr(0, static_cast<size_t>(Pick(static_cast<int>(value.size()) + 1)));
        break;
      case 1:
        value += "XYZ0123456789";  // longer than the field
        break;
      case 2:
        value += " ";
        break;
      default:
        break;
    }
    return Quoted(value);
  }

  // A constant to compare a field with: mostly values it holds, also values
  // it cannot hold, and NULL.
  std::string Constant(uint16_t field) {
    if (Chance(7)) return "NULL";
    switch (field) {
      case fI:
      case fS:
      case fW:
      case fL:
      case fC:
        return OneOf<std::string>({std::to_string(Pick(11) - 5), std::to_string(Pick(11) - 5),
                                   std::to_string(Pick(9) - 4) + ".5", "70000", "-70000",
                                   "3000000000", "-3000000000", "2147483647", "-2147483648",
                                   "65535", "65536", "32768", "-32769", "9223372036854775807",
                                   "1e19", "-1e19", "0.25", "-0.75"});
      case fB:
        return OneOf<std::string>({"0", "1", "2", "-1", "1.5"});
      case fR:
        return OneOf<std::string>({std::to_string((Pick(13) - 6) / 2.0), std::to_string(Pick(5)),
                                   "9007199254740993", "9007199254740992", "1e300", "-1e300", "0",
                                   "-0.0"});
      case fD:
        return Quoted("2024-01-0" + std::to_string(1 + Pick(6)) +
                      (Chance(25)   ? " 12:00"
                       : Chance(10) ? " 00:00"
                                    : ""));
      case fT:
        return Quoted("10:0" + std::to_string(Pick(5)) + (Chance(30) ? ":30" : ""));
      case fTS:
        return Quoted("2024-01-0" + std::to_string(1 + Pick(4)) + (Chance(50) ? " 12:00" : ""));
      default:
        return Text(field);
    }
  }

  std::string Column(uint16_t field) { return kFields[field - 1u].Name; }

  std::string Comparison() {
    const uint16_t field = static_cast<uint16_t>(fI + Pick(fCode - fI + 1));
    static const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = field == fB ? OneOf<std::string>({"=", "<>"}) : OneOf(ops);
    std::string column = Column(field);
    if ((field == fName || field == fCode) && Chance(25))
      column = (Chance(50) ? "UPPER(" : "LOWER(") + column + ")";
    const std::string constant = Constant(field);
    switch (Pick(10)) {
      case 0:
        return constant + " " + op + " " + column;
      case 1:
        return column + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      case 2:
        return column + (Chance(25) ? " NOT" : "") + " IN (" + constant + ", " + Constant(field) +
               (Chance(50) ? ", " + Constant(field) : "") + ")";
      case 3:
        if (field == fB) break;
        return column + (Chance(25) ? " NOT" : "") + " BETWEEN " + constant + " AND " +
               Constant(field);
      case 4:
        if (field == fName || field == fCode) return Like(column, field);
        break;
      default:
        break;
    }
    return column + " " + op + " " + constant;
  }

  std::string Like(const std::string& column, uint16_t field) {
    const std::string text = field == fName ? OneOf(kNames) : OneOf(kCodes);
    const size_t cut = static_cast<size_t>(Pick(static_cast<int>(text.size()) + 1));
    std::string pattern;
    switch (Pick(5)) {
      case 0:
        pattern = text.substr(0, cut) + "%";
        break;
      case 1:
        pattern = "%" + text.substr(cut) + "%";
        break;
      case 2:
        pattern = text.substr(0, cut) + "_%";
        break;
      case 3:
        pattern = text.substr(0, cut) + "%" + text.substr(cut);
        break;
      default:
        pattern = text;
    }
    const bool escape = Chance(20);
    if (escape) {
      std::string escaped;
      for (char c : pattern) {
        if (c == '!') escaped += '!';
        escaped += c;
      }
      // The first character taken literally.
      return column + " LIKE " + Quoted("!" + escaped) + " ESCAPE '!'";
    }
    return column + (Chance(20) ? " NOT" : "") + " LIKE " + Quoted(pattern);
  }

  std::string Condition(int depth) {
    if (depth <= 0 || Chance(35)) return Comparison();
    switch (Pick(4)) {
      case 0:
        return "NOT (" + Condition(depth - 1) + ")";
      case 1:
        return "(" + Condition(depth - 1) + ") OR (" + Condition(depth - 1) + ")";
      default:
        return "(" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ")";
    }
  }

 private:
  std::mt19937 FRandom;
};

// Three runs of 1,000 filters, each with a table of its own, so that they
// run side by side.
class CursorFilterOracle : public TFilterTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CursorFilterOracle, EveryIndexOrNoneGivesTheSameRows) {
  const uint32_t kSeed = GetParam();
  Oracle oracle(kSeed);
  const std::vector<TValues> rows = oracle.Rows(200);
  std::vector<std::string> deleted;
  for (int id = 7; id <= 200; id += 9) deleted.push_back(std::to_string(id));
  MakeTable("indexed", Table(kFields, kIndexes), rows, deleted);
  MakeTable("plain", Table(kFields, {}), rows, deleted);
  TDataCursor& indexed = OpenCursor("indexed");
  TDataCursor& plain = OpenCursor("plain");
  int refused = 0;
  int optimized = 0;
  int full = 0;
  constexpr int kFilters = 1000;
  for (int i = 0; i < kFilters; ++i) {
    // Each order of the indexed table now and then.
    if (i % 100 == 0) indexed.SetIndexPos(i / 100 % 17 == 16 ? kPhysicalOrder : i / 100 % 17);
    const std::string text = oracle.Condition(3);
    const bool caseInsensitive = oracle.Chance(30);
    const uint16_t refusedIndexed = ErrorCodeOf([&] { Add(indexed, text, caseInsensitive); });
    const uint16_t refusedPlain = ErrorCodeOf([&] { Add(plain, text, caseInsensitive); });
    ASSERT_EQ(refusedIndexed, refusedPlain) << text;
    indexed.DropFilter(kAllFilters);
    plain.DropFilter(kAllFilters);
    if (refusedIndexed != 0) {
      ++refused;
      continue;
    }
    TOptimizeLevel level = olNone;
    const TIds expected = Filtered(plain, text, nullptr, caseInsensitive);
    ASSERT_EQ(Filtered(indexed, text, &level, caseInsensitive), expected)
        << text << (caseInsensitive ? " (case-insensitive)" : "") << ", seed " << kSeed
        << ", filter " << i;
    optimized += level != olNone ? 1 : 0;
    full += level == olFull ? 1 : 0;
  }
  // The filters mostly pass verification, and the indexes answer many of
  // them.
  EXPECT_LT(refused, kFilters / 4);
  EXPECT_GT(optimized, kFilters / 4);
  EXPECT_GT(full, kFilters / 10);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CursorFilterOracle, ::testing::Values(20240517u, 7u, 1234567u));

}  // namespace
}  // namespace cairn::test
