#include "engine/core/engine_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "platform/file_system.h"
#include "platform/os_calls.h"
#include "platform/sync.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

using test::ErrorCodeOf;

class EngineFile : public ::testing::Test {
 protected:
  // A file on disk in the test directory, or in memory under a name of the
  // same shape.
  std::unique_ptr<TEngineFile> File(const std::string& name, bool inMemory = false) {
    auto file = std::make_unique<TEngineFile>(FEngine);
    file->FFileName = inMemory ? "/memory/" + name : FDir.File(name);
    file->FInMemory = inMemory;
    return file;
  }

  std::unique_ptr<TEngineFile> Created(const std::string& name, bool inMemory,
                                       const std::string& contents = {}) {
    auto file = File(name, inMemory);
    file->CreateFile();
    if (!contents.empty()) file->Write(contents.data(), static_cast<int32_t>(contents.size()));
    return file;
  }

  std::string Contents(TEngineFile& file) {
    std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
    file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  test::TTempDir FDir;
  TDataEngine FEngine;
};

TEST_F(EngineFile, ExclusiveAndSharedOpensExcludeEachOtherInOneProcess) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    Created("t.dat", inMemory, "abc")->CloseFile();
    auto shared = File("t.dat", inMemory);
    shared->OpenFile();
    auto exclusive = File("t.dat", inMemory);
    exclusive->FExclusive = true;
    EXPECT_EQ(ErrorCodeOf([&] { exclusive->OpenFile(); }), CAIRN_OSEACCES);
    auto alsoShared = File("t.dat", inMemory);
    alsoShared->OpenFile();
    shared->CloseFile();
    alsoShared->CloseFile();
    exclusive->OpenFile();
    auto late = File("t.dat", inMemory);
    EXPECT_EQ(ErrorCodeOf([&] { late->OpenFile(); }), CAIRN_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { late->CreateFile(); }), CAIRN_OSEACCES);
  }
}

TEST_F(EngineFile, ExclusiveOpenOfAnotherProcessGivesAccessDeniedAtOnce) {
  std::string path = FDir.File("held.dat");
  test::WriteFileBytes(path, "held");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<TPlatformFile> held;
    char ok = TPlatformFile::Open(path, false, true, held) == 0 ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  auto file = File("held.dat");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }), CAIRN_OSEACCES);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(ErrorCodeOf([&] { file->CreateFile(); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { file->DeleteFile(); }), CAIRN_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { file->RenameFile(FDir.File("moved.dat")); }), CAIRN_OSEACCES);
  EXPECT_EQ(test::ReadFileBytes(path), "held") << "nothing wiped, deleted or moved";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  file->OpenFile();
}

TEST_F(EngineFile, ReadOnlyFilesAndMedia) {
  std::string path = FDir.File("ro.dat");
  test::WriteFileBytes(path, "fixed");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  auto marked = File("ro.dat");
  marked->OpenFile();
  EXPECT_TRUE(marked->FReadOnly);
  EXPECT_TRUE(marked->FMarkedReadOnly);
  EXPECT_EQ(ErrorCodeOf([&] { marked->WriteAt(0, "x", 1); }), CAIRN_WRITEERR);
  marked->CloseFile();

  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  TFaultInjectingOSCalls faults;
  faults.Add({TOSCall::Open, 1, EROFS});  // the read-write open of a read-only medium
  TOSCallsScope scope(faults);
  auto onMedium = File("ro.dat");
  onMedium->OpenFile();
  EXPECT_TRUE(onMedium->FReadOnly);
  EXPECT_FALSE(onMedium->FMarkedReadOnly);
  EXPECT_EQ(Contents(*onMedium), "fixed");
}

TEST_F(EngineFile, MissingFilesAndHandles) {
  for (bool inMemory : {false, true}) {
    auto file = File("none.dat", inMemory);
    EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }), CAIRN_OSENOENT);
    EXPECT_EQ(ErrorCodeOf([&] { file->DeleteFile(); }), CAIRN_OSENOENT);
    EXPECT_EQ(ErrorCodeOf([&] { file->RenameFile("/memory/other.dat"); }), CAIRN_OSENOENT);
    char byte;
    EXPECT_EQ(ErrorCodeOf([&] { file->Read(&byte, 1); }), CAIRN_READERR) << "a closed file";
    EXPECT_EQ(ErrorCodeOf([&] { file->Write(&byte, 1); }), CAIRN_WRITEERR);
    EXPECT_FALSE(file->LockRegion(0, 1, true));
  }
  std::shared_ptr<TBaseFile> none;
  EXPECT_EQ(FEngine.CloseFile(none, false, 1), -CAIRN_OSENOENT);
}

// Opening an object that is open already reopens it: the handle it held is
// given back, so one close leaves the file free.
TEST_F(EngineFile, OpeningAnOpenObjectAgainKeepsOneHandle) {
  for (bool inMemory : {false, true}) {
    Created("twice.dat", inMemory, "abc")->CloseFile();
    auto file = File("twice.dat", inMemory);
    file->OpenFile();
    file->OpenFile();
    EXPECT_EQ(file->BaseFile()->UseCount(), 1) << inMemory;
    file->CloseFile();
    EXPECT_EQ(ErrorCodeOf([&] { file->DeleteFile(); }), 0) << inMemory;
  }
}

