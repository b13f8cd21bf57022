#include "engine/cursor/field_limits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"

namespace cairn::test {
namespace {

// One field with its constraints, and the value bytes of a record (none:
// blank).
struct TCase {
  const char* What;
  TFieldSpec Field;
  const char* Minimum;
  const char* Maximum;
  bool Required;
  std::vector<uint8_t> Value;
  uint16_t Expected;
};

std::vector<uint8_t> Int(int32_t v) {
  std::vector<uint8_t> b(4);
  StoreLE<int32_t>(b.data(), v);
  return b;
}
std::vector<uint8_t> Text(const std::string& s, size_t size = 10) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), s.data(), s.size());
  return b;
}
std::vector<uint8_t> Bool(bool v) {
  std::vector<uint8_t> b(2);
  StoreLE<uint16_t>(b.data(), v ? 1 : 0);
  return b;
}
std::vector<uint8_t> Float(double v) {
  std::vector<uint8_t> b(8);
  StoreLE<double>(b.data(), v);
  return b;
}
std::vector<uint8_t> Date(int y, int m, int d) {
  return Int(EncodeDate(y, m, d));
}
std::vector<uint8_t> Time(int h, int m, int s) {
  return Int(EncodeTime(h, m, s, 0));
}
std::vector<uint8_t> Bcd(int64_t tenThousandths) {
  std::vector<uint8_t> b(kBcdSize);
  CurrencyToBcd(tenThousandths, 4, b.data());
  return b;
}

TEST(FieldLimits, EachTypeComparesAsItsValues) {
  const TFieldSpec integer{"F", dtInteger};
  const TFieldSpec string{"F", dtString, 10};
  const TFieldSpec boolean{"F", dtBoolean};
  const std::vector<TCase> cases = {
      {"integer at the minimum", integer, "10", "", false, Int(10), 0},
      {"integer below", integer, "10", "", false, Int(9), CAIRN_MINVALERR},
      {"integer above", integer, "", "20", false, Int(21), CAIRN_MAXVALERR},
      {"negative integer", integer, "-5", "", false, Int(-6), CAIRN_MINVALERR},
      {"blank integer is not compared", integer, "10", "20", false, {}, 0},
      {"required and blank", integer, "", "", true, {}, CAIRN_REQDERR},
      {"required with a value", integer, "", "", true, Int(0), 0},
      {"string below", string, "b", "", false, Text("a"), CAIRN_MINVALERR},
      {"string at", string, "b", "", false, Text("b"), 0},
      {"string case is significant", string, "b", "", false, Text("B"), CAIRN_MINVALERR},
      {"blank string is the empty one", string, "b", "", false, {}, CAIRN_MINVALERR},
      {"string above", string, "", "m", false, Text("n"), CAIRN_MAXVALERR},
      {"longer string above", string, "", "m", false, Text("ma"), CAIRN_MAXVALERR},
      {"date below", {"F", dtDate}, "2020-01-01", "", false, Date(2019, 12, 31), CAIRN_MINVALERR},
      {"date within", {"F", dtDate}, "2020-01-01", "", false, Date(2020, 1, 2), 0},
      {"time above", {"F", dtTime}, "", "12:00", false, Time(12, 0, 1), CAIRN_MAXVALERR},
      {"float above", {"F", dtFloat}, "", "2.5", false, Float(2.6), CAIRN_MAXVALERR},
      {"float within", {"F", dtFloat}, "-1.5", "2.5", false, Float(-1.25), 0},
      {"decimal below at four places",
       {"F", dtBCD, 0, stNone, 4},
       "1.5",
       "",
       false,
       Bcd(14999),
       CAIRN_MINVALERR},
      {"decimal at", {"F", dtBCD, 0, stNone, 4}, "1.5", "", false, Bcd(15000), 0},
      // Booleans the other way round.
      {"minimum False refuses True", boolean, "False", "", false, Bool(true), CAIRN_MINVALERR},
      {"minimum False takes False", boolean, "False", "", false, Bool(false), 0},
      {"maximum True refuses False", boolean, "", "True", false, Bool(false), CAIRN_MAXVALERR},
      {"maximum True takes True", boolean, "", "True", false, Bool(true), 0},
      {"a limit of no value limits nothing", integer, "ten", "", false, Int(1), 0},
  };
  TDataEngine engine;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFieldDefinitions fields = LayOutFields({c.Field});
    fields[0].Minimum = c.Minimum;
    fields[0].Maximum = c.Maximum;
    fields[0].Required = c.Required;
    const TFieldLimits limits(fields, 0, engine.GetLocaleCharMap(0));
    ASSERT_FALSE(limits.Empty());
    std::vector<uint8_t> record(kFirstFieldOffset + 1u + fields[0].DataSize, 0);
    if (!c.Value.empty()) PutFieldValue(fields[0], record.data(), c.Value.data());
    EXPECT_EQ(ErrorCodeOf([&] { limits.Check(record.data(), "t", "db"); }), c.Expected);
  }
}

TEST(FieldLimits, TheFirstFieldInPositionOrderIsNamed) {
  TFieldDefinitions fields = LayOutFields({{"A", dtInteger}, {"B", dtInteger}, {"C", dtInteger}});
  fields[0].Minimum = "0";
  fields[1].Required = true;
  fields[2].Maximum = "5";
  TDataEngine engine;
  const TFieldLimits limits(fields, 0, engine.GetLocaleCharMap(0));
  std::vector<uint8_t> record(kFirstFieldOffset + 15, 0);
  PutFieldValue(fields[2], record.data(), Int(9).data());
  const ECairnEngineError e = ErrorRaisedBy([&] { limits.Check(record.data(), "t", "db"); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_REQDERR);
  EXPECT_NE(
      std::string(e.what()).find("A value must be provided for the field 'B' in the table 't'"),
      std::string::npos)
      << e.what();
  EXPECT_TRUE(
      TFieldLimits(LayOutFields({{"A", dtInteger}}), 0, engine.GetLocaleCharMap(0)).Empty());
}

}  // namespace
}  // namespace cairn::test
