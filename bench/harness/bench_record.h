// The records of the comparison workload: the password book's entry (an
// integer key, the entry name and user name of up to 50 characters, two
// passwords of up to 30 and a memo of notes), made deterministically from the
// key alone, so that every engine is fed the same data and the expected
// result of any read can be recomputed without keeping the table in memory.
//
// A record changes in three ways during the workload, and each field is a
// function of the key and of which change it carries (TRecordVersion).
//
// Names are unique case-insensitively and begin with a head of six letters
// that decides their case-insensitive order: comparing two names, the first
// difference is always inside the head. So the order of a case-insensitive
// index is the order of NameOrder(), under any collation that orders the
// letters a to z alphabetically whatever their case. Every string is ASCII,
// so its length in characters is its length in bytes; the memos are UTF-8
// text with a few non-ASCII words and never end inside a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cairn::bench {

constexpr size_t kNameSize = 50;
constexpr size_t kUsernameSize = 50;
constexpr size_t kPasswordSize = 30;
constexpr size_t kMinNotesSize = 100;
constexpr size_t kMaxNotesSize = 400;
constexpr size_t kSmallMemoSize = 4096;
constexpr size_t kLargeMemoSize = 1024 * 1024;

// The highest key a record may have: names draw their heads from a space of
// twice this many values, one half for the original names and the other for
// the changed ones.
constexpr int32_t kMaxKey = (1 << 27) - 1;

enum class TNotesKind : uint8_t { kOriginal, kSmallMemo, kLargeMemo };

// Which changes a record carries.
struct TRecordVersion {
  bool FNameChanged = false;
  bool FPassword1Changed = false;
  TNotesKind FNotes = TNotesKind::kOriginal;
};

struct TBenchRecord {
  int32_t FKey = 0;
  std::string FName;
  std::string FUsername;
  std::string FPassword1;
  std::string FPassword2;
  std::string FNotes;
};

// Key 1 to kMaxKey; the version's fields.
TBenchRecord MakeRecord(int32_t key, const TRecordVersion& version);
std::string MakeName(int32_t key, bool changed);
std::string MakePassword1(int32_t key, bool changed);
// Original notes of 100 to 400 bytes, or a memo of exactly 4 KiB or 1 MiB.
std::string MakeNotes(int32_t key, TNotesKind kind);

// The position of MakeName(key, changed) in the case-insensitive order of all
// names: distinct for every key and version, and ordered as the names are.
uint32_t NameOrder(int32_t key, bool changed);

// The same text with the case of every ASCII letter swapped, for lookups that
// must find a name case-insensitively.
std::string SwapCase(std::string_view text);

}  // namespace cairn::bench
