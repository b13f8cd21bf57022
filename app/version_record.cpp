#include "app/version_record.h"

namespace cairn {

const TVersionRecord& ProgramVersionRecord() {
  static const TVersionRecord record = {
      .ProductName = "qevZarn",
      .FileVersion = CAIRN_PROGRAM_VERSION,
      .ProductVersion = CAIRN_PROGRAM_VERSION,
      .FileDescription = "qevZarn password book",
      .LegalCopyright = "Copyright \u00a9 the qevZarn authors",
      .CompanyName = "the qevZarn authors",
#ifdef NDEBUG
      .FileFlags = 0,
#else
      .FileFlags = kVersionDebug,
#endif
  };
  return record;
}

std::string VersionInfoString(const TVersionRecord& record, std::string_view name) {
  const struct {
    std::string_view Name;
    const std::string& Value;
  } values[] = {
      {"ProductName", record.ProductName},       {"FileVersion", record.FileVersion},
      {"ProductVersion", record.ProductVersion}, {"FileDescription", record.FileDescription},
      {"LegalCopyright", record.LegalCopyright}, {"CompanyName", record.CompanyName},
  };
  std::string text;
  for (const auto& value : values) {
    if (value.Name == name) text = value.Value;
  }
  if (name != "FileVersion") return text;
  const struct {
    uint32_t Flag;
    const char* Suffix;
  } suffixes[] = {
      {kVersionDebug, " (Debug)"},
      {kVersionPreRelease, " (Pre-Release)"},
      {kVersionPatched, " (Patched)"},
      {kVersionPrivateBuild, " (Private Build)"},
      {kVersionInfoInferred, " (Information Inferred)"},
      {kVersionSpecialBuild, " (Special Build)"},
  };
  for (const auto& suffix : suffixes) {
    if ((record.FileFlags & suffix.Flag) != 0) text += suffix.Suffix;
  }
  return text;
}

std::string GetVersionInfoString(std::string_view name) {
  return VersionInfoString(ProgramVersionRecord(), name);
}

}  // namespace cairn
