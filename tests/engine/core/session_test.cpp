#include "engine/core/session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/directory.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

TEST(Session, DefaultsAndProgressStep) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  EXPECT_EQ(session.FLockRetries, 15);
  EXPECT_EQ(session.FLockWait, 100);
  EXPECT_EQ(session.FLockProtocol, lpPessimistic);
  EXPECT_FALSE(session.FStrictChangeDetection);
  EXPECT_EQ(session.PrivateDirectory(), GetTempDirectory());
  struct {
    uint16_t Progress, Percent;
  } cases[] = {{20, 5}, {3, 33}, {1, 100}, {0, 100}, {200, 0}};
  for (const auto& c : cases) {
    session.FProgress = c.Progress;
    EXPECT_EQ(session.ProgressPercent(), c.Percent) << c.Progress;
  }
}

TEST(Session, PrivateDirectoryIsTrimmedWithATrailingSlashAndFallsBackToTheCurrentOne) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  session.SetPrivateDirectory("  /tmp/x  ");
  EXPECT_EQ(session.PrivateDirectory(), "/tmp/x/");
  session.SetPrivateDirectory("/tmp/y/");
  EXPECT_EQ(session.PrivateDirectory(), "/tmp/y/");
  session.SetPrivateDirectory("   ");
  EXPECT_EQ(session.PrivateDirectory(), CurrentDirectory());
}

TEST(Session, PasswordsAreComparedAsBytesAndComeBackAsTheSameObject) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  session.AddPassword("");
  EXPECT_TRUE(session.Passwords().empty());
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  session.AddPassword("secret");
  ASSERT_EQ(session.Passwords().size(), 2u);
  EXPECT_TRUE(session.CheckForPassword("Secret"));
  EXPECT_TRUE(session.CheckForPassword("secret"));
  EXPECT_FALSE(session.CheckForPassword("SECRET"));
  EXPECT_FALSE(session.CheckForPassword("Secret "));

  TDataPassword* first = session.GetDataPassword("Secret");
  session.DeletePassword("Secret");
  EXPECT_FALSE(session.CheckForPassword("Secret"));
  session.AddPassword("Secret");
  EXPECT_EQ(session.GetDataPassword("Secret"), first);  // reused, with its cipher context
  EXPECT_EQ(session.Passwords().back().get(), first);   // moved to the end of the list

  session.DeleteAllPasswords();
  EXPECT_TRUE(session.Passwords().empty());
  session.AddPassword("secret");
  session.AddPassword("Secret");
  EXPECT_EQ(session.GetDataPassword("Secret"), first);
}

TEST(Session, FindsThePasswordThatAcceptsAStoredDigest) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  session.AddPassword("one");
  session.AddPassword("two");
  TDataPassword& two = *session.GetDataPassword("two");
  const TMD5Digest stored = two.EncipheredDigest();
  EXPECT_EQ(session.FindPasswordForDigest(stored), &two);
  session.DeletePassword("two");
  EXPECT_EQ(session.FindPasswordForDigest(stored), nullptr);
}

struct TCalls {
  int Count = 0;
  void* LastClientData = nullptr;
};

bool CountingPassword(void* clientData) {
  auto* calls = static_cast<TCalls*>(clientData);
  ++calls->Count;
  return true;
}

TEST(Session, AskForPasswordWithoutACallbackGivesUp) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  EXPECT_FALSE(session.AskForPassword());
  TCalls calls;
  session.SetPasswordCallback(&calls, CountingPassword);
  EXPECT_TRUE(session.AskForPassword());
  EXPECT_EQ(calls.Count, 1);
}

