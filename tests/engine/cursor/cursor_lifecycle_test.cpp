#include <cstdio>
#include <cstring>

#include "tests/engine/cursor/cursor_fixture.h"

namespace cairn::test {
namespace {

class CursorLifecycle : public TCursorTest {};

TEST_F(CursorLifecycle, OpenGivesTheFieldsAndStartsOnThePrimaryIndex) {
  MakeRows("rows", {{1, 10, "a"}, {2, 20, "b"}});
  TDataCursor& c = TDataCursor::Create(Dir());
  c.SetTableName("rows.DAT");
  EXPECT_EQ(c.TableName(), "rows");
  c.OpenCursor();
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(c.FieldCount(), 5);
  EXPECT_EQ(c.RecordSize(), c.DataTable().RecordLength());
  EXPECT_TRUE(c.FieldExists("nAmE"));
  EXPECT_FALSE(c.FieldExists("Other"));
  const TFieldDefinition& name = c.GetFieldDefinitionByName("NAME");
  EXPECT_EQ(name.FieldOrigin, "rows.Name");
  EXPECT_EQ(name.OriginFieldNum, 3);
  EXPECT_EQ(c.GetPhysicalFieldDefinitionForFieldName("name")->FieldNum, 3);
  EXPECT_EQ(ErrorCodeOf([&] { c.GetFieldDefinitionByName("Other"); }), CAIRN_OUTOFRANGE);
  EXPECT_EQ(ErrorCodeOf([&] { c.GetFieldDefinitionByPos(6); }), CAIRN_OUTOFRANGE);
  EXPECT_EQ(ErrorCodeOf([&] { c.SetTableName("other"); }), CAIRN_TABLEOPEN);
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(c.RecordCount(), 2);
  EXPECT_EQ(c.TotalRecordCount(), 2);
  EXPECT_GT(c.TableSize(), 0);
  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(N(c, r), 1);
  uint8_t value[4];
  ASSERT_TRUE(c.GetField(2, r.data(), value));
  EXPECT_EQ(LoadLE<int32_t>(value), 10);

  // A second cursor shares the open table; closing one leaves it open.
  TDataCursor& other = OpenCursor("rows");
  EXPECT_EQ(&other.DataTable(), &c.DataTable());
  EXPECT_EQ(c.DataTable().UseCount(), 2);
  other.Free();
  EXPECT_EQ(c.DataTable().UseCount(), 1);
  c.CloseCursor();
  EXPECT_FALSE(c.IsOpen());
  EXPECT_FALSE(IsOpenFile("rows.dat"));
}

TEST_F(CursorLifecycle, AClosedCursorReadsThePropertiesFromTheDataFile) {
  TTableDescription d = Rows();
  d.UserMajorVersion = 3;
  d.UserMinorVersion = 7;
  d.LastAutoIncID = 41;
  d.Encrypted = true;
  d.Password = "secret";
  MakeRows("rows", {{1, 10, "a"}}, d);
  FSession.DeleteAllPasswords();
  TDataCursor& c = TDataCursor::Create(Dir());
  c.SetTableName("rows");
  // The logical field list exists only while open.
  EXPECT_EQ(c.FieldCount(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { c.GetFieldDefinitionByPos(1); }), CAIRN_OUTOFRANGE);
  // An encrypted table asks for its password.
  EXPECT_EQ(ErrorCodeOf([&] { c.LocaleID(); }), CAIRN_NOTSUFFTABLERIGHTS);
  static int asked;
  asked = 0;
  FSession.SetPasswordCallback(&FSession, [](void* data) {
    ++asked;
    static_cast<TDataSession*>(data)->AddPassword("secret");
    return true;
  });
  EXPECT_EQ(c.UserMajorVersion(), 3);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(c.UserMinorVersion(), 7);
  EXPECT_EQ(c.LastAutoIncID(), 41);
  EXPECT_EQ(c.IndexPageSize(), 4096);
  EXPECT_EQ(c.BlobBlockBufferSize(), 512 - 18);
  EXPECT_EQ(c.VersionNum(), "4.00");
  std::string password;
  const TDataHeader header = c.GetDataHeader(password);
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(header.RecordCount, 1);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(IsOpenFile("rows.dat"));
  EXPECT_EQ(c.TableSize(), 0);
}

TEST_F(CursorLifecycle, AFailedOpenLeavesTheCursorClosed) {
  TDataCursor& c = TDataCursor::Create(Dir());
  c.SetTableName("missing");
  EXPECT_NE(ErrorCodeOf([&] { c.OpenCursor(); }), 0);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.FieldCount(), 0);
  EXPECT_FALSE(Dir().HasOpenTables());
}

TEST_F(CursorLifecycle, AMissingIndexFileIsRebuiltAtOpen) {
  MakeRows("rows", {{3, 30}, {1, 10}, {2, 20}});
  ASSERT_EQ(std::remove(FDir.File("rows.idx").c_str()), 0);
  TDataCursor& c = OpenCursor("rows", true);
  EXPECT_FALSE(c.DataTable().MissingIndex());
  // The definitions lived in the lost file: the primary index is built.
  EXPECT_EQ(c.IndexCount(), 0);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_TRUE(c.SetToRecordNumber(2));
}

TEST_F(CursorLifecycle, ARepairingCursorHasNoOrder) {
  MakeRows("rows", {{1, 10}});
  TDataCursor& c = TDataCursor::Create(Dir());
  c.SetTableName("rows");
  c.FRepairing = true;
  c.OpenCursor();
  EXPECT_EQ(c.IndexPos(), kNoIndexChosen);
  TBytes r = Buffer(c);
  EXPECT_EQ(c.GetNextRecord(r.data()), CAIRN_EOF);
  EXPECT_EQ(ErrorCodeOf([&] { c.Find(false, r.data(), 0, false, 0, nullptr); }),
            CAIRN_INVALIDINDEXNAME);
  c.SetIndexPos(0);
  EXPECT_EQ(ForwardN(c), (std::vector<int32_t>{1}));
}

TEST_F(CursorLifecycle, GuardsRaiseWithTheTableName) {
  MakeRows("rows", {});
  TDataCursor& c = OpenCursor("rows");
  EXPECT_EQ(ErrorCodeOf([&] { c.CheckNotOpen(); }), CAIRN_TABLEOPEN);
  EXPECT_EQ(ErrorCodeOf([&] { c.CheckExclusive(); }), CAIRN_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { c.CheckNotReadOnly(); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { c.CheckError(0); }), 0);
  const ECairnEngineError e = ErrorRaisedBy([&] { c.CheckError(CAIRN_KEYVIOL, "extra"); });
  EXPECT_EQ(e.ErrorCode(), CAIRN_KEYVIOL);
  EXPECT_EQ(e.Items().TableName, "rows");
  EXPECT_EQ(e.Items().Message, "extra");
  c.CloseCursor();
  c.FExclusive = true;
  c.OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { c.CheckExclusive(); }), 0);
}

