// The process-wide services of the toolkit: units, hooks, the error report
// and the message helpers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/db_session.h"
#include "toolkit/error_report.h"
#include "toolkit/exceptions.h"
#include "toolkit/process_units.h"

namespace cairn {
namespace {

// Units stay registered for the life of the process, so that what they
// write to must too.
std::vector<std::string>& UnitLog() {
  static std::vector<std::string> log;
  return log;
}

TProcessUnit LoggingUnit(const std::string& name) {
  return {name, [name] { UnitLog().push_back("start " + name); },
          [name] { UnitLog().push_back("stop " + name); }};
}

// The lines of the log that name one of the units.
std::vector<std::string> LinesOf(std::initializer_list<const char*> units) {
  std::vector<std::string> lines;
  for (const std::string& line : UnitLog()) {
    for (const char* unit : units)
      if (line.find(unit) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(ProcessUnits, StartInRegistrationOrderAndStopInReverse) {
  UnitLog().clear();
  RegisterProcessUnit(LoggingUnit("order.a"));
  RegisterProcessUnit(LoggingUnit("order.b"));
  RegisterProcessUnit(LoggingUnit("order.a"));  // registered once only
  {
    TProcessUnitsScope scope;
    EXPECT_TRUE(ProcessUnitStarted("order.a"));
    RegisterProcessUnit(LoggingUnit("order.c"));  // starts at once
    EXPECT_TRUE(ProcessUnitStarted("order.c"));
  }
  EXPECT_FALSE(ProcessUnitStarted("order.a"));
  EXPECT_EQ(LinesOf({"order."}),
            (std::vector<std::string>{"start order.a", "start order.b", "start order.c",
                                      "stop order.c", "stop order.b", "stop order.a"}));
  UnitLog().clear();
  StartProcessUnits();  // again, as a second test would
  ShutdownProcessUnits();
  EXPECT_EQ(LinesOf({"order."}).size(), 6u);
}

TEST(ProcessUnits, AFailedStartStopsWhatThatStartBegan) {
  UnitLog().clear();
  static bool fail = true;
  RegisterProcessUnit(LoggingUnit("fail.first"));
  RegisterProcessUnit({"fail.second",
                       [] {
                         if (fail) throw std::runtime_error("no engine");
                         UnitLog().push_back("start fail.second");
                       },
                       [] { UnitLog().push_back("stop fail.second"); }});
  EXPECT_THROW(StartProcessUnits(), std::runtime_error);
  EXPECT_FALSE(ProcessUnitStarted("fail.first"));
  EXPECT_FALSE(ProcessUnitStarted("fail.second"));
  fail = false;
  StartProcessUnits();
  ShutdownProcessUnits();
  EXPECT_EQ(LinesOf({"fail."}),
            (std::vector<std::string>{"start fail.first", "stop fail.first", "start fail.first",
                                      "start fail.second", "stop fail.second", "stop fail.first"}));
}

TEST(ErrorReport, WritesToStderrUntilReplacedAndIgnoresTheSilentAbort) {
  testing::internal::CaptureStderr();
  ReportError(EDatabaseError("Table is not in edit or insert mode"));
  ReportError(EAbort());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Table is not in edit or insert mode\n");

  std::vector<std::string> shown;
  {
    TErrorReportHook::TScope box(ErrorReport(),
                                 [&](const std::exception& e) { shown.push_back(e.what()); });
    try {
      throw std::runtime_error("disk gone");
    } catch (...) {
      HandleException();
    }
    try {
      throw 42;
    } catch (...) {
      HandleException();
    }
    try {
      Abort();
    } catch (...) {
      HandleException();
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"disk gone", "An unknown error occurred"}));
  testing::internal::CaptureStderr();
  ReportError(EDatabaseError("back to stderr"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back to stderr\n");
}

class TPasswords : public IDBSession {
 public:
  std::vector<std::string> Passwords;
  void AddPassword(const std::string& password) override { Passwords.push_back(password); }
  void RemovePassword(const std::string&) override {}
  void RemoveAllPasswords() override { Passwords.clear(); }
};

TEST(PasswordDialog, IsMissingUntilInstalledAndTalksThroughTheSessionInterface) {
  EXPECT_FALSE(PasswordDialog().Assigned());
  TPasswords session;
  EXPECT_FALSE(PasswordDialog()(session)) << "without a dialog the answer is Cancel";
  {
    TPasswordDialogHook::TScope dialog(PasswordDialog(), [](IDBSession& s) {
      s.AddPassword("typed");
      return true;
    });
    EXPECT_TRUE(PasswordDialog().Assigned());
    EXPECT_TRUE(PasswordDialog()(session));
  }
  EXPECT_EQ(session.Passwords, (std::vector<std::string>{"typed"}));
  EXPECT_FALSE(PasswordDialog().Assigned());
}

TEST(Messages, FormatTextFillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatText("Session name '%s' is not valid", {"isZarn"}),
            "Session name 'isZarn' is not valid");
  EXPECT_EQ(FormatText("%d of %u: 100%%", {"3", "7"}), "3 of 7: 100%");
  EXPECT_EQ(FormatText("'%s' and '%s'", {"one"}), "'one' and '%s'");
  try {
    DatabaseError("Database '%s' has no active transaction", {"dbZarn"});
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Database 'dbZarn' has no active transaction");
  }
}

}  // namespace
}  // namespace cairn
