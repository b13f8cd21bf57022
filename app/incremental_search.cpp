#include "app/incremental_search.h"

namespace cairn {

namespace {

int FindFromCurrent(const TNameList& list, const QString& text) {
  const int count = list.NameCount();
  if (count == 0 || text.isEmpty()) return -1;
  const int start = list.CurrentRow() >= 0 && list.CurrentRow() < count ? list.CurrentRow() : 0;
  for (int step = 0; step < count; ++step) {
    const int row = (start + step) % count;
    if (list.NameAt(row).startsWith(text, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

}  // namespace

int TIncrementalSearch::Type(const TNameList& list, const QString& text) {
  const int row = FindFromCurrent(list, FText + text);
  if (row >= 0) FText += text;
  return row;
}

int TIncrementalSearch::Backspace(const TNameList& list) {
  if (FText.isEmpty()) return -1;
  qsizetype cut = FText.size() - 1;
  if (cut > 0 && FText.at(cut).isLowSurrogate() && FText.at(cut - 1).isHighSurrogate()) --cut;
  FText.truncate(cut);
  return FindFromCurrent(list, FText);
}

}  // namespace cairn
