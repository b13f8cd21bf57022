// cairn verify, repair, optimize, export and import, run as the user runs
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/cursor/maintenance_fixture.h"
#include "tests/tools/tool_runner.h"

namespace cairn::test {
namespace {

constexpr char kPassword[] = "open s3same";

class CairnMaintenanceCommands : public TMaintenanceTest {
 protected:
  TToolResult Cairn(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin() + 1, FDir.Path());
    return RunTool(arguments, input);
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
};

TEST_F(CairnMaintenanceCommands, VerifyRepairAndOptimizeReportWhatTheyFindAndDo) {
  MakeBook("book", 6, {3});
  const TToolResult clean = Cairn({"verify", "book"});
  EXPECT_EQ(clean.Status, 0) << clean.Err;
  ASSERT_EQ(Lines(clean.Out).size(), 2u) << clean.Out;
  EXPECT_EQ(clean.Out.rfind("Verification of table book started at ", 0), 0u) << clean.Out;
  EXPECT_EQ(clean.Err, "") << "no progress line without a terminal";

  RemoveLastEntryOfRoot("book", 1);
  const TToolResult damaged = Cairn({"verify", "book"});
  EXPECT_EQ(damaged.Status, 1);
  EXPECT_NE(damaged.Out.find("Indexes do not match record data and are invalid\n"),
            std::string::npos)
      << damaged.Out;

  const TToolResult repair = Cairn({"repair", "book"});
  EXPECT_EQ(repair.Status, 0) << repair.Err;
  EXPECT_NE(repair.Out.find("Table files of book backed up to book.dbk, book.ibk, book.bbk\n"),
            std::string::npos)
      << repair.Out;
  EXPECT_NE(repair.Out.find("Invalid indexes fixed\n"), std::string::npos) << repair.Out;
  EXPECT_EQ(Cairn({"verify", "book"}).Status, 0);

  const TToolResult optimize = Cairn({"optimize", "book", "--index", "ixName", "--no-backup"});
  EXPECT_EQ(optimize.Status, 0) << optimize.Err;
  EXPECT_EQ(optimize.Out, "5 record(s) copied into the optimized table 'book'\n");
  EXPECT_EQ(Records("book").size(), 5u);

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"verify"},
                                              {"repair", "book", "extra"},
                                              {"optimize", "book", "--index"},
                                              {"export", "book"}}) {
    EXPECT_EQ(Cairn(bad).Status, 2) << bad[0];
  }
  const TToolResult missing = Cairn({"verify", "nothing"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("11010"), std::string::npos) << missing.Err;
}

TEST_F(CairnMaintenanceCommands, ExportThenImportGivesBackTheRowsOfAnEncryptedTable) {
  TTableDescription d = Book();
  d.Encrypted = true;
  d.Password = kPassword;
  MakeBook("book", 4, {}, d);
  MakeBook("copy", 0, {}, d);
  const std::string file = FDir.File("book.csv");
  const std::string password = std::string(kPassword) + "\n";
  const TToolResult out = Cairn({"export", "book", file, "--password-stdin"}, password);
  EXPECT_EQ(out.Status, 0) << out.Err;
  EXPECT_EQ(out.Out, "4 record(s) exported to '" + file + "'\n");
  EXPECT_EQ(ReadFileBytes(file).rfind("ID,Name,Notes\r\n1,\"name 999\",\r\n", 0), 0u)
      << ReadFileBytes(file);
  EXPECT_EQ(out.Out.find(kPassword), std::string::npos);

  const TToolResult in = Cairn({"import", "copy", file, "--password-stdin"}, password);
  EXPECT_EQ(in.Status, 0) << in.Err;
  EXPECT_EQ(in.Out, "4 record(s) imported into the table 'copy'\n");
  FSession.AddPassword(kPassword);
  std::vector<std::string> names;
  for (const auto& [id, r] : Records("copy")) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, "copy");
    names.push_back(std::to_string(GetInt(t, r, "ID")) + " " + GetText(t, r, "Name"));
    Close(dir, t);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"1 name 999", "2 name 998", "3 name 997", "4 name 996"}));
  // A file the import cannot read stops it with the line.
  WriteFileBytes(file, "ID,Name\r\nx,y\r\n");
  const TToolResult bad = Cairn({"import", "copy", file, "--password-stdin"}, password);
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Err.find("11309"), std::string::npos) << bad.Err;
}

}  // namespace
}  // namespace cairn::test
