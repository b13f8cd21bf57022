#include "engine/expr/expression_text.h"

#include <algorithm>

#include "platform/text.h"

namespace cairn {
namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

unsigned char Folded(char c, bool caseInsensitive) {
  return static_cast<unsigned char>(caseInsensitive ? UpperChar(c) : c);
}

bool SameCharacter(std::string_view a, std::string_view b, bool caseInsensitive) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i], caseInsensitive) != Folded(b[i], caseInsensitive)) return false;
  }
  return true;
}

}  // namespace

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += IsContinuation(c) ? 0 : 1;
  return count;
}

size_t NextCharacter(std::string_view text, size_t offset) {
  size_t next = offset + 1;
  while (next < text.size() && IsContinuation(text[next])) ++next;
  return std::min(next, text.size());
}

size_t CharacterOffset(std::string_view text, size_t characters) {
  size_t offset = 0;
  for (; characters > 0 && offset < text.size(); --characters) offset = NextCharacter(text, offset);
  return offset;
}

int CompareTexts(std::string_view a, std::string_view b, bool caseInsensitive,
                 int32_t partialLength, const TCollationRank* rank) {
  if (partialLength > 0) {
    a = a.substr(0, static_cast<size_t>(partialLength));
    b = b.substr(0, static_cast<size_t>(partialLength));
  }
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char ca = Folded(a[i], caseInsensitive);
    unsigned char cb = Folded(b[i], caseInsensitive);
    if (ca == cb) continue;
    if (rank != nullptr) {
      ca = (*rank)[ca];
      cb = (*rank)[cb];
    }
    return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool MatchLike(std::string_view text, std::string_view pattern, std::string_view escape,
               bool caseInsensitive) {
  constexpr size_t kNone = std::string_view::npos;
  auto isEscape = [&](size_t p) {
    return !escape.empty() && pattern.substr(p, escape.size()) == escape;
  };
  // The byte the text must show where the match resumes after a "%": the
  // first byte of the literal character that follows it, when one does.
  auto anchorAt = [&](size_t p) -> int {
    if (caseInsensitive || p >= pattern.size()) return -1;
    if (isEscape(p)) {
      p += escape.size();
      return p < pattern.size() ? static_cast<unsigned char>(pattern[p]) : -1;
    }
    return pattern[p] == '%' || pattern[p] == '_' ? -1 : static_cast<unsigned char>(pattern[p]);
  };
  size_t t = 0;
  size_t p = 0;
  size_t starText = kNone;     // where the text stood after the last "%"
  size_t starPattern = kNone;  // the pattern position after the last "%"
  int anchor = -1;
  for (;;) {
    if (p < pattern.size()) {
      const bool escaped = isEscape(p);
      if (escaped && p + escape.size() >= pattern.size()) return false;
      if (!escaped && pattern[p] == '%') {
        starPattern = ++p;
        anchor = anchorAt(p);
        if (anchor >= 0) {
          t = text.find(static_cast<char>(anchor), t);
          if (t == kNone) return false;
        }
        starText = t;
        continue;
      }
      if (t < text.size()) {
        const size_t nextText = NextCharacter(text, t);
        if (!escaped && pattern[p] == '_') {
          t = nextText;
          ++p;
          continue;
        }
        const size_t literal = escaped ? p + escape.size() : p;
        const size_t nextPattern = NextCharacter(pattern, literal);
        if (SameCharacter(text.substr(t, nextText - t),
                          pattern.substr(literal, nextPattern - literal), caseInsensitive)) {
          t = nextText;
          p = nextPattern;
          continue;
        }
      }
    } else if (t == text.size()) {
      return true;
    }
    // A mismatch, or text or pattern used up before the other: let the
    // last "%" take one more character.
    if (starPattern == kNone || starText >= text.size()) return false;
    starText = NextCharacter(text, starText);
    if (anchor >= 0) {
      starText = text.find(static_cast<char>(anchor), starText);
      if (starText == kNone) return false;
    }
    t = starText;
    p = starPattern;
  }
}

}  // namespace cairn
