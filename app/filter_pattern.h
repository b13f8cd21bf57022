// The entry list's filter on the entry name.
//
// A filter text that holds "%" or "_" is a pattern: "%" stands for any run of
// characters (also none) and "_" for exactly one character; every other
// character, "." and "+" and "\" included, stands for itself. Any other text
// asks for equality. Both ignore case by Unicode's case folding, so "é"
// finds "É", and both match the whole name, never a part of it. An empty text
// is no filter: every name matches.
#pragma once

#include <QString>
#include <vector>

namespace cairn {

class TFilterPattern {
 public:
  explicit TFilterPattern(const QString& text = QString());

  const QString& Text() const { return FText; }
  bool IsEmpty() const { return FText.isEmpty(); }
  bool Matches(const QString& name) const;

 private:
  QString FText;
  bool FIsPattern = false;
  // The case-folded pattern, one element per code point, with the wildcards
  // as values no code point has.
  std::vector<char32_t> FFolded;
};

}  // namespace cairn
