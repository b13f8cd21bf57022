#include "bench/harness/bench_record.h"

#include <algorithm>
#include <array>

#include "bench/harness/bench_random.h"

namespace cairn::bench {

namespace {

// One stream of random numbers per field of a record and version.
enum class TField : uint64_t { kName, kUsername, kPassword1, kPassword2, kNotes };

TBenchRandom FieldRandom(int32_t key, TField field, uint64_t variant) {
  return TBenchRandom((static_cast<uint64_t>(key) << 8) | (static_cast<uint64_t>(field) << 3) |
                      variant);
}

// A bijection of [0, 2^28): multiplying by an odd number, an xor-shift and
// adding a constant, each modulo 2^28, can all be undone.
uint32_t Permute28(uint32_t x) {
  constexpr uint32_t kMask = (1u << 28) - 1;
  for (int round = 0; round < 3; ++round) {
    x = (x * 0x2545F49u) & kMask;
    x ^= x >> 13;
    x = (x + 0x5BD1E99u) & kMask;
  }
  return x;
}

constexpr size_t kNameHeadSize = 6;  // 26^6 > 2^28 heads

char Letter(uint32_t index, bool upper) {
  return static_cast<char>((upper ? 'A' : 'a') + index);
}

std::string RandomText(TBenchRandom& random, std::string_view alphabet, size_t size) {
  std::string text(size, '\0');
  for (char& c : text) c = alphabet[random.Below(static_cast<uint32_t>(alphabet.size()))];
  return text;
}

constexpr std::array<std::string_view, 48> kWords = {
    "account", "login",    "password", "changed",  "server",  "bank",    "card",    "number",
    "pin",     "the",      "and",      "for",      "with",    "after",   "before",  "remember",
    "backup",  "recovery", "code",     "question", "answer",  "mother",  "street",  "school",
    "office",  "home",     "mail",     "phone",    "renewal", "expires", "monthly", "yearly",
    "Zürich",  "café",     "Grüße",    "naïve",    "Straße",  "déjà",    "vu",      "key",
    "token",   "device",   "old",      "new",      "shared",  "family",  "work",    "travel"};

// UTF-8 prose of exactly size bytes: words in sentences, a line break now
// and then; the end is padded with dots where the next word would not fit,
// so no character is ever cut and the text never ends in a blank.
std::string Prose(TBenchRandom& random, size_t size) {
  std::string text;
  text.reserve(size);
  // Appends the piece whole, or dots up to the size where it does not fit.
  const auto append = [&](std::string_view piece) {
    if (text.size() + piece.size() > size)
      text.append(size - text.size(), '.');
    else
      text += piece;
  };
  while (text.size() < size) {
    if (!text.empty()) append(random.Below(4) == 0 ? ".\n" : ". ");
    const size_t words = random.Between(4, 14);
    for (size_t i = 0; i < words && text.size() < size; ++i) {
      if (i > 0) append(" ");
      std::string_view word = kWords[random.Below(kWords.size())];
      if (i == 0 && word[0] >= 'a' && word[0] <= 'z') {
        const char capital = static_cast<char>(word[0] - 'a' + 'A');
        append({&capital, 1});
        word.remove_prefix(1);
      }
      append(word);
    }
  }
  return text;
}

}  // namespace

uint32_t NameOrder(int32_t key, bool changed) {
  return Permute28(static_cast<uint32_t>(key) + (changed ? (1u << 27) : 0u));
}

std::string MakeName(int32_t key, bool changed) {
  TBenchRandom random = FieldRandom(key, TField::kName, changed ? 1 : 0);
  std::string name(kNameHeadSize, '\0');
  uint32_t order = NameOrder(key, changed);
  for (size_t i = kNameHeadSize; i-- > 0; order /= 26)
    name[i] = Letter(order % 26, random.Below(2) == 0);
  const size_t size = random.Between(12, kNameSize);
  while (name.size() + 2 < size) {
    name += ' ';
    name += Letter(random.Below(26), true);
    const size_t word = std::min(random.Between(2, 9), size - name.size());
    name += RandomText(random, "abcdefghijklmnopqrstuvwxyz", word);
  }
  name.resize(size, 'x');
  return name;
}

std::string MakePassword1(int32_t key, bool changed) {
  TBenchRandom random = FieldRandom(key, TField::kPassword1, changed ? 1 : 0);
  constexpr std::string_view kPrintable =
      "!#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz{|}~";
  return RandomText(random, kPrintable, random.Between(8, kPasswordSize));
}

std::string MakeNotes(int32_t key, TNotesKind kind) {
  TBenchRandom random = FieldRandom(key, TField::kNotes, static_cast<uint64_t>(kind));
  switch (kind) {
    case TNotesKind::kSmallMemo:
      return Prose(random, kSmallMemoSize);
    case TNotesKind::kLargeMemo:
      return Prose(random, kLargeMemoSize);
    case TNotesKind::kOriginal:
      break;
  }
  return Prose(random, random.Between(kMinNotesSize, kMaxNotesSize));
}

TBenchRecord MakeRecord(int32_t key, const TRecordVersion& version) {
  TBenchRecord record;
  record.FKey = key;
  record.FName = MakeName(key, version.FNameChanged);
  TBenchRandom user = FieldRandom(key, TField::kUsername, 0);
  record.FUsername =
      RandomText(user, "abcdefghijklmnopqrstuvwxyz0123456789._-@", user.Between(6, kUsernameSize));
  record.FPassword1 = MakePassword1(key, version.FPassword1Changed);
  TBenchRandom second = FieldRandom(key, TField::kPassword2, 0);
  record.FPassword2 =
      RandomText(second, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789",
                 second.Between(8, kPasswordSize));
  record.FNotes = MakeNotes(key, version.FNotes);
  return record;
}

std::string SwapCase(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return swapped;
}

}  // namespace cairn::bench
