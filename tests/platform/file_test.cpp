#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_calls.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

constexpr int64_t k2p32 = 4294967296LL;

std::unique_ptr<TPlatformFile> OpenOrFail(const std::string& path, bool readOnly = false,
                                          bool exclusive = false) {
  std::unique_ptr<TPlatformFile> file;
  int error = TPlatformFile::Open(path, readOnly, exclusive, file);
  EXPECT_EQ(error, 0) << path << ": " << std::strerror(error);
  return file;
}

// A child process that holds its own descriptor on a file and locks or
// unlocks ranges on command: "L offset length" or "U offset length",
// answering '1' for done and '0' for refused.
class TLockChild {
 public:
  explicit TLockChild(const std::string& path, bool exclusive = false) {
    int toChild[2], toParent[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(toParent), 0);
    FPid = fork();
    if (FPid == 0) {
      close(toChild[1]);
      close(toParent[0]);
      Serve(path, exclusive, toChild[0], toParent[1]);
    }
    close(toChild[0]);
    close(toParent[1]);
    FCommands = toChild[1];
    FAnswers = toParent[0];
    EXPECT_EQ(Answer(), '1') << "the child could not open " << path;
  }

  ~TLockChild() {
    if (FPid > 0) Kill();
    close(FCommands);
    close(FAnswers);
  }

  bool Lock(int64_t offset, int64_t length) { return Send('L', offset, length); }
  bool Unlock(int64_t offset, int64_t length) { return Send('U', offset, length); }

  // kill -9, and wait until the process is gone.
  void Kill() {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  [[noreturn]] static void Serve(const std::string& path, bool exclusive, int in, int out) {
    std::unique_ptr<TPlatformFile> file;
    char ok = TPlatformFile::Open(path, false, exclusive, file) == 0 ? '1' : '0';
    if (write(out, &ok, 1) != 1) _exit(1);
    char line[64];
    for (;;) {
      ssize_t n = read(in, line, sizeof line - 1);
      if (n <= 0) _exit(0);
      line[n] = '\0';
      long long offset = 0, length = 0;
      char command = 0;
      if (std::sscanf(line, "%c %lld %lld", &command, &offset, &length) != 3) _exit(2);
      int result = command == 'L' ? file->Lock(offset, length) : file->Unlock(offset, length);
      char answer = result == 0 ? '1' : '0';
      if (write(out, &answer, 1) != 1) _exit(1);
    }
  }

  bool Send(char command, int64_t offset, int64_t length) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%c %lld %lld", command,
                          static_cast<long long>(offset), static_cast<long long>(length));
    EXPECT_EQ(write(FCommands, line, static_cast<size_t>(n)), n);
    return Answer() == '1';
  }

  char Answer() {
    char answer = 0;
    EXPECT_EQ(read(FAnswers, &answer, 1), 1);
    return answer;
  }

  pid_t FPid = -1;
  int FCommands = -1;
  int FAnswers = -1;
};

class PlatformFile : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFileBytes(FPath, "0123456789"); }

  test::TTempDir FDir;
  std::string FPath = FDir.File("locks.dat");
};

// The holder (a second handle in this process, or another process) locks
// byte b; the other side sees the overlap rules around it.
struct TLockCase {
  const char* Name;
  int64_t Byte;
};
constexpr TLockCase kLockCases[] = {
    {"low", 100},
    {"near 2^32-1", k2p32 - 2},
    {"at 2^32-1", k2p32 - 1},
    {"near 2^63-2", kShareLockByte - 2},
    {"at 2^63-2", kShareLockByte - 1},
};

TEST_F(PlatformFile, TwoHandlesInOneProcessExcludeEachOther) {
  for (const TLockCase& c : kLockCases) {
    SCOPED_TRACE(c.Name);
    auto holder = OpenOrFail(FPath);
    auto other = OpenOrFail(FPath);
    ASSERT_EQ(holder->Lock(c.Byte, 1), 0);
    EXPECT_EQ(other->Lock(c.Byte, 1), kLockRefused);
    EXPECT_EQ(other->Lock(c.Byte - 1, 2), kLockRefused) << "an enclosing range";
    EXPECT_EQ(holder->Lock(c.Byte, 1), kLockRefused) << "the same handle twice";
    EXPECT_EQ(other->Lock(c.Byte - 2, 1), 0) << "a disjoint byte";
    EXPECT_EQ(other->Unlock(c.Byte, 1), kLockRefused) << "not its lock";
    ASSERT_EQ(holder->Unlock(c.Byte, 1), 0);
    EXPECT_EQ(other->Lock(c.Byte, 1), 0);
  }
}

