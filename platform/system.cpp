#include "platform/system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/path.h"
#include "platform/os_calls.h"

namespace cairn {
namespace {

// A directory that only its owner, the calling user, can reach.
bool IsPrivateDirectory(const std::string& path) {
  struct stat st {};
  return OSCalls().LStat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string MakePrivateTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  const std::string_view base = (env != nullptr && *env == '/') ? env : "/tmp";
  const std::string path =
      WithTrailingDelimiter(WithoutTrailingDelimiter(base)) + "cairn-" + std::to_string(geteuid());
  if ((OSCalls().MakeDir(path.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateDirectory(path))
    return WithTrailingDelimiter(path);
  // The usual name is taken by something we must not trust, or cannot be
  // made: make a new one.
  std::string pattern = path + "-XXXXXX";
  if (OSCalls().MakeTempDir(pattern.data()) == nullptr) return {};
  return WithTrailingDelimiter(pattern);
}

std::string GetTempDirectory() {
  static const std::string directory = MakePrivateTempDirectory();
  return directory;
}

std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return CurrentDirectory();
  return WithTrailingDelimiter(exe.parent_path().string());
}

std::string CurrentDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string("./") : WithTrailingDelimiter(cwd.string());
}

int FillRandom(void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < count) {
    ssize_t n = OSCalls().GetRandom(bytes + got, count - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      return EIO;  // a source that gives nothing would never finish
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int CreateGuidText(std::string& text) {
  uint8_t b[16] = {};
  if (int error = FillRandom(b, sizeof b); error != 0) return error;
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  char guid[39];
  std::snprintf(guid, sizeof guid,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  text = guid;
  return 0;
}

TLocalDateTime LocalDateTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm {};
  localtime_r(&seconds, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,           tm.tm_hour,
          tm.tm_min,         tm.tm_sec,     static_cast<int>(ms.count())};
}

int ExpandTwoDigitYear(int year) {
  const int pivot = LocalDateTime().Year - 50;
  int expanded = pivot - pivot % 100 + year;
  if (expanded < pivot) expanded += 100;
  return expanded;
}

}  // namespace cairn
