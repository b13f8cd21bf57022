#include "app/password_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <vector>

#include "engine/foundation/errors.h"
#include "platform/exceptions.h"
#include "platform/os_calls.h"

namespace cairn {
namespace {

constexpr int kMaxBytes = 30;  // the password fields' size
constexpr TCharacterClass kClasses[] = {ccLower, ccUpper, ccDigits, ccSymbols};

int ClassCount(TCharacterClasses classes) {
  int count = 0;
  for (TCharacterClass c : kClasses) count += (classes & c) != 0 ? 1 : 0;
  return count;
}

TCharacterClasses ClassesIn(const std::string& password) {
  TCharacterClasses seen = 0;
  for (char ch : password) {
    for (TCharacterClass c : kClasses) {
      if (CharacterClassAlphabet(c).find(ch) != std::string_view::npos) seen |= c;
    }
  }
  return seen;
}

// A random source that repeats the given bytes.
class TScriptedRandom : public TOSCalls {
 public:
  explicit TScriptedRandom(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  ssize_t GetRandom(void* buffer, size_t count, unsigned int) override {
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) out[i] = FBytes[FNext++ % FBytes.size()];
    return static_cast<ssize_t>(count);
  }

 private:
  std::vector<uint8_t> FBytes;
  size_t FNext = 0;
};

TEST(PasswordGenerator, ClassesArePrintableAsciiAndDisjoint) {
  std::string all;
  for (TCharacterClass c : kClasses) all += CharacterClassAlphabet(c);
  EXPECT_EQ(all.size(), 26u + 26u + 10u + 32u);
  for (char ch = 0x21; ch < 0x7f; ++ch) {
    EXPECT_EQ(std::count(all.begin(), all.end(), ch), 1) << ch;
  }
}

// Every length from 1 to the field's size with every set of classes: the
// password has that many bytes, only characters of the chosen classes, and
// each of them; a length below the number of classes is refused.
TEST(PasswordGenerator, EveryLengthAndClassSet) {
  for (TCharacterClasses classes = 1; classes <= kAllCharacterClasses; ++classes) {
    for (int length = 1; length <= kMaxBytes; ++length) {
      const TPasswordRules rules{length, classes};
      if (length < ClassCount(classes)) {
        EXPECT_THROW(GeneratePassword(rules, kMaxBytes), EError) << classes << " " << length;
        continue;
      }
      const std::string password = GeneratePassword(rules, kMaxBytes);
      EXPECT_EQ(password.size(), static_cast<size_t>(length));
      EXPECT_EQ(ClassesIn(password), classes) << password;
    }
  }
}

TEST(PasswordGenerator, RulesThatCannotBeMetAreRefusedWithTheReason) {
  const struct {
    TPasswordRules Rules;
    const char* Problem;
  } cases[] = {
      {{20, 0}, "Choose at least one kind of character."},
      {{0, ccLower}, "The length is 1 to 30 characters."},
      {{-3, ccLower}, "The length is 1 to 30 characters."},
      {{31, ccLower}, "The length is 1 to 30 characters."},
      {{3, kAllCharacterClasses},
       "A password with 4 kinds of character needs at least 4 characters."},
      {{30, kAllCharacterClasses}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordRulesProblem(c.Rules, kMaxBytes), c.Problem);
    if (*c.Problem == '\0') continue;
    try {
      GeneratePassword(c.Rules, kMaxBytes);
      ADD_FAILURE() << c.Problem;
    } catch (const ECairnEngineError&) {
      ADD_FAILURE() << "an engine error for " << c.Problem;
    } catch (const EError& e) {
      EXPECT_STREQ(e.what(), c.Problem);
    }
  }
}

// Pearson's statistic of counts against equal shares.
double ChiSquare(const std::map<char, int>& counts, std::string_view alphabet) {
  double total = 0;
  for (char ch : alphabet) total += counts.count(ch) != 0 ? counts.at(ch) : 0;
  const double expected = total / static_cast<double>(alphabet.size());
  double chi = 0;
  for (char ch : alphabet) {
    const double d = (counts.count(ch) != 0 ? counts.at(ch) : 0) - expected;
    chi += d * d / expected;
  }
  return chi;
}

// On a large sample every character of a class is about equally frequent
// (a modulo draw would favour the first characters by a half over 94, by a
// ninth over 26), and the forced classes land anywhere in the password.
TEST(PasswordGenerator, DrawsAreUniform) {
  std::map<char, int> counts;
  for (int i = 0; i < 20000; ++i) {
    for (char ch : GeneratePassword({30, kAllCharacterClasses}, kMaxBytes)) ++counts[ch];
  }
  // Degrees of freedom at most 31; the bound is far in the tail (p < 1e-9).
  for (TCharacterClass c : kClasses) {
    EXPECT_LT(ChiSquare(counts, CharacterClassAlphabet(c)), 110.0) << c;
  }
  // Conditioning on every class being present leaves one class alone
  // uniform.
  counts.clear();
  for (int i = 0; i < 4000; ++i) {
    for (char ch : GeneratePassword({30, ccLower}, kMaxBytes)) ++counts[ch];
  }
  EXPECT_LT(ChiSquare(counts, CharacterClassAlphabet(ccLower)), 90.0);

  int digitFirst = 0;
  const int samples = 4000;
  for (int i = 0; i < samples; ++i) {
    const std::string password = GeneratePassword({2, ccLower | ccDigits}, kMaxBytes);
    digitFirst += std::isdigit(static_cast<unsigned char>(password[0])) != 0 ? 1 : 0;
  }
  // Half of the passwords (a letter and a digit either way round) start
  // with the digit; the bounds are six standard deviations out.
  EXPECT_GT(digitFirst, samples / 2 - 190);
  EXPECT_LT(digitFirst, samples / 2 + 190);
}

// Bytes at or above the largest multiple of the alphabet's size are drawn
// again, not folded onto its first characters.
TEST(PasswordGenerator, BytesAboveTheLastWholeMultipleAreDrawnAgain) {
  TScriptedRandom random({255, 250, 3, 249, 0});
  TOSCallsScope scope(random);
  EXPECT_EQ(GeneratePassword({3, ccDigits}, kMaxBytes), "390");
}

TEST(PasswordGenerator, ABrokenRandomSourceRaisesTheEngineError) {
  {
    TFaultInjectingOSCalls faults;
    faults.Add({TOSCall::Random, 1, ENOSYS, -1, 0});
    TOSCallsScope scope(faults);
    EXPECT_THROW(GeneratePassword({10, ccLower}, kMaxBytes), ECairnEngineError);
  }
  // A source stuck on one byte never gives a draw with two classes, and
  // one stuck above the last whole multiple never gives a character.
  const struct {
    uint8_t Byte;
    TCharacterClasses Classes;
  } stuck[] = {{7, ccLower | ccDigits}, {255, ccDigits}};
  for (const auto& s : stuck) {
    TScriptedRandom source({s.Byte});
    TOSCallsScope scope(source);
    try {
      GeneratePassword({10, s.Classes}, kMaxBytes);
      ADD_FAILURE() << "no error for " << int(s.Byte);
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.SystemErrorCode(), EIO);
    }
  }
}

}  // namespace
}  // namespace cairn
