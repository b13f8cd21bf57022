// Reading INI files.
//
// Sections ("[name]") and keys are compared case-insensitively; blanks
// around section names, keys and values are trimmed; lines starting with
// ';' or '#' are comments. Values are taken as they stand: a backslash is an
// ordinary character, so Windows paths survive. Keys before the first section
// header belong to the section "". A missing or unreadable file reads as empty.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cairn {

class TIniFile {
 public:
  explicit TIniFile(const std::string& fileName);

  // The value of section/key, or defaultValue when either is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;

  // Parses INI text; used by the constructor and by tests.
  static TIniFile FromText(std::string_view text);

 private:
  TIniFile() = default;
  void Parse(std::string_view text);

  struct TEntry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  std::vector<TEntry> FEntries;
};

}  // namespace cairn
