// Text rules of expressions: characters of UTF-8 text, the comparison of
// texts that index keys share, and LIKE patterns.
//
// Character counts and positions count UTF-8 characters (a lead byte and
// its continuation bytes); lengths given in bytes (partial lengths, sizes)
// count bytes. Letter case is the engine's single-byte mapping (A-Z and
// a-z), the same that builds the keys of case-insensitive indexes, so a
// condition gives the same rows with an index and without one. Nothing here
// allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/storage/key.h"

namespace cairn {

// The number of characters of a text.
size_t CharacterCount(std::string_view text);
// The byte offset after the first `characters` characters (the text's size
// when it has fewer).
size_t CharacterOffset(std::string_view text, size_t characters);
// The byte offset of the character after the one that starts at `offset`.
size_t NextCharacter(std::string_view text, size_t offset);

// Compares two texts as the keys of an index order them: byte by byte, a
// text that ends first is the lower one. With caseInsensitive both are
// upper-cased first; with a partial length only that many leading bytes of
// each take part; with a rank (a locale's collation, null for locale 0)
// bytes compare by their rank. -1, 0 or 1.
int CompareTexts(std::string_view a, std::string_view b, bool caseInsensitive,
                 int32_t partialLength, const TCollationRank* rank);

// Whether the whole text matches the pattern: "%" matches any run of
// characters (also none), "_" exactly one character, and the escape
// character (when not empty; one character) makes the pattern character
// after it literal. An escape at the end of the pattern matches nothing.
// Characters compare as CompareTexts does.
bool MatchLike(std::string_view text, std::string_view pattern, std::string_view escape,
               bool caseInsensitive);

}  // namespace cairn
