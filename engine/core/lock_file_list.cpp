#include "engine/core/lock_file_list.h"

#include <limits>

#include "platform/text.h"

namespace cairn {

namespace {

void PutInt32(std::string& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

int32_t GetInt32(std::string_view bytes, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t NextUpdateCount(int32_t count) {
  return count == std::numeric_limits<int32_t>::max() ? 1 : count + 1;
}

std::string EncodeLockFileList(int32_t updateCount, const std::vector<std::string>& names) {
  std::string entries;
  for (const auto& name : names) {
    const size_t length = Utf8PrefixLength(name, 255);
    entries.push_back(static_cast<char>(length));
    entries.append(name, 0, length);
  }
  std::string out;
  PutInt32(out, updateCount);
  PutInt32(out, static_cast<int32_t>(4 + entries.size()));
  out += entries;
  return out;
}

int32_t DecodeUpdateCount(std::string_view header) { return GetInt32(header, 0); }

int32_t DecodeListSize(std::string_view header) { return GetInt32(header, 4); }

bool ValidLockFileListSize(int32_t listSize, int64_t fileSize) {
  return listSize >= 4 && listSize <= kMaxLockFileListSize &&
         kLockFileHeaderSize + (listSize - 4) <= fileSize;
}

bool DecodeLockFileEntries(std::string_view entries, std::vector<std::string>& names) {
  names.clear();
  size_t pos = 0;
  while (pos < entries.size()) {
    if (names.size() == static_cast<size_t>(kMaxLockFileTables)) return false;
    const size_t length = static_cast<uint8_t>(entries[pos]);
    if (length > entries.size() - pos - 1) return false;
    names.emplace_back(entries.substr(pos + 1, length));
    pos += 1 + length;
  }
  return true;
}

}  // namespace cairn
