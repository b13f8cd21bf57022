// A password change, the full rebuild that must never lose the table,
// interrupted at every point: by a crash that lets no further call reach
// the file system, and by kill -9.
#include "engine/table/table_swap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <set>

#include "platform/os_calls.h"
#include "tests/engine/cursor/restructure_fixture.h"

namespace cairn::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 12;
const std::string kOld = "old password";
const std::string kNew = "new password";

// Every call goes through and is counted. From call FailFrom on, every call
// but a close fails (EIO): the process has crashed as far as the disk can
// tell. At call KillAt the process kills itself.
class TCountingCalls final : public TOSCalls {
 public:
  int64_t FCalls = 0;
  int64_t FFirstRename = 0;
  int64_t FFailFrom = INT64_MAX;
  int64_t FKillAt = INT64_MAX;

  int Open(const char* path, int flags, mode_t mode) override {
    return Fails() ? -1 : TOSCalls::Open(path, flags, mode);
  }
  int Close(int fd) override {
    Fails();
    return TOSCalls::Close(fd);
  }
  ssize_t PRead(int fd, void* buffer, size_t count, off_t position) override {
    return Fails() ? -1 : TOSCalls::PRead(fd, buffer, count, position);
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position) override {
    return Fails() ? -1 : TOSCalls::PWrite(fd, buffer, count, position);
  }
  int FStat(int fd, struct stat* st) override { return Fails() ? -1 : TOSCalls::FStat(fd, st); }
  int Stat(const char* path, struct stat* st) override {
    return Fails() ? -1 : TOSCalls::Stat(path, st);
  }
  int LStat(const char* path, struct stat* st) override {
    return Fails() ? -1 : TOSCalls::LStat(path, st);
  }
  int FTruncate(int fd, off_t size) override {
    return Fails() ? -1 : TOSCalls::FTruncate(fd, size);
  }
  int FDataSync(int fd) override { return Fails() ? -1 : TOSCalls::FDataSync(fd); }
  int FSync(int fd) override { return Fails() ? -1 : TOSCalls::FSync(fd); }
  int LockControl(int fd, int command, struct flock* lock) override {
    return Fails() ? -1 : TOSCalls::LockControl(fd, command, lock);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (FFirstRename == 0) FFirstRename = FCalls + 1;
    return Fails() ? -1 : TOSCalls::RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    return Fails() ? -1 : TOSCalls::Link(from, to);
  }
  int Unlink(const char* path) override { return Fails() ? -1 : TOSCalls::Unlink(path); }
  DIR* OpenDir(const char* path) override { return Fails() ? nullptr : TOSCalls::OpenDir(path); }
  int MakeDir(const char* path, mode_t mode) override {
    return Fails() ? -1 : TOSCalls::MakeDir(path, mode);
  }
  char* MakeTempDir(char* pattern) override {
    return Fails() ? nullptr : TOSCalls::MakeTempDir(pattern);
  }
  ssize_t GetRandom(void* buffer, size_t count, unsigned int flags) override {
    return Fails() ? -1 : TOSCalls::GetRandom(buffer, count, flags);
  }

 private:
  bool Fails() {
    if (++FCalls == FKillAt) raise(SIGKILL);
    if (FCalls < FFailFrom) return false;
    errno = EIO;
    return true;
  }
};

