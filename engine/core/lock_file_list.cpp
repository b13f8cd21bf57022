#include "engine/core/lock_file_list.h"

#include <limits>

#include "engine/foundation/byte_order.h"
#include "platform/text.h"

namespace cairn {

namespace {

void PutInt32(std::string& out, int32_t value) {
  uint8_t bytes[4];
  StoreLE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

int32_t GetInt32(std::string_view bytes, size_t offset) {
  return LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(bytes.data() + offset));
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
