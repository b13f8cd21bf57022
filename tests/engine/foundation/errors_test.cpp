#include "engine/foundation/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/engine_error.h"

namespace cairn {
namespace {

TErrorItems TableItems(const std::string& table) {
  TErrorItems items;
  items.TableName = table;
  return items;
}

ECairnEngineError Raised(uint16_t code, const TErrorItems& items = {}) {
  return test::ErrorRaisedBy([&] { RaiseError(code, items); });
}

TEST(Errors, MessagesFillPlaceholdersInTheirOrder) {
  TErrorItems items;
  items.TableName = "itzarn";
  items.FieldName = "Name";
  items.IndexName = "ixName";
  items.DatabaseName = "/data";
  items.RemoteName = "srv";
  items.UserName = "admin";
  items.Message = "bad token";
  items.Line = 3;
  items.Column = 14;
  struct {
    uint16_t Code;
    const char* Text;
  } cases[] = {
      {CAIRN_EOF, "End of table 'itzarn' unexpectedly encountered"},
      {CAIRN_KEYVIOL, "Duplicate key found in the index 'ixName' of the table 'itzarn'"},
      {CAIRN_REQDERR, "A value must be provided for the field 'Name' in the table 'itzarn'"},
      {CAIRN_INVALIDIDXDESC,
       "Invalid field number 'Name' specified in the index 'ixName' for the table 'itzarn'"},
      {CAIRN_LOCKREADLOCK, "Cannot read lock the lock file for the database '/data'"},
      {CAIRN_DATABASEFULL, "The database '/data' is full and cannot contain any more tables"},
      {CAIRN_REMOTECOMMLOST, "The connection to the database server at 'srv' has been lost"},
      {CAIRN_INVALIDFILTER, "Filter error for the table 'itzarn' - bad token at line 3, column 14"},
      {CAIRN_SQLPARSE, "SQL parsing error - bad token at line 3, column 14"},
      {CAIRN_SQLEXEC, "SQL execution error - bad token"},
      {CAIRN_IMPORTERROR, "An error occurred during the import into the table 'itzarn' - bad token"},
      {CAIRN_REMOTENOTAUTH,
       "The user 'admin' is not authorized to perform this operation with the database '/data' "
       "on the database server at 'srv'"},
      {CAIRN_OSENOMEM,
       "There is insufficient operating system memory available for the current operation"},
      {1, "An unknown error occurred"},
      {CAIRN_REMOTECALLBACK, "An unknown error occurred"},
  };
  for (const auto& c : cases) {
    ECairnEngineError e = Raised(c.Code, items);
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_EQ(GetErrorString(c.Code), c.Text) << c.Code;
    EXPECT_EQ(e.Message(), "Cairn Engine Error # " + std::to_string(c.Code) + " " + c.Text);
  }
}

TEST(Errors, GetErrorStringCutsAt254WithoutSplittingACharacter) {
  TErrorItems items;
  items.TableName = std::string(300, 'x');
  Raised(CAIRN_TABLEOPEN, items);
  EXPECT_EQ(GetErrorString(CAIRN_TABLEOPEN).size(), 254u);
  // "The table '" is 11 bytes, so the euro sign takes bytes 253 to 255.
  items.TableName = std::string(242, 'x') + "\xE2\x82\xAC";
  Raised(CAIRN_TABLEOPEN, items);
  EXPECT_EQ(GetErrorString(CAIRN_TABLEOPEN), "The table '" + std::string(242, 'x'));
}

TEST(Errors, ConstantNames) {
  EXPECT_EQ(TranslateErrorConstant(0), "CAIRN_NONE");
  EXPECT_EQ(TranslateErrorConstant(11300), "");
  EXPECT_EQ(TranslateErrorConstant(9729), "CAIRN_KEYVIOL");
  EXPECT_EQ(TranslateErrorConstant(15878), "CAIRN_CANNOTLOADLDDRV");
  EXPECT_EQ(TranslateErrorConstant(4711), "");
}

TEST(Errors, OSErrorMapsErrnoAndIsConsumedByTheNextRaise) {
  struct {
    int Errno;
    int32_t Code;
  } cases[] = {{ENOENT, 11010},  {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012},
               {EACCES, 11013},  {EPERM, 11013},   {EROFS, 11013},  {EEXIST, 11013},
               {EBUSY, 11013},   {ETXTBSY, 11013}, {EISDIR, 11013}, {kSharingViolation, 11013},
               {EBADF, 11014},   {ENOMEM, 11016},  {ENODEV, 11023}, {ENXIO, 11023},
               {EXDEV, 11025},   {EIO, 11047},     {ENOSPC, 11047}};
  for (const auto& c : cases) EXPECT_EQ(OSError(c.Errno), c.Code) << c.Errno;

  EXPECT_EQ(OSError(EIO), CAIRN_OSUNKNOWN);
  SetSocketError(77);
  ECairnEngineError e = Raised(CAIRN_OSUNKNOWN, TableItems("t"));
  EXPECT_EQ(e.OSErrorCode(), CAIRN_OSUNKNOWN);
  EXPECT_EQ(e.SystemErrorCode(), EIO);
  EXPECT_EQ(e.SocketErrorCode(), 77);
  EXPECT_EQ(GetErrorString(CAIRN_OSUNKNOWN),
            "An unknown operating system error 11047 occurred with the table or backup file 't'");
  EXPECT_EQ(PendingOSError(), 0);
  EXPECT_EQ(PendingSocketError(), 0);
  ECairnEngineError later = Raised(CAIRN_OSUNKNOWN, TableItems("t"));
  EXPECT_EQ(later.OSErrorCode(), 0);
  EXPECT_EQ(later.SystemErrorCode(), 0);
}

TEST(Errors, ConvertExceptionToCode) {
  EXPECT_EQ(ConvertExceptionToCode(Raised(CAIRN_KEYVIOL)), CAIRN_KEYVIOL);
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), CAIRN_OSUNKNOWN);
  EXPECT_EQ(ConvertExceptionToCode(std::make_exception_ptr(42)), CAIRN_OSUNKNOWN);
  EXPECT_EQ(ConvertExceptionToCode(std::make_exception_ptr(Raised(CAIRN_EOF))), CAIRN_EOF);
}