TEST_F(PlatformFile, LocksBetweenProcesses) {
  for (const TLockCase& c : kLockCases) {
    SCOPED_TRACE(c.Name);
    auto mine = OpenOrFail(FPath);
    {
      TLockChild child(FPath);
      ASSERT_TRUE(child.Lock(c.Byte, 1));
      EXPECT_EQ(mine->Lock(c.Byte, 1), kLockRefused);
      EXPECT_EQ(mine->Lock(c.Byte - 1, 2), kLockRefused) << "an enclosing range";
      EXPECT_EQ(mine->Lock(c.Byte - 2, 1), 0) << "a disjoint byte";
      EXPECT_FALSE(child.Lock(c.Byte - 2, 1)) << "held by this process";
      EXPECT_FALSE(child.Lock(c.Byte, 1)) << "the same handle twice";
      ASSERT_TRUE(child.Unlock(c.Byte, 1));
      EXPECT_EQ(mine->Lock(c.Byte, 1), 0) << "granted after the unlock";
      ASSERT_EQ(mine->Unlock(c.Byte, 1), 0);
      ASSERT_TRUE(child.Lock(c.Byte, 1));
      EXPECT_EQ(mine->Lock(c.Byte, 1), kLockRefused);
      child.Kill();
    }
    EXPECT_EQ(mine->Lock(c.Byte, 1), 0) << "granted after kill -9 of the holder";
  }
}

