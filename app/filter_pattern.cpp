#include "app/filter_pattern.h"

#include <QList>

namespace cairn {

namespace {

constexpr char32_t kAnyRun = 0xFFFFFFFFu;  // "%"
constexpr char32_t kAnyOne = 0xFFFFFFFEu;  // "_"

std::vector<char32_t> FoldedCodePoints(const QString& text) {
  std::vector<char32_t> points;
  const QList<uint> ucs4 = text.toCaseFolded().toUcs4();
  points.assign(ucs4.begin(), ucs4.end());
  return points;
}

// Whole-name match with backtracking to the last "%" seen: linear for the
// usual one or two wildcards, and never worse than name × pattern.
bool MatchFolded(const std::vector<char32_t>& name, const std::vector<char32_t>& pattern) {
  size_t p = 0;
  size_t n = 0;
  size_t runAt = pattern.size();  // the last "%" passed, none yet
  size_t runName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == kAnyRun) {
      runAt = p++;
      runName = n;
    } else if (p < pattern.size() && (pattern[p] == kAnyOne || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (runAt != pattern.size()) {
      p = runAt + 1;
      n = ++runName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == kAnyRun) ++p;
  return p == pattern.size();
}

}  // namespace

TFilterPattern::TFilterPattern(const QString& text) : FText(text) {
  FIsPattern = text.contains(u'%') || text.contains(u'_');
  if (!FIsPattern) return;
  for (char32_t point : FoldedCodePoints(text)) {
    FFolded.push_back(point == U'%' ? kAnyRun : point == U'_' ? kAnyOne : point);
  }
}

bool TFilterPattern::Matches(const QString& name) const {
  if (FText.isEmpty()) return true;
  if (!FIsPattern) return name.compare(FText, Qt::CaseInsensitive) == 0;
  return MatchFolded(FoldedCodePoints(name), FFolded);
}

}  // namespace cairn
