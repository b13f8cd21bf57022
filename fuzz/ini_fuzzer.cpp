// Fuzz target: the INI reader. No text makes it fail: every input reads as
// some entries. The values it gives are trimmed parts of one line, so none
// holds a line break or begins or ends with a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TIniFile ini = TIniFile::FromText(text);
  // The keys the password book reads, and a section and key the input
  // names itself: its first line's text.
  const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"Databases", "DataPath"}, {"Databases", "Help"}, {"", first}, {first, first}};
  for (const auto& [section, key] : keys) {
    const std::string value = ini.ReadString(section, key, "");
    if (value.find_first_of("\r\n") != std::string::npos || Trim(value) != value) std::abort();
  }
  return 0;
}
