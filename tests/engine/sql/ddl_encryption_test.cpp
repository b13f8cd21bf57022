// The master password road: ALTER TABLE ... ENCRYPTED WITH, and the
// password kept out of plans and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/storage/record_layout.h"
#include "tests/engine/sql/statement_fixture.h"

namespace cairn::test {
namespace {

class DdlEncryption : public TStatementTest {
 protected:
  // Record identifier -> name of every record.
  std::map<int32_t, std::string> Names(TDataDirectory& dir, const std::string& table) {
    TDataCursor& c = TDataCursor::Create(dir);
    c.SetTableName(table);
    c.OpenCursor();
    const uint16_t field = c.GetFieldDefinitionByName("name").FieldNum;
    std::map<int32_t, std::string> names;
    std::vector<uint8_t> record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
      std::string value(c.GetFieldDefinitionByName("name").DataSize, '\0');
      c.GetField(field, record.data(), reinterpret_cast<uint8_t*>(value.data()));
      names[GetRecordID(record.data())] = value.c_str();
    }
    c.Free();
    return names;
  }
  struct TCounters {
    int32_t LastRecordID;
    int32_t LastAutoIncID;
    bool operator==(const TCounters&) const = default;
  };
  TCounters Counters(const std::string& table) {
    TDataTable& t = Open(Db(), table);
    const TCounters counters{t.LastRecordID(), t.LastAutoIncID()};
    Close(Db(), t);
    return counters;
  }
};

TEST_F(DdlEncryption, ANewMasterPasswordIsTheOnlyOneThatOpensTheTable) {
  FSession.AddPassword("old");
  Run("CREATE TABLE itzarn (n AUTOINC, name VARCHAR(20), notes MEMO ENCRYPTED WITH 'old')");
  TDataTable& t = Open(Db(), "itzarn");
  for (const char* name : {"mail", "bank", "shop"}) {
    TBytes r = NewRecord(t);
    PutText(t, r, "name", name);
    TBlobBuffer notes = BlobValue(t, "notes", std::string("notes of ") + name);
    Insert(t, r, {&notes});
  }
  Close(Db(), t);
  const std::map<int32_t, std::string> before = Names(Db(), "itzarn");
  const TCounters counters = Counters("itzarn");
  ASSERT_EQ(before.size(), 3u);

  std::string plan;
  Run("ALTER TABLE itzarn ENCRYPTED WITH 'it''s'", &plan);
  EXPECT_NE(plan.find("ALTER TABLE itzarn ENCRYPTED WITH '***'"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("it's"), std::string::npos);
  EXPECT_EQ(plan.find("it''s"), std::string::npos);
  EXPECT_FALSE(FSession.CheckForPassword("it's")) << "held for the rebuild only";

  // Only the new password opens it; the records and counters are the same.
  FSession.SetPasswordCallback(nullptr, [](void*) { return false; });
  EXPECT_EQ(ErrorCodeOf([&] { Open(Db(), "itzarn"); }), CAIRN_NOTSUFFTABLERIGHTS);
  FSession.DeleteAllPasswords();
  FSession.AddPassword("it's");
  EXPECT_EQ(Names(Db(), "itzarn"), before);
  EXPECT_EQ(Counters("itzarn"), counters);
  EXPECT_TRUE(Sound("itzarn"));

  // The backups are the old table, opened by the old password only.
  TTempDir copy;
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"itzarn.dbk", "itzarn.dat"},
                                                        {"itzarn.ibk", "itzarn.idx"},
                                                        {"itzarn.bbk", "itzarn.blb"}})
    std::filesystem::copy_file(FDir.File(from), copy.File(to));
  TDataDirectory& backup = FSession.OpenDataDirectory("backup", copy.Path(), false, false);
  EXPECT_EQ(ErrorCodeOf([&] { Open(backup, "itzarn"); }), CAIRN_NOTSUFFTABLERIGHTS);
  FSession.AddPassword("old");
  EXPECT_EQ(Names(backup, "itzarn"), before);
  FSession.CloseDataDirectory(&backup);
}

// Another user of the table (here a session of its own) keeps the change
// from starting: the statement needs the table to itself, says so, and the
// table keeps its password and files.
TEST_F(DdlEncryption, ATableOpenElsewhereKeepsItsPassword) {
  FSession.AddPassword("old");
  Run("CREATE TABLE itzarn (n AUTOINC, name VARCHAR(20) ENCRYPTED WITH 'old')");
  Run("INSERT INTO itzarn (name) VALUES ('mail')");
  TDataSession other{FEngine, "other"};
  other.AddPassword("old");
  TDataDirectory& elsewhere = other.OpenDataDirectory("db", FDir.Path(), false, false);
  TDataTable& held = Open(elsewhere, "itzarn");
  const std::string data = ReadFileBytes(FDir.File("itzarn.dat"));
  const ECairnEngineError e = Failure("ALTER TABLE itzarn ENCRYPTED WITH 'new'");
  EXPECT_EQ(e.ErrorCode(), CAIRN_NEEDEXCLACCESS) << e.what();
  EXPECT_EQ(e.Items().TableName, "itzarn");
  Close(elsewhere, held);
  other.CloseDataDirectory(&elsewhere);
  EXPECT_EQ(ReadFileBytes(FDir.File("itzarn.dat")), data);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("itzarn.dbk")));
  EXPECT_EQ(Names(Db(), "itzarn"), (std::map<int32_t, std::string>{{1, "mail"}}));
}

TEST_F(DdlEncryption, MessagesNeverShowThePassword) {
  Run("CREATE TABLE t (a INTEGER)");
  for (const char* sql : {"ALTER TABLE t ENCRYPTED WITH 'se''cret' 'se''cret'",
                          "CREATE TABLE u (a INTEGER ENCRYPTED WITH 'se''cret' x)",
                          "ALTER TABLE t ENCRYPTED WITH 'se''cret"}) {
    SCOPED_TRACE(sql);
    const ECairnEngineError e = Failure(sql);
    EXPECT_EQ(e.ErrorCode(), CAIRN_SQLPARSE);
    EXPECT_EQ(std::string(e.what()).find("cret"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace cairn::test