TEST_F(PlatformFile, ClosingAnUnrelatedDescriptorKeepsTheLocks) {
  auto holder = OpenOrFail(FPath);
  ASSERT_EQ(holder->Lock(500, 10), 0);
  TLockChild child(FPath);
  EXPECT_FALSE(child.Lock(505, 1));
  // Another handle of the engine and a plain descriptor come and go.
  OpenOrFail(FPath).reset();
  int fd = ::open(FPath.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_FALSE(child.Lock(505, 1)) << "the lock went with an unrelated close";
  auto other = OpenOrFail(FPath);
  EXPECT_EQ(other->Lock(505, 1), kLockRefused);
}

TEST_F(PlatformFile, ClosingTheHolderReleasesItsLocks) {
  auto holder = OpenOrFail(FPath);
  ASSERT_EQ(holder->Lock(7, 3), 0);
  holder.reset();
  auto other = OpenOrFail(FPath);
  EXPECT_EQ(other->Lock(7, 3), 0);
  TLockChild child(FPath);
  EXPECT_FALSE(child.Lock(8, 1));
}

TEST_F(PlatformFile, ConcurrentLockersNeverHoldOverlappingRangesTogether) {
  // Two threads with descriptors of their own, and two sharing one, as the
  // handles of one engine file do. Every range overlaps every other one.
  auto first = OpenOrFail(FPath), second = OpenOrFail(FPath), shared = OpenOrFail(FPath);
  TPlatformFile* files[] = {first.get(), second.get(), shared.get(), shared.get()};
  std::atomic<int> holders{0}, grants{0};
  std::atomic<bool> together{false};
  std::vector<std::thread> threads;
  for (TPlatformFile* file : files) {
    threads.emplace_back([&, file] {
      for (int i = 0; i < 2000; ++i) {
        int64_t offset = 1000 + i % 3;
        if (file->Lock(offset, 4) != 0) continue;
        if (holders.fetch_add(1) != 0) together = true;
        ++grants;
        holders.fetch_sub(1);
        if (file->Unlock(offset, 4) != 0) together = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(together.load());
  EXPECT_GT(grants.load(), 0);
}

TEST_F(PlatformFile, InvalidRangesAndUnlocksAreRefused) {
  auto file = OpenOrFail(FPath);
  EXPECT_EQ(file->Lock(10, 0), kLockRefused) << "length 0 would mean to the end";
  EXPECT_EQ(file->Lock(-1, 1), kLockRefused);
  EXPECT_EQ(file->Lock(kShareLockByte, 1), kLockRefused) << "the reserved byte";
  EXPECT_EQ(file->Lock(kShareLockByte - 1, 2), kLockRefused);
  ASSERT_EQ(file->Lock(10, 10), 0);
  EXPECT_EQ(file->Unlock(10, 5), kLockRefused) << "must name the held range exactly";
  EXPECT_EQ(file->Unlock(12, 8), kLockRefused);
  EXPECT_EQ(file->Unlock(10, 10), 0);
  EXPECT_EQ(file->Unlock(10, 10), kLockRefused) << "no longer held";
}

// A range locked over ranges its descriptor holds already takes them in,
// and is refused while anybody else holds a byte of it.
TEST_F(PlatformFile, LockingARangeOverRangesHeldAlready) {
  const auto all = [](int64_t, int64_t) { return true; };
  auto holder = OpenOrFail(FPath);
  auto other = OpenOrFail(FPath);
  // Made before this process holds anything, so that the child's copy of
  // the process's range table starts empty.
  TLockChild child(FPath);
  for (int64_t b : {100, 105, 110}) ASSERT_EQ(holder->Lock(b, 1), 0);
  // Not every range inside is one the caller names: refused, nothing changed.
  EXPECT_EQ(holder->LockOver(90, 30, [](int64_t first, int64_t) { return first != 105; }),
            kLockRefused);
  EXPECT_EQ(other->Lock(95, 1), 0) << "the range was not taken";
  EXPECT_EQ(holder->LockOver(90, 30, all), kLockRefused) << "another handle holds a byte";
  ASSERT_EQ(other->Unlock(95, 1), 0);
  ASSERT_EQ(holder->Lock(200, 10), 0);
  EXPECT_EQ(holder->LockOver(205, 30, all), kLockRefused) << "a range reaching in from before";
  EXPECT_EQ(holder->LockOver(190, 15, all), kLockRefused) << "a range reaching out after";
  ASSERT_EQ(holder->Unlock(200, 10), 0);
  ASSERT_TRUE(child.Lock(115, 1));
  EXPECT_EQ(holder->LockOver(90, 30, all), kLockRefused) << "another process holds a byte";
  EXPECT_EQ(holder->Unlock(105, 1), 0) << "the held ranges are as they were";
  ASSERT_EQ(holder->Lock(105, 1), 0);
  ASSERT_TRUE(child.Unlock(115, 1));
  ASSERT_EQ(holder->LockOver(90, 30, all), 0);
  EXPECT_FALSE(child.Lock(95, 1));
  EXPECT_FALSE(child.Lock(105, 1));
  EXPECT_EQ(other->Lock(110, 1), kLockRefused);
  // The ranges taken in are part of the whole and go with it.
  EXPECT_EQ(holder->Unlock(105, 1), kLockRefused);
  ASSERT_EQ(holder->Unlock(90, 30), 0);
  EXPECT_TRUE(child.Lock(105, 1));
  EXPECT_EQ(other->Lock(110, 1), 0);
}

// A read lock would not keep out a reader of another process: a read-only
// descriptor takes no lock at all, and leaves the range to others.
TEST_F(PlatformFile, ReadOnlyDescriptorsTakeNoLocks) {
  auto reader = OpenOrFail(FPath, true);
  EXPECT_EQ(reader->Lock(40, 1), EACCES);
  EXPECT_EQ(reader->Unlock(40, 1), kLockRefused) << "nothing held";
  TLockChild child(FPath);
  EXPECT_TRUE(child.Lock(40, 1));
  EXPECT_EQ(reader->Lock(40, 1), EACCES) << "an access failure, not a refusal to retry";
}

TEST_F(PlatformFile, ShareModes) {
  {
    auto shared = OpenOrFail(FPath);
    auto alsoShared = OpenOrFail(FPath, true);
    std::unique_ptr<TPlatformFile> exclusive;
    EXPECT_EQ(TPlatformFile::Open(FPath, false, true, exclusive), kShareModeRefused);
    EXPECT_EQ(TPlatformFile::Open(FPath, true, true, exclusive), kShareModeRefused);
  }
  auto exclusive = OpenOrFail(FPath, false, true);
  std::unique_ptr<TPlatformFile> other;
  EXPECT_EQ(TPlatformFile::Open(FPath, false, false, other), kShareModeRefused);
  EXPECT_EQ(TPlatformFile::Open(FPath, true, false, other), kShareModeRefused);
}

// A shared descriptor that is the file's only one may hold it alone for a
// while; any other open, here or in another process, refuses that.
TEST_F(PlatformFile, HoldingAloneAndSharingAgain) {
  auto shared = OpenOrFail(FPath);
  {
    auto other = OpenOrFail(FPath, true);
    EXPECT_EQ(shared->HoldAlone(), kShareModeRefused);
    EXPECT_EQ(other->HoldAlone(), kShareModeRefused) << "read-only";
  }
  {
    TLockChild child(FPath);
    EXPECT_EQ(shared->HoldAlone(), kShareModeRefused);
  }
  ASSERT_EQ(shared->HoldAlone(), 0);
  std::unique_ptr<TPlatformFile> later;
  EXPECT_EQ(TPlatformFile::Open(FPath, true, false, later), kShareModeRefused);
  EXPECT_EQ(shared->ShareAgain(), 0);
  EXPECT_EQ(TPlatformFile::Open(FPath, true, false, later), 0);
}

TEST_F(PlatformFile, ExclusiveOpenOfAnotherProcessIsRefusedAtOnce) {
  TLockChild child(FPath, true);
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<TPlatformFile> file;
  EXPECT_EQ(TPlatformFile::Open(FPath, false, false, file), kShareModeRefused);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(PlatformFile, CreateNeverWipesAFileThatIsOpen) {
  TLockChild child(FPath);
  std::unique_ptr<TPlatformFile> file;
  EXPECT_EQ(TPlatformFile::Create(FPath, TPlatformFile::TCreateMode::Replace, file),
            kShareModeRefused);
  EXPECT_EQ(test::ReadFileBytes(FPath), "0123456789");
  child.Kill();
  ASSERT_EQ(TPlatformFile::Create(FPath, TPlatformFile::TCreateMode::Replace, file), 0);
  EXPECT_EQ(test::ReadFileBytes(FPath), "");
}

TEST_F(PlatformFile, CreateModes) {
  std::unique_ptr<TPlatformFile> file;
  std::string fresh = FDir.File("fresh.dat");
  ASSERT_EQ(TPlatformFile::Create(fresh, TPlatformFile::TCreateMode::New, file), 0);
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Every descriptor on the file is close-on-exec.
  int descriptors = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != fresh) continue;
    ++descriptors;
    EXPECT_TRUE(fcntl(std::stoi(entry.path().filename()), F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(descriptors, 1);
  file.reset();
  EXPECT_EQ(TPlatformFile::Create(fresh, TPlatformFile::TCreateMode::New, file), EEXIST);
  std::string link = FDir.File("link.dat");
  ASSERT_EQ(symlink(FPath.c_str(), link.c_str()), 0);
  EXPECT_EQ(TPlatformFile::Create(link, TPlatformFile::TCreateMode::ReplaceNoFollow, file), ELOOP);
  EXPECT_EQ(test::ReadFileBytes(FPath), "0123456789");
}

TEST_F(PlatformFile, TransfersLoopOverShortCountsAndInterrupts) {
  TFaultInjectingOSCalls faults;
  TOSCallsScope scope(faults);
  auto file = OpenOrFail(FPath);
  faults.Add({TOSCall::Write, 1, 0, 3});
  faults.Add({TOSCall::Write, 2, EINTR});
  faults.Add({TOSCall::Read, 1, EINTR});
  faults.Add({TOSCall::Read, 2, 0, 4});
  size_t done = 0;
  ASSERT_EQ(file->Write(2, "abcdefgh", 8, done), 0);
  EXPECT_EQ(done, 8u);
  char buffer[16] = {};
  ASSERT_EQ(file->Read(0, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(std::string(buffer, done), "01abcdefgh");
  EXPECT_EQ(faults.Count(TOSCall::Write), 3);

  faults.Add({TOSCall::Write, 4, ENOSPC});
  EXPECT_EQ(file->Write(0, "x", 1, done), ENOSPC);
  EXPECT_EQ(done, 0u);
  faults.Add({TOSCall::Read, 0, EIO, -1, 0});
  EXPECT_EQ(file->Read(0, buffer, 1, done), EIO);
}

TEST_F(PlatformFile, OffsetsBeyondTheLargestAreRejected) {
  auto file = OpenOrFail(FPath);
  size_t done = 0;
  char byte = 0;
  EXPECT_EQ(file->Write(INT64_MAX, &byte, 1, done), EFBIG);
  EXPECT_EQ(file->Read(-1, &byte, 1, done), EINVAL);
}

}  // namespace
}  // namespace cairn