class TableSwap : public TRestructureTest {
 protected:
  // The password book: a key, two strings of 50, two of 30, a memo, and a
  // case-insensitive index on the name.
  static TTableDescription Book(const std::string& password) {
    TTableDescription d = Describe({{"Id", dtInteger},
                                    {"Name", dtString, 50},
                                    {"Url", dtString, 50},
                                    {"Login", dtString, 30},
                                    {"Secret", dtString, 30},
                                    {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixName", {2}, false);
    d.Indexes[1].KeyCaseInsensitive = true;
    d.Encrypted = true;
    d.Password = password;
    d.LastAutoIncID = -1;
    return d;
  }
  static std::string NameOf(int i) { return "Entry " + std::to_string(i); }
  static std::string NotesOf(int i) {
    return std::string(100 + 20 * i, static_cast<char>('a' + i));
  }

  // The book under the old password, in a directory of its own.
  void MakeBook(const std::string& path) {
    fs::create_directories(path);
    TDataDirectory& dir = FSession.OpenDataDirectory(path, path, false, false);
    TDataCursor& c = TDataCursor::Create(dir);
    c.SetTableName("book");
    c.FExclusive = true;
    TTableDescription d = Book(kOld);
    d.LastAutoIncID = 0;
    CreateTable(c, d, false, true);
    TDataTable& t = c.DataTable();
    for (int i = 1; i <= kRows; ++i) {
      TBytes r = NewRecord(t);
      PutInt(t, r, "Id", i);
      PutText(t, r, "Name", NameOf(i));
      PutText(t, r, "Secret", "s" + std::to_string(i));
      TBlobBuffer notes = BlobValue(t, "Notes", NotesOf(i));
      Insert(t, r, {&notes});
    }
    c.Free();
    FSession.CloseDataDirectory(&dir);
  }

  // A copy of the pristine book for one run, with a private directory;
  // both have their lock files already, as directories in use do.
  void CopyBook(const std::string& from, const std::string& to, const std::string& privateDir) {
    for (const std::string& path : {to, privateDir}) {
      fs::create_directories(path);
      FSession.CloseDataDirectory(&FSession.OpenDataDirectory(path, path, false, false));
    }
    for (const char* name : {"book.dat", "book.idx", "book.blb"})
      fs::copy_file(from + "/" + name, to + "/" + name);
  }

  // Changes the password of the book in path, in an engine and session of
  // its own (what another process would do).
  static void ChangePassword(const std::string& path, const std::string& privateDir,
                             TCountingCalls& calls, int64_t failFrom) {
    TDataEngine engine;
    engine.Initialize("cairn.lck");
    TDataSession session(engine, "changer");
    session.SetPrivateDirectory(privateDir);
    session.AddPassword(kOld);
    TDataDirectory& dir = session.OpenDataDirectory(path, path, false, false);
    TDataCursor& c = TDataCursor::Create(dir);
    c.SetTableName("book");
    c.FExclusive = true;
    calls.FCalls = 0;
    calls.FFailFrom = failFrom;
    try {
      AlterTable(c, Book(kNew));
    } catch (const ECairnEngineError&) {
      // The crash: what the disk holds now is what counts.
    }
  }

  // After an interrupted password change: exactly one password opens the
  // book, which holds every record, and nothing temporary is left.
  void ExpectWhole(const std::string& path, const std::string& privateDir) {
    int fits = 0;
    for (const std::string& password : {kOld, kNew}) {
      SCOPED_TRACE(password);
      TDataSession session(FEngine, "checker");
      session.AddPassword(password);
      TDataDirectory& dir = session.OpenDataDirectory(path, path, false, false);
      try {
        TDataTable& t =
            AsDataTable(dir.OpenDataTable("book", "", true, false, false, false, false, true));
        ++fits;
        EXPECT_TRUE(TableIsSound(t));
        EXPECT_EQ(t.RecordCount(), kRows);
        std::set<int32_t> ids;
        TBytes r(t.RecordLength());
        for (int32_t n = 1; n <= t.Statistics().Data.UnitsUsed; ++n) {
          if (!t.ReadRecord(n, r.data())) continue;
          const int i = GetInt(t, r, "Id");
          ids.insert(GetRecordID(r.data()));
          EXPECT_EQ(GetText(t, r, "Name"), NameOf(i));
          TBlobBuffer notes;
          t.LoadBlob(FieldOf(t, "Notes"), r.data(), notes);
          EXPECT_EQ(std::string(notes.FBuffer.begin(), notes.FBuffer.end()), NotesOf(i));
        }
        EXPECT_EQ(ids.size(), static_cast<size_t>(kRows));
        dir.CloseDataTable(t, false, false, false, false);
      } catch (const ECairnEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), CAIRN_NOTSUFFTABLERIGHTS);
      }
    }
    EXPECT_EQ(fits, 1);
    const std::set<std::string> allowed = {"book.dat", "book.idx", "book.blb",           "book.dbk",
                                           "book.ibk", "book.bbk", FEngine.FLockFileName};
    for (const auto& entry : fs::directory_iterator(path))
      EXPECT_TRUE(allowed.count(entry.path().filename().string())) << entry.path();
    for (const auto& entry : fs::directory_iterator(privateDir))
      EXPECT_EQ(entry.path().filename().string(), FEngine.FLockFileName) << "left behind";
  }

  // A private directory on another file system when there is one.
  std::string OtherFileSystem() {
    struct stat shm {
    }, data{};
    if (stat("/dev/shm", &shm) != 0 || stat(FDir.Path().c_str(), &data) != 0 ||
        shm.st_dev == data.st_dev || access("/dev/shm", W_OK) != 0)
      return {};
    char pattern[] = "/dev/shm/cairn-swap-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
  }
};

TEST_F(TableSwap, ACrashAtAnyPointLeavesTheTableWhole) {
  const std::string pristine = FDir.File("pristine");
  MakeBook(pristine);
  // A whole run, counted.
  TCountingCalls counted;
  {
    TOSCallsScope scope(counted);
    CopyBook(pristine, FDir.File("whole"), FPrivate.File("whole"));
    ChangePassword(FDir.File("whole"), FPrivate.File("whole"), counted, INT64_MAX);
  }
  ExpectWhole(FDir.File("whole"), FPrivate.File("whole"));
  const int64_t total = counted.FCalls;
  ASSERT_GT(counted.FFirstRename, 0);
  // Every call of the swap, and a sample of those of the copy before it.
  const int64_t swap = counted.FFirstRename - 40;
  // Some crashes leave the table without its index file for a while: the
  // swap is settled before an open would make an empty one.
  int withoutIndex = 0;
  for (int64_t n = 1; n <= total; n += n < swap ? std::max<int64_t>(1, swap / 25) : 1) {
    SCOPED_TRACE("crash at call " + std::to_string(n) + " of " + std::to_string(total));
    const std::string run = FDir.File("run" + std::to_string(n));
    const std::string privateDir = FPrivate.File("run" + std::to_string(n));
    CopyBook(pristine, run, privateDir);
    {
      TCountingCalls crash;
      TOSCallsScope scope(crash);
      ChangePassword(run, privateDir, crash, n);
    }
    withoutIndex += fs::exists(run + "/book.idx") ? 0 : 1;
    ExpectWhole(run, privateDir);
    if (HasFailure()) break;
  }
  EXPECT_GT(withoutIndex, 0);
}

TEST_F(TableSwap, NobodyOpensTheTableWhileTheSwapGoesOn) {
  const std::string path = FDir.File("book");
  MakeBook(path);
  FSession.AddPassword(kOld);
  TDataDirectory& dir = FSession.OpenDataDirectory(path, path, false, false);
  TDataCursor& c = TDataCursor::Create(dir);
  c.SetTableName("book");
  c.FExclusive = true;
  c.OpenCursor();
  TTableSwap swap(dir, "book");
  c.CloseCursor();
  // Another session, of this process or another, is refused meanwhile.
  TDataSession other(FEngine, "other");
  other.AddPassword(kOld);
  TDataDirectory& otherDir = other.OpenDataDirectory(path, path, false, false);
  TDataCursor& reader = TDataCursor::Create(otherDir);
  reader.SetTableName("book");
  EXPECT_EQ(ErrorCodeOf([&] { reader.OpenCursor(); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { reader.LocaleID(); }), CAIRN_OSEACCES);
  swap.Abandon();
  reader.OpenCursor();
  EXPECT_EQ(reader.TotalRecordCount(), kRows);
  reader.Free();
  c.Free();
  EXPECT_FALSE(fs::exists(path + "/book.swp"));
}

TEST_F(TableSwap, AKilledPasswordChangeLeavesTheTableWhole) {
  const std::string pristine = FDir.File("pristine");
  MakeBook(pristine);
  TCountingCalls counted;
  {
    TOSCallsScope scope(counted);
    CopyBook(pristine, FDir.File("whole"), FPrivate.File("whole"));
    ChangePassword(FDir.File("whole"), FPrivate.File("whole"), counted, INT64_MAX);
  }
  const int64_t total = counted.FCalls;
  const int64_t swap = counted.FFirstRename;
  const std::string tmpfs = OtherFileSystem();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int run = 0; run < 30; ++run) {
    // Half of the kills land in the swap, between the renames, or just
    // after its end.
    const int64_t from = run % 2 == 0 ? 1 : swap;
    const int64_t killAt =
        std::uniform_int_distribution<int64_t>(from, run % 2 == 0 ? total : total + 3)(random);
    SCOPED_TRACE("kill at call " + std::to_string(killAt) + " of " + std::to_string(total));
    const std::string path = FDir.File("kill" + std::to_string(run));
    const std::string privateDir = run % 3 == 0 && !tmpfs.empty()
                                       ? tmpfs + "/kill" + std::to_string(run)
                                       : FPrivate.File("kill" + std::to_string(run));
    CopyBook(pristine, path, privateDir);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TCountingCalls calls;
      calls.FKillAt = killAt;
      TOSCallsScope scope(calls);
      ChangePassword(path, privateDir, calls, INT64_MAX);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    ExpectWhole(path, privateDir);
    if (HasFailure()) break;
  }
  if (!tmpfs.empty()) fs::remove_all(tmpfs);
}

}  // namespace
}  // namespace cairn::test