TEST_F(EngineFile, InMemoryFilesKeepTheirContentsUntilDeletedTemporaryOnesGo) {
  Created("keep.dat", true, "kept")->CloseFile();
  auto again = File("keep.dat", true);
  again->OpenFile();
  EXPECT_EQ(Contents(*again), "kept");
  again->CloseFile();
  again->DeleteFile();
  EXPECT_FALSE(again->Exists());

  auto temporary = File("temp.dat", true);
  temporary->FTemporary = true;
  temporary->CreateFile();
  temporary->Write("gone", 4);
  temporary->CloseFile();
  EXPECT_FALSE(temporary->Exists());

  auto onDisk = File("temp.dat");
  onDisk->FTemporary = true;
  onDisk->CreateFile();
  onDisk->CloseFile();
  EXPECT_FALSE(onDisk->Exists()) << "a temporary disk file is deleted at the last close";
}

TEST_F(EngineFile, InMemoryHandlesHaveTheirOwnPositions) {
  auto first = Created("pos.dat", true, std::string(1000, 'a'));
  auto second = File("pos.dat", true);
  second->OpenFile();
  first->Seek(990);
  char buffer[100];
  EXPECT_EQ(first->Read(buffer, 100, true), 10) << "reading 100 bytes at size - 10";
  EXPECT_EQ(first->Read(buffer, 100, true), 0);
  EXPECT_EQ(second->GetPos(), 0);
  EXPECT_EQ(second->Read(buffer, 100), 100);
  EXPECT_EQ(second->GetPos(), 100);
  EXPECT_EQ(ErrorCodeOf([&] { first->Read(buffer, 1); }), CAIRN_READERR) << "short without ignore";
}

TEST_F(EngineFile, WritingNothingCutsTheFileAndRegrownBytesReadZero) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    auto file = Created("cut.dat", inMemory, std::string(70000, 'x'));
    file->Seek(5);
    file->Write(nullptr, 0);
    EXPECT_EQ(file->GetSize(), 5);
    file->Seek(70000);
    file->Write(nullptr, 0);
    EXPECT_EQ(Contents(*file), std::string(5, 'x') + std::string(69995, '\0'));
    file->WriteAt(140000, "y", 1);
    EXPECT_EQ(file->GetSize(), 140001);
    char byte = 1;
    file->ReadAt(100000, &byte, 1);
    EXPECT_EQ(byte, 0);
    file->CloseFile();
    file->DeleteFile();
  }
}

TEST_F(EngineFile, StringsAreLengthPrefixedAndCutOnACharacter) {
  for (bool inMemory : {false, true}) {
    auto file = Created("s.dat", inMemory);
    std::string longText = std::string(200, 'b');
    for (int i = 0; i < 30; ++i) longText += "\xC3\xA4";  // "ä": 2 bytes
    file->WriteString("name");
    file->WriteString(longText);
    file->Seek(0);
    EXPECT_EQ(file->ReadString(), "name");
    std::string cut = file->ReadString();
    EXPECT_EQ(cut.size(), 254u) << "255 would split a character";
    EXPECT_EQ(cut, longText.substr(0, 254));
    EXPECT_EQ(file->ReadString(true), "");
    file->CloseFile();
    file->DeleteFile();
  }
}

TEST_F(EngineFile, InMemoryLockEmulation) {
  auto file = Created("locks.dat", true);
  auto other = File("locks.dat", true);
  other->OpenFile();
  EXPECT_TRUE(file->LockRegion(10, 10, true));
  EXPECT_FALSE(other->LockRegion(15, 10, true));
  EXPECT_FALSE(file->LockRegion(15, 10, true)) << "the same holder too";
  EXPECT_FALSE(file->LockRegion(5, 30, true)) << "an enclosing range";
  EXPECT_TRUE(other->LockRegion(20, 10, true));
  EXPECT_FALSE(file->LockRegion(12, 10, false)) << "no lock begins at 12";
  EXPECT_FALSE(file->LockRegion(10, 5, false)) << "not the held length";
  EXPECT_FALSE(file->LockRegion(30, 0, true));
  EXPECT_TRUE(file->LockRegion(10, 10, false));
  EXPECT_TRUE(other->LockRegion(15, 5, true));
}

TEST_F(EngineFile, DiskLocksBetweenHandlesOfOneSharedObject) {
  auto file = Created("shared.dat", false, "data");
  auto other = File("shared.dat");
  other->OpenFile();
  ASSERT_EQ(file->BaseFile(), other->BaseFile()) << "one object, one descriptor";
  const int64_t high = FEngine.FLargeFileSupport ? INT64_MAX - 1 : 4294967294LL;
  EXPECT_TRUE(file->LockRegion(high, 1, true));
  EXPECT_FALSE(other->LockRegion(high, 1, true));
  EXPECT_FALSE(file->LockRegion(high - 10, 11, true));
  EXPECT_TRUE(other->LockRegion(high - 1, 1, true));
  EXPECT_TRUE(other->LockRegion(high, 1, false)) << "any handle of the object may release";
  EXPECT_TRUE(file->LockRegion(high, 1, true));
}

