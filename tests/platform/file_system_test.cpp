#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/os_calls.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

class FileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(FFrom, "source");
    test::WriteFileBytes(FTo, "target");
  }

  test::TTempDir FDir;
  std::string FFrom = FDir.File("from.dat");
  std::string FTo = FDir.File("to.dat");
};

TEST_F(FileSystem, RenameNeverReplacesAnExistingFile) {
  // Also where renameat2 is missing (link and unlink) and across file systems
  // (copy, sync, link).
  for (int fallback : {0, ENOSYS, EXDEV}) {
    SCOPED_TRACE(fallback);
    TFaultInjectingOSCalls faults;
    if (fallback != 0) faults.Add({TOSCall::Rename, 1, fallback, -1, 0});
    TOSCallsScope scope(faults);
    EXPECT_EQ(RenameDiskFile(FFrom, FTo), EEXIST);
    EXPECT_EQ(test::ReadFileBytes(FFrom), "source");
    EXPECT_EQ(test::ReadFileBytes(FTo), "target");
  }
}

TEST_F(FileSystem, RenameMovesTheFile) {
  for (int fallback : {0, ENOSYS, EXDEV}) {
    SCOPED_TRACE(fallback);
    TFaultInjectingOSCalls faults;
    if (fallback != 0) faults.Add({TOSCall::Rename, 1, fallback, -1, 0});
    TOSCallsScope scope(faults);
    std::string moved = FDir.File("moved.dat");
    ASSERT_EQ(RenameDiskFile(FFrom, moved), 0);
    EXPECT_FALSE(RegularFileExists(FFrom));
    EXPECT_EQ(test::ReadFileBytes(moved), "source");
    ASSERT_EQ(RenameDiskFile(moved, FFrom), 0);
    if (fallback == EXDEV) {
      EXPECT_GE(faults.Count(TOSCall::Sync), 2) << "the copies are synced";
    }
  }
  std::vector<std::string> left;
  ASSERT_EQ(FindFiles(FDir.Path() + "/.*", left), 0);
  EXPECT_TRUE(left.empty()) << "no temporary file is left behind";
}

TEST_F(FileSystem, MoveIsDurableAndUsesNoOtherName) {
  for (int fallback : {0, ENOSYS, EXDEV}) {
    SCOPED_TRACE(fallback);
    TFaultInjectingOSCalls faults;
    if (fallback != 0) faults.Add({TOSCall::Rename, 1, fallback, -1, 0});
    TOSCallsScope scope(faults);
    EXPECT_EQ(MoveDiskFile(FFrom, FTo), EEXIST);
    EXPECT_EQ(test::ReadFileBytes(FTo), "target");
    const std::string moved = FDir.File("moved.dat");
    ASSERT_EQ(MoveDiskFile(FFrom, moved), 0);
    EXPECT_FALSE(RegularFileExists(FFrom));
    EXPECT_EQ(test::ReadFileBytes(moved), "source");
    EXPECT_GE(faults.Count(TOSCall::Sync), 1) << "the contents are synced";
    ASSERT_EQ(MoveDiskFile(moved, FFrom), 0);
    std::vector<std::string> left;
    ASSERT_EQ(FindFiles(FDir.Path() + "/.*", left), 0);
    EXPECT_TRUE(left.empty()) << "no file of another name appears, not even for a moment";
  }
}

TEST_F(FileSystem, AMoveAcrossFileSystemsThatFailsLeavesTheSource) {
  // The copy's write fails: the partial target goes, the source stays.
  TFaultInjectingOSCalls faults;
  faults.Add({TOSCall::Rename, 1, EXDEV, -1, 0});
  faults.Add({TOSCall::Write, 1, ENOSPC, -1, 0});
  TOSCallsScope scope(faults);
  const std::string moved = FDir.File("moved.dat");
  EXPECT_EQ(MoveDiskFile(FFrom, moved), ENOSPC);
  EXPECT_FALSE(RegularFileExists(moved));
  EXPECT_EQ(test::ReadFileBytes(FFrom), "source");
}

TEST_F(FileSystem, SyncDirectory) {
  TFaultInjectingOSCalls faults;
  TOSCallsScope scope(faults);
  EXPECT_EQ(SyncDirectory(FDir.Path()), 0);
  EXPECT_EQ(faults.Count(TOSCall::Sync), 1);
  EXPECT_EQ(SyncDirectory(FDir.File("missing")), ENOENT);
  faults.Add({TOSCall::Sync, 2, EIO, -1, 1});
  EXPECT_EQ(SyncDirectory(FDir.Path()), EIO);
}

