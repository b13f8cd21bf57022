// Passwords drawn from the kernel's random source, with no GUI in it.
//
// A password is Length characters from the union of the chosen character
// classes, and every chosen class appears in it at least once. Each
// character is drawn uniformly from that union: a random byte is used only
// below the largest multiple of the union's size that fits in a byte, so no
// character is favoured. A draw that misses a chosen class is thrown away
// whole and drawn again, so that every password meeting the rules is
// equally likely. Every character is printable ASCII, so a password of n
// characters takes n bytes in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace cairn {

enum TCharacterClass : unsigned {
  ccLower = 1,    // a-z
  ccUpper = 2,    // A-Z
  ccDigits = 4,   // 0-9
  ccSymbols = 8,  // the 32 printable ASCII punctuation characters
};
using TCharacterClasses = unsigned;
constexpr TCharacterClasses kAllCharacterClasses = ccLower | ccUpper | ccDigits | ccSymbols;

// The characters of one class.
std::string_view CharacterClassAlphabet(TCharacterClass characterClass);

struct TPasswordRules {
  int Length = 20;
  TCharacterClasses Classes = kAllCharacterClasses;
};

// Why the rules cannot be met by a password of at most maxLength
// characters, for the user to read; empty when they can. They cannot when
// no class is chosen, when Length is below 1 or above maxLength, or when it
// is below the number of classes chosen.
std::string PasswordRulesProblem(const TPasswordRules& rules, int maxLength);

// A new password. Raises EError with PasswordRulesProblem's text when the
// rules cannot be met, and the engine's operating-system error when the
// random source fails (EIO for one that never gives a usable draw).
std::string GeneratePassword(const TPasswordRules& rules, int maxLength);

}  // namespace cairn