// Engine errors reach the catch sites of the database error with their
// message; a plain database error (a component's own check) is no engine
// error and counts as 11047.
TEST(Errors, EngineErrorsAreDatabaseErrors) {
  try {
    RaiseTableError(CAIRN_RECLOCKFAILED, "itzarn");
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cairn Engine Error # 10258 Cannot lock record in the table 'itzarn'");
    EXPECT_EQ(e.Message(), e.what());
    EXPECT_EQ(ConvertExceptionToCode(e), CAIRN_RECLOCKFAILED);
  }
  EXPECT_EQ(ConvertExceptionToCode(EDatabaseError("Table is not in edit or insert mode")),
            CAIRN_OSUNKNOWN);
}

// Each thread raises errors naming its own table; every message must name it,
// however the raises interleave.
TEST(Errors, ConcurrentRaisesKeepTheirOwnNames) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &bad] {
      std::string table = "table" + std::to_string(t) + std::string(40, char('a' + t));
      std::string expected = "Cairn Engine Error # 10031 The table '" + table + "' is already in use";
      for (int i = 0; i < kRounds; ++i) {
        OSError(t % 2 == 0 ? ENOENT : EACCES);
        try {
          RaiseTableError(CAIRN_TABLEOPEN, table);
        } catch (const ECairnEngineError& e) {
          if (e.Message() != expected || e.OSErrorCode() != (t % 2 == 0 ? 11010 : 11013)) {
            ++bad[static_cast<size_t>(t)];
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace cairn
