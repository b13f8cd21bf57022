#include "app/filter_pattern.h"

#include <QList>
#include <string>
#include <string_view>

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

// The name's code points, case-folded, into folded.
void FoldInto(QStringView name, std::u32string& folded) {
  folded.clear();
  for (qsizetype at = 0; at < name.size();) {
    const QChar unit = name[at++];
    char32_t point = unit.unicode();
    if (point < 0x80) {  // ASCII folds to lower case; most names are all ASCII
      folded.push_back(point >= U'A' && point <= U'Z' ? point + (U'a' - U'A') : point);
      continue;
    }
    if (unit.isHighSurrogate() && at < name.size() && name[at].isLowSurrogate()) {
      point = QChar::surrogateToUcs4(unit, name[at++]);
    }
    folded.push_back(QChar::toCaseFolded(point));
  }
}

// Whole-name match with backtracking to the last "%" seen: linear for the
// usual one or two wildcards, and never worse than name × pattern.
bool MatchFolded(std::u32string_view name, const std::vector<char32_t>& pattern) {
  size_t p = 0;
  size_t n = 0;
  size_t runAt = pattern.size();  // the last "%" passed, none yet
  size_t runName = 0;             // where the name stood when it was passed
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == kAnyRun) {
      runAt = p++;
      runName = n;
    } else if (p < pattern.size() && (pattern[p] == kAnyOne || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (runAt != pattern.size()) {
      // Let the last "%" take one more character and try again after it.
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
  // One buffer per thread, so that matching a list of names allocates once.
  thread_local std::u32string folded;
  FoldInto(name, folded);
  return MatchFolded(folded, FFolded);
}

}  // namespace cairn
