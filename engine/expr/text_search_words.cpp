#include "engine/expr/text_search_words.h"

#include <algorithm>

#include "engine/storage/key.h"
#include "platform/text.h"

namespace cairn {

std::map<std::string, uint32_t> IndexWords(const TWordList& words,
                                           const std::vector<std::string>& stopWords) {
  std::map<std::string, uint32_t> keyed;
  for (const TWordListEntry& entry : words) {
    std::string word = UpperCase(entry.Word);
    TruncateUtf8(word, kMaxTextWordLength);
    const bool stop = std::any_of(stopWords.begin(), stopWords.end(),
                                  [&](const std::string& s) { return SameText(s, word); });
    if (!word.empty() && !stop) keyed[word] += entry.Number;
  }
  return keyed;
}

std::vector<TTextSearchWord> TextSearchWords(TDataEngine& engine, std::string_view tableName,
                                             std::string_view fieldName, std::string_view words,
                                             const TTextIndexParams& params) {
  TWordList list;
  engine.BuildWordList(tableName, fieldName, words, list, params.SpaceChars, params.IncludeChars,
                       false, true);
  std::vector<TTextSearchWord> result;
  for (const TWordListEntry& entry : list) {
    std::string_view word = entry.Word;
    const bool prefix = word.size() > 1 && word.back() == '*';
    if (prefix) word.remove_suffix(1);
    const auto keyed = IndexWords({{std::string(word), 1}}, params.StopWords);
    if (!keyed.empty()) result.push_back({keyed.begin()->first, prefix});
  }
  return result;
}

}  // namespace cairn
