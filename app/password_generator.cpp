#include "app/password_generator.h"

#include <string.h>

#include <cerrno>
#include <cstdint>

#include "engine/foundation/errors.h"
#include "platform/exceptions.h"
#include "platform/secret_input.h"
#include "platform/system.h"

namespace cairn {

namespace {

constexpr TCharacterClass kClasses[] = {ccLower, ccUpper, ccDigits, ccSymbols};

// The random bytes one password may use before the source is taken for
// broken. A good source rejects at most 27% of the bytes (68 of 256 for the
// 94 characters of all classes), and a whole draw misses a class in at most
// 94% of the draws (4 characters, all 4 classes): a password takes about a
// hundred bytes on average, and a megabyte is never reached.
constexpr size_t kMaxRandomBytes = size_t{1} << 20;

int ClassCount(TCharacterClasses classes) {
  int count = 0;
  for (TCharacterClass c : kClasses) count += (classes & c) != 0 ? 1 : 0;
  return count;
}

// Random bytes, fetched from the kernel a block at a time; wiped when done.
// A source that fails, or whose bytes never make a password, raises the
// engine's operating-system error.
class TRandomBytes {
 public:
  ~TRandomBytes() { explicit_bzero(FBlock, sizeof FBlock); }

  uint8_t Next() {
    if (FUsed == sizeof FBlock) {
      FFetched += sizeof FBlock;
      if (FFetched > kMaxRandomBytes) RaiseError(static_cast<uint16_t>(OSError(EIO)));
      if (int error = FillRandom(FBlock, sizeof FBlock); error != 0) {
        RaiseError(static_cast<uint16_t>(OSError(error)));
      }
      FUsed = 0;
    }
    return FBlock[FUsed++];
  }

  // Uniform in [0, size) for 0 < size <= 256: bytes at or above the largest
  // multiple of size are drawn again.
  size_t Below(size_t size) {
    const size_t limit = 256 - 256 % size;
    for (;;) {
      const uint8_t b = Next();
      if (b < limit) return b % size;
    }
  }

 private:
  uint8_t FBlock[64] = {};
  size_t FUsed = sizeof FBlock;
  size_t FFetched = 0;
};

}  // namespace

std::string_view CharacterClassAlphabet(TCharacterClass characterClass) {
  switch (characterClass) {
    case ccLower:
      return "abcdefghijklmnopqrstuvwxyz";
    case ccUpper:
      return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case ccDigits:
      return "0123456789";
    case ccSymbols:
      return "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  }
  return {};
}

std::string PasswordRulesProblem(const TPasswordRules& rules, int maxLength) {
  const int classes = ClassCount(rules.Classes);
  if (classes == 0) return "Choose at least one kind of character.";
  if (rules.Length < 1 || rules.Length > maxLength) {
    return "The length is 1 to " + std::to_string(maxLength) + " characters.";
  }
  if (rules.Length < classes) {
    return "A password with " + std::to_string(classes) + " kinds of character needs at least " +
           std::to_string(classes) + " characters.";
  }
  return {};
}

std::string GeneratePassword(const TPasswordRules& rules, int maxLength) {
  if (std::string problem = PasswordRulesProblem(rules, maxLength); !problem.empty()) {
    throw EError(problem);
  }
  std::string alphabet;
  for (TCharacterClass c : kClasses) {
    if ((rules.Classes & c) != 0) alphabet += CharacterClassAlphabet(c);
  }
  TRandomBytes random;
  std::string password(static_cast<size_t>(rules.Length), '\0');
  try {
    for (;;) {
      TCharacterClasses seen = 0;
      for (char& c : password) {
        c = alphabet[random.Below(alphabet.size())];
        for (TCharacterClass k : kClasses) {
          if (CharacterClassAlphabet(k).find(c) != std::string_view::npos) seen |= k;
        }
      }
      if (seen == (rules.Classes & kAllCharacterClasses)) return password;
    }
  } catch (...) {
    WipeSecret(password);
    throw;
  }
}

}  // namespace cairn