TEST_F(EngineFile, RenameNeverReplacesAndNeverMovesAFileInUse) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    auto from = Created("from.dat", inMemory, "from");
    from->CloseFile();
    Created("to.dat", inMemory, "to")->CloseFile();
    EXPECT_EQ(ErrorCodeOf([&] { from->RenameFile(File("to.dat", inMemory)->FFileName); }),
              CAIRN_OSEACCES);
    from->OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { from->RenameFile(File("new.dat", inMemory)->FFileName); }),
              CAIRN_OSEACCES)
        << "in use";
    EXPECT_EQ(Contents(*from), "from");
    from->CloseFile();
    auto to = File("to.dat", inMemory);
    to->OpenFile();
    EXPECT_EQ(Contents(*to), "to");
    to->CloseFile();

    from->RenameFile(File("new.dat", inMemory)->FFileName);
    EXPECT_FALSE(File("from.dat", inMemory)->Exists());
    from->OpenFile();
    EXPECT_EQ(Contents(*from), "from");
    from->CloseFile();
    EXPECT_EQ(ErrorCodeOf([&] { from->DeleteFile(); }), 0);
  }
}

TEST_F(EngineFile, TempFileNamesTakeTheFirstFreeNumber) {
  std::string prefix =
      std::to_string(std::llabs(static_cast<int32_t>(CurrentThreadId()))).substr(0, 5);
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    std::string directory = inMemory ? "/memory" : FDir.Path();
    std::vector<std::unique_ptr<TEngineFile>> taken;
    for (int i = 0; i < 2; ++i) taken.push_back(Created(prefix + std::to_string(i) + ".tmp", inMemory));
    std::string name = FEngine.GetTempFileName("  " + directory + " ", ".tmp", inMemory, false);
    EXPECT_EQ(name, directory + "/" + prefix + "2.tmp");
    if (!inMemory) {
      EXPECT_TRUE(RegularFileExists(name)) << "the name is taken by creating the file";
      EXPECT_EQ(FEngine.GetTempFileName(directory, ".tmp", false, false),
                directory + "/" + prefix + "3.tmp");
    }
  }
}

TEST_F(EngineFile, GetFileNames) {
  for (const char* name : {"b.dat", "A.dat", "c.idx"}) {
    Created(name, true)->CloseFile();
    Created(name, false)->CloseFile();
  }
  struct TCase {
    bool IncludePath, IncludeExtensions;
    std::vector<std::string> Memory, Disk;
  } cases[] = {
      {false, false, {"A", "b"}, {"A", "b"}},
      {false, true, {"A.dat", "b.dat"}, {"A.dat", "b.dat"}},
      {true, false, {"/memory/A", "/memory/b"}, {"A", "b"}},
      {true, true, {"/memory/A.dat", "/memory/b.dat"}, {"A.dat", "b.dat"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> list;
    FEngine.GetFileNames(true, "/memory/*.DAT", c.IncludePath, c.IncludeExtensions, list);
    EXPECT_EQ(list, c.Memory);
    FEngine.GetFileNames(false, FDir.Path() + "/*.dat", c.IncludePath, c.IncludeExtensions, list);
    EXPECT_EQ(list, c.Disk);
  }
}

TEST_F(EngineFile, FailedWritesAndFlushesRaiseWriteErrors) {
  auto file = Created("full.dat", false, "before");
  TFaultInjectingOSCalls faults;
  TOSCallsScope scope(faults);
  faults.Add({TOSCall::Write, 1, ENOSPC});
  const ECairnEngineError full = test::ErrorRaisedBy([&] { file->WriteAt(0, "after", 5); });
  EXPECT_EQ(full.ErrorCode(), CAIRN_WRITEERR);
  EXPECT_EQ(full.SystemErrorCode(), ENOSPC);
  faults.Add({TOSCall::Sync, 1, EIO});
  EXPECT_EQ(ErrorCodeOf([&] { file->Flush(); }), CAIRN_WRITEERR);
  faults.Add({TOSCall::Read, 1, EIO});
  char buffer[6];
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadAt(0, buffer, 6); }), CAIRN_READERR);
  EXPECT_EQ(Contents(*file), "before");
}

TEST_F(EngineFile, FreeAllFilesLeavesHeldFilesUsable) {
  auto disk = Created("a.dat", false, "disk");
  auto memory = Created("a.dat", true, "memory");
  FEngine.FreeAllFiles();
  EXPECT_EQ(FEngine.FileRegistry(false).Count(), 0u);
  EXPECT_EQ(FEngine.FileRegistry(true).Count(), 0u);
  EXPECT_EQ(Contents(*disk), "disk");
  EXPECT_EQ(Contents(*memory), "memory");
  disk->CloseFile();
  memory->CloseFile();
  EXPECT_FALSE(memory->Exists());
}

}  // namespace
}  // namespace cairn
