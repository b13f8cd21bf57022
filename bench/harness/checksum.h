// The checksum that every read of the comparison workload folds what it read
// into. Each adapter must reproduce, value for value and in the same order,
// the checksum the workload computes from its own model of the table; a
// differing checksum means the engine returned other data, or in another
// order, than it was given.
//
// Order matters: the fold of (a, b) differs from that of (b, a). Every field
// is folded with its length, so moving bytes between fields changes the sum
// too. A missing (null) string value folds as the empty string. Folding a
// memo of 1 MiB takes well under a millisecond, small against reading it.
#pragma once

#include <cstdint>
#include <string_view>

namespace cairn::bench {

class TChecksum {
 public:
  // One record: its key and its five fields.
  void AddRecord(int32_t key, std::string_view name, std::string_view username,
                 std::string_view password1, std::string_view password2, std::string_view notes);
  // The notes alone of the record with this key.
  void AddNotes(int32_t key, std::string_view notes);

  uint64_t Value() const { return FState; }

 private:
  void AddWord(uint64_t word);
  void AddBytes(std::string_view bytes);

  uint64_t FState = 0x6A09E667F3BCC908ULL;
};

}  // namespace cairn::bench
