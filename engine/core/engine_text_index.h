// The types of the engine's text-index helpers (TDataEngine,
// engine_text_index.cpp): the character sets that split a text into words
// and the word list that splitting gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cairn {

// A 256-bit set of byte values.
using TCharSet = std::array<bool, 256>;

// One word of BuildWordList: the word and either its occurrence count or the
// 0-based position of its first kept character.
struct TWordListEntry {
  std::string Word;
  uint32_t Number = 0;
};
using TWordList = std::vector<TWordListEntry>;

}  // namespace cairn