// The data directory lives on the test directory's file system; /dev/shm is
// usually a tmpfs of its own.
TEST_F(FileSystem, RenameFromTmpfsIntoTheDataDirectory) {
  struct stat shm {}, data {};
  if (stat("/dev/shm", &shm) != 0 || stat(FDir.Path().c_str(), &data) != 0 ||
      shm.st_dev == data.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at hand (/dev/shm missing, unwritable or the same "
                    "file system as the test directory)";
  }
  char pattern[] = "/dev/shm/cairn-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string source = std::string(pattern) + "/table.dat";
  test::WriteFileBytes(source, std::string(200000, 'q'));
  std::string target = FDir.File("table.dat");
  EXPECT_EQ(RenameDiskFile(source, target), 0);
  EXPECT_FALSE(RegularFileExists(source));
  EXPECT_EQ(test::ReadFileBytes(target), std::string(200000, 'q'));
  test::WriteFileBytes(source, "again");
  EXPECT_EQ(RenameDiskFile(source, FTo), EEXIST) << "across file systems too";
  EXPECT_EQ(test::ReadFileBytes(FTo), "target");
  unlink(source.c_str());
  rmdir(pattern);
}

TEST_F(FileSystem, FilesThatAreOpenAreNeitherDeletedNorRenamed) {
  for (bool exclusive : {false, true}) {
    std::unique_ptr<TPlatformFile> open;
    ASSERT_EQ(TPlatformFile::Open(FFrom, true, exclusive, open), 0);
    EXPECT_EQ(DeleteDiskFile(FFrom), kShareModeRefused);
    EXPECT_EQ(RenameDiskFile(FFrom, FDir.File("other.dat")), kShareModeRefused);
    EXPECT_TRUE(RegularFileExists(FFrom));
  }
  EXPECT_EQ(DeleteDiskFile(FFrom), 0);
  EXPECT_FALSE(RegularFileExists(FFrom));
  EXPECT_EQ(DeleteDiskFile(FFrom), ENOENT);
}

TEST_F(FileSystem, ReadOnlyFilesAreMarkedAndStillDeletable) {
  ASSERT_EQ(chmod(FFrom.c_str(), 0444), 0);
  TFileStatus status;
  ASSERT_EQ(GetFileStatus(FFrom, status), 0);
  EXPECT_TRUE(status.Regular);
  EXPECT_TRUE(status.MarkedReadOnly);
  EXPECT_EQ(DeleteDiskFile(FFrom), 0);
  ASSERT_EQ(GetFileStatus(FDir.Path(), status), 0);
  EXPECT_FALSE(status.Regular);
  EXPECT_FALSE(RegularFileExists(FDir.Path()));
}

TEST(MatchesMask, Cases) {
  struct TCase {
    const char* Name;
    const char* Mask;
    bool Match;
  } cases[] = {
      {"Table.DAT", "*.dat", true},  {"table.data", "*.dat", false}, {"a.b.dat", "*.dat", true},
      {".dat", "*.dat", true},       {"table.dat", "t?ble.*", true}, {"tble.dat", "t?ble.*", false},
      {"täble.dat", "t?ble.dat", true}, {"x", "*", true},            {"", "*", true},
      {"abc", "a*c*", true},         {"abcd", "a*c", false},         {"ab", "a", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " " << c.Mask;
  EXPECT_FALSE(MatchesMask("tab", "t?b", false)) << "? is literal when asked";
  EXPECT_TRUE(MatchesMask("t?b", "t?b", false));
}

TEST_F(FileSystem, FindFilesListsMatchingRegularFilesSortedWithoutCase) {
  for (const char* name : {"b.dat", "A.dat", "c.DAT", "d.idx", "e.dat.bak"})
    test::WriteFileBytes(FDir.File(name), "");
  ASSERT_EQ(mkdir(FDir.File("dir.dat").c_str(), 0700), 0);
  std::vector<std::string> names;
  ASSERT_EQ(FindFiles(FDir.Path() + "/*.dat", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"A.dat", "b.dat", "c.DAT", "from.dat", "to.dat"}));
  EXPECT_EQ(FindFiles(FDir.File("missing") + "/*", names), ENOENT);
}

TEST_F(FileSystem, CreateNewFileTakesOnlyFreeNames) {
  std::string name = FDir.File("new.tmp");
  EXPECT_EQ(CreateNewFile(name), 0);
  EXPECT_EQ(CreateNewFile(name), EEXIST);
  std::string link = FDir.File("link.tmp");
  ASSERT_EQ(symlink(FDir.File("nowhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(CreateNewFile(link), EEXIST) << "a planted link is never followed";
  EXPECT_FALSE(RegularFileExists(FDir.File("nowhere")));
}

}  // namespace
}  // namespace cairn
