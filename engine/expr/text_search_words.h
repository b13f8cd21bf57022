// The words of a full-text search as the full-text index keys them, so that
// TEXTSEARCH finds the same rows through the index and without it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/storage/index_file_text.h"

namespace cairn {

// The words of a text as the full-text index keys them: upper-cased, cut to
// the key's word length, stop words left out; with their counts.
std::map<std::string, uint32_t> IndexWords(const TWordList& words,
                                           const std::vector<std::string>& stopWords);

// One word a search looks for: its key word, and whether it was written with
// a trailing "*", which stands for every word that begins with it.
struct TTextSearchWord {
  std::string Key;
  bool Prefix = false;
};

// The words of a search text for a field of a table, split as the engine
// splits search texts (partial words allowed) and keyed as the index keys
// them; words that key to nothing (stop words) are left out.
std::vector<TTextSearchWord> TextSearchWords(TDataEngine& engine, std::string_view tableName,
                                             std::string_view fieldName, std::string_view words,
                                             const TTextIndexParams& params);

}  // namespace cairn