TEST(Session, InsideEngineSavesAndRestoresThePasswordCallbackAndNests) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  TCalls outer, inner;
  session.SetPasswordCallback(&outer, CountingPassword);
  {
    TInsideEngineGuard guard(session);
    EXPECT_TRUE(session.InsideEngine());
    // Code running inside installs its own password handling.
    session.SetPasswordCallback(&inner, CountingPassword);
    {
      TInsideEngineGuard nested(session);
      EXPECT_TRUE(session.InsideEngine());
    }
    EXPECT_TRUE(session.InsideEngine());  // the outer mark stays
    session.AskForPassword();
    // New client data inside the engine goes to the saved callback.
    TCalls replaced;
    session.CheckCallbacks(&replaced);
    session.AskForPassword();
    EXPECT_EQ(inner.Count, 2);
    EXPECT_EQ(replaced.Count, 0);
    session.CheckCallbacks(&outer);
  }
  EXPECT_FALSE(session.InsideEngine());
  session.AskForPassword();
  EXPECT_EQ(outer.Count, 1);
  EXPECT_EQ(inner.Count, 2);
}

TEST(Session, ProcedureProgressReachesItsCallback) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  bool abort = false;
  session.DoProcedureProgress("x", 10, abort);  // no callback: nothing
  EXPECT_FALSE(abort);
  session.SetProcedureProgressCallback(
      nullptr, [](void*, std::string_view status, uint16_t percent, bool& stop) {
        stop = status == "step" && percent == 50;
        return true;
      });
  session.DoProcedureProgress("step", 50, abort);
  EXPECT_TRUE(abort);
}

TEST(Session, SamePathGivesTheSameDirectoryUntilTheLastClose) {
  test::TTempDir dir;
  TDataEngine engine;
  TDataSession session(engine, "s");
  TDataDirectory& first = session.OpenDataDirectory("db", " " + dir.Path() + " ", false, false);
  TDataDirectory& second = session.OpenDataDirectory("other", dir.Path() + "/", true, false);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.UseCount(), 2);
  EXPECT_FALSE(first.FKeepTablesOpen);  // not changed by the second open
  EXPECT_EQ(first.Directory(), dir.Path() + "/");
  EXPECT_EQ(first.ProperDataDirectoryName(), dir.Path());

  TDataDirectory& named = session.OpenDataDirectory("other", dir.Path(), false, true);
  EXPECT_NE(&named, &first);  // the name must match too
  EXPECT_EQ(session.DataDirectories().size(), 2u);

  test::TTempDir parent;
  std::filesystem::create_directory(parent.File("Data"));
  std::filesystem::create_directory(parent.File("data"));
  TDataDirectory& upper = session.OpenDataDirectory("x", parent.File("Data"), false, false);
  TDataDirectory& lower = session.OpenDataDirectory("x", parent.File("data"), false, false);
  EXPECT_NE(&upper, &lower);  // two directories on this file system
  session.CloseDataDirectory(&upper);
  session.CloseDataDirectory(&lower);

  session.CloseDataDirectory(&first);
  EXPECT_EQ(session.DataDirectories().size(), 2u);
  session.CloseDataDirectory(&first);
  EXPECT_EQ(session.DataDirectories().size(), 1u);
  session.CloseDataDirectory(&first);  // unknown now: ignored
  session.CloseDataDirectory(&named);
  EXPECT_FALSE(session.HasOpenDirectories());
}

TEST(Session, NoPathMeansTheCurrentDirectoryOrTheInMemoryDatabase) {
  TDataEngine engine;
  TDataSession session(engine, "s");
  TDataDirectory& memory = session.OpenDataDirectory("memory", "", false, false);
  EXPECT_TRUE(memory.InMemory());
  EXPECT_EQ(memory.Directory(), "");
  session.CloseDataDirectory(&memory);
}

TEST(EngineSessions, StartCloseAndFreeAll) {
  TDataEngine engine;
  TDataSession& a = engine.StartDataSession("a");
  TDataSession& b = engine.StartDataSession("b");
  EXPECT_EQ(&a.DataEngine(), &engine);
  EXPECT_EQ(engine.DataSessionCount(), 2u);
  engine.CloseDataSession(&a);
  EXPECT_EQ(engine.DataSessionCount(), 1u);
  engine.CloseDataSession(&a);  // unknown now: ignored
  EXPECT_EQ(engine.DataSessionCount(), 1u);
  EXPECT_EQ(b.FName, "b");
  engine.FreeAllSessions();
  EXPECT_EQ(engine.DataSessionCount(), 0u);
}

}  // namespace
}  // namespace cairn
