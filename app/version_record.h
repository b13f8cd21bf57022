// The program's version record, compiled into the program: product name,
// file version, copyright and the file flags, with the engine's version
// beside them. The about box shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {

// File flags of a version record.
enum : uint32_t {
  kVersionDebug = 1,
  kVersionPreRelease = 2,
  kVersionPatched = 4,
  kVersionPrivateBuild = 8,
  kVersionInfoInferred = 16,
  kVersionSpecialBuild = 32,
};

struct TVersionRecord {
  std::string ProductName;
  std::string FileVersion;
  std::string ProductVersion;
  std::string FileDescription;
  std::string LegalCopyright;
  std::string CompanyName;
  uint32_t FileFlags = 0;
};

// The record of this program: its version comes from the project VERSION,
// and a build without NDEBUG is flagged as a debug build.
const TVersionRecord& ProgramVersionRecord();

// One value of a record by its name ("ProductName", "FileVersion",
// "ProductVersion", "FileDescription", "LegalCopyright", "CompanyName");
// empty for a name the record lacks. "FileVersion" is followed by one suffix
// per file flag set, in flag order: " (Debug)", " (Pre-Release)",
// " (Patched)", " (Private Build)", " (Information Inferred)",
// " (Special Build)".
std::string VersionInfoString(const TVersionRecord& record, std::string_view name);

// VersionInfoString of ProgramVersionRecord().
std::string GetVersionInfoString(std::string_view name);

}  // namespace cairn
