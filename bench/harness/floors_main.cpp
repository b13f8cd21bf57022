// The floors: what the machine itself takes for the work underneath an
// engine's operations, measured in the same run as the engines, so that their
// figures can be read against it.
//
//   blowfish-cbc-encrypt, blowfish-cbc-decrypt  MB/s (10^6 bytes a second)
//       of nettle's Blowfish in CBC mode over 4 KiB buffers, the chain
//       starting from a zero vector in every buffer, as the engine enciphers
//       its records, pages and blocks
//   pread-4k      µs for one pread of 4 KiB at a random 4 KiB boundary of a
//                 64 MiB file held in the operating system's cache: what a
//                 cache miss of the engine costs at least
//   lock-unlock   µs for a byte-range lock and its unlock on an open file
//                 description (F_OFD_SETLK), the calls of the engine's locks
//   fdatasync-4k  µs for overwriting 4 KiB and fdatasync, on the file system
//                 of the data directory: what a commit that must reach the
//                 disk costs at least
//
// Usage: harness_floors --dir DIR (an existing directory; a temporary file is
// made in it and removed). Prints one line per floor:
//   floor <TAB> name <TAB> value <TAB> unit
#include <fcntl.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/harness/bench_random.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr size_t kPageSize = 4096;
constexpr size_t kFileSize = 64 * 1024 * 1024;

// Seconds per call of work, which is called in rounds of callsPerRound until
// at least minSeconds have passed.
template <class TWork>
double PerCall(double minSeconds, int64_t callsPerRound, TWork work) {
  int64_t calls = 0;
  const TClock::time_point start = TClock::now();
  double seconds = 0;
  do {
    for (int64_t i = 0; i < callsPerRound; ++i) work();
    calls += callsPerRound;
    seconds = std::chrono::duration<double>(TClock::now() - start).count();
  } while (seconds < minSeconds);
  return seconds / static_cast<double>(calls);
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void Print(std::string_view name, double value, std::string_view unit) {
  std::printf("floor\t%.*s\t%.3f\t%.*s\n", static_cast<int>(name.size()), name.data(), value,
              static_cast<int>(unit.size()), unit.data());
  std::fflush(stdout);
}

void BlowfishBlocks(const void* schedule, size_t length, uint8_t* dst, const uint8_t* src) {
  blowfish_encrypt(static_cast<const blowfish_ctx*>(schedule), length, dst, src);
}

void BlowfishInverseBlocks(const void* schedule, size_t length, uint8_t* dst, const uint8_t* src) {
  blowfish_decrypt(static_cast<const blowfish_ctx*>(schedule), length, dst, src);
}

void CipherFloors() {
  std::random_device device;
  uint8_t key[16];
  for (uint8_t& byte : key) byte = static_cast<uint8_t>(device());
  blowfish_ctx schedule;
  static_cast<void>(blowfish_set_key(&schedule, sizeof key, key));

  std::vector<uint8_t> buffer(kPageSize);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  const auto megabytesPerSecond = [](double secondsPerBuffer) {
    return static_cast<double>(kPageSize) / secondsPerBuffer / 1e6;
  };
  const double encrypt = PerCall(0.5, 256, [&] {
    uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};
    cbc_encrypt(&schedule, BlowfishBlocks, BLOWFISH_BLOCK_SIZE, iv, buffer.size(), buffer.data(),
                buffer.data());
  });
  const double decrypt = PerCall(0.5, 256, [&] {
    uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};
    cbc_decrypt(&schedule, BlowfishInverseBlocks, BLOWFISH_BLOCK_SIZE, iv, buffer.size(),
                buffer.data(), buffer.data());
  });
  Print("blowfish-cbc-encrypt", megabytesPerSecond(encrypt), "MB/s");
  Print("blowfish-cbc-decrypt", megabytesPerSecond(decrypt), "MB/s");
}

// A scratch file in the data directory, removed with the object.
class TScratchFile {
 public:
  explicit TScratchFile(const std::string& directory) : FPath(directory + "/floors-XXXXXX") {
    FDescriptor = mkstemp(FPath.data());
    if (FDescriptor < 0) Fail("creating a file in " + directory);
  }
  ~TScratchFile() {
    close(FDescriptor);
    unlink(FPath.c_str());
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  int Descriptor() const { return FDescriptor; }

 private:
  std::string FPath;
  int FDescriptor;
};

void FileFloors(const std::string& directory) {
  TScratchFile file(directory);
  const int fd = file.Descriptor();
  std::vector<char> page(kPageSize, 'x');
  for (size_t offset = 0; offset < kFileSize; offset += kPageSize)
    if (pwrite(fd, page.data(), page.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(page.size()))
      Fail("writing the scratch file");
  // Written out before any timing, so that the first fdatasync below does
  // not carry the whole file.
  if (fsync(fd) != 0) Fail("fsync");

  cairn::bench::TBenchRandom random(1);
  const double read = PerCall(0.5, 1000, [&] {
    const auto offset = static_cast<off_t>(random.Below(kFileSize / kPageSize) * kPageSize);
    if (pread(fd, page.data(), page.size(), offset) != static_cast<ssize_t>(page.size()))
      Fail("pread");
  });
  Print("pread-4k", read * 1e6, "us");

  // Far beyond the end of the file, where the engine's locks lie.
  struct flock range = {};
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(1) << 40;
  range.l_len = 1;
  const double lock = PerCall(0.5, 1000, [&] {
    range.l_type = F_WRLCK;
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) Fail("locking");
    range.l_type = F_UNLCK;
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) Fail("unlocking");
  });
  Print("lock-unlock", lock * 1e6, "us");

  const double sync = PerCall(1.0, 10, [&] {
    if (pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size()))
      Fail("pwrite");
    if (fdatasync(fd) != 0) Fail("fdatasync");
  });
  Print("fdatasync-4k", sync * 1e6, "us");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--dir") {
    std::fprintf(stderr, "usage: %s --dir DIRECTORY\n", argc > 0 ? argv[0] : "harness_floors");
    return 2;
  }
  try {
    CipherFloors();
    FileFloors(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