// Doubles N into a computed field and counts its calls.
class TDoubler final : public TFieldCalculator {
 public:
  int Calls = 0;
  bool Calculate(TDataCursor& cursor, const TFieldDefinition& field, const uint8_t* record,
                 uint8_t* value) override {
    ++Calls;
    std::vector<uint8_t> n;
    if (!cursor.ReadFieldValue(cursor.GetFieldDefinitionByName("N"), record, n)) return false;
    std::memset(value, 0, field.DataSize);
    StoreLE<int32_t>(value, 2 * LoadLE<int32_t>(n.data()));
    return true;
  }
};

TEST_F(CursorLifecycle, FieldMappingPlacesComputedFieldsAfterTheRecord) {
  MakeRows("rows", {{1, 10, "a"}, {2, 20, "b"}});
  TDataCursor& c = OpenCursor("rows");
  TFieldDefinitions fields = c.FieldDefinitions();
  TFieldDefinition twice;
  twice.FieldNum = 6;
  twice.FieldName = "Twice";
  twice.DataType = dtInteger;
  twice.ExpressionField = true;
  TFieldDefinition label = twice;
  label.FieldNum = 7;
  label.FieldName = "Label";
  label.DataType = dtString;
  label.Length = 8;  // DataSize 9
  fields.push_back(twice);
  fields.push_back(label);
  // Computed fields need what computes them.
  EXPECT_EQ(ErrorCodeOf([&] { c.SetFieldMapping(fields, nullptr); }), CAIRN_OUTOFRANGE);
  TDoubler doubler;
  c.SetFieldMapping(fields, &doubler);
  EXPECT_TRUE(c.HasExpressionFields());
  const uint32_t length = c.DataTable().RecordLength();
  EXPECT_EQ(c.RecordSize(), length + 5 + 10);
  EXPECT_EQ(c.GetFieldDefinitionByName("Twice").Offset, length);
  EXPECT_EQ(c.GetFieldDefinitionByName("Label").Offset, length + 5);

  TBytes r = Buffer(c);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  uint8_t value[4];
  ASSERT_TRUE(c.GetField(6, r.data(), value));
  EXPECT_EQ(LoadLE<int32_t>(value), 2);
  // Writing a stored field computes again; a computed field is written only
  // when asked.
  uint8_t five[4];
  StoreLE<int32_t>(five, 5);
  c.PutField(1, r.data(), five);
  c.GetField(6, r.data(), value);
  EXPECT_EQ(LoadLE<int32_t>(value), 10);
  const int calls = doubler.Calls;
  uint8_t seven[4];
  StoreLE<int32_t>(seven, 7);
  c.PutField(6, r.data(), seven);
  c.GetField(6, r.data(), value);
  EXPECT_EQ(LoadLE<int32_t>(value), 10);
  c.PutField(6, r.data(), seven, true);
  c.GetField(6, r.data(), value);
  EXPECT_EQ(LoadLE<int32_t>(value), 7);
  EXPECT_EQ(doubler.Calls, calls);
}

}  // namespace
}  // namespace cairn::test
