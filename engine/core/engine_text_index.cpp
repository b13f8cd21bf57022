// The engine's text-index defaults, word splitting and filters.
#include <string_view>
#include <unordered_map>

#include "engine/core/engine.h"

namespace cairn {

std::vector<std::string> TDataEngine::GetDefaultTextIndexStopWords() {
  return {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
          "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
}

TCharSet TDataEngine::GetDefaultTextIndexSpaceChars() {
  TCharSet set{};
  for (int c = 1; c <= 32; ++c) set[static_cast<size_t>(c)] = true;
  for (unsigned char c : std::string_view("*+,-./:;<=>\\`")) set[c] = true;
  return set;
}

TCharSet TDataEngine::GetDefaultTextIndexIncludeChars() {
  TCharSet set{};
  for (int c = '0'; c <= '9'; ++c) set[static_cast<size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) set[static_cast<size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) set[static_cast<size_t>(c)] = true;
  set['_'] = true;
  for (int c = 128; c <= 254; ++c) set[static_cast<size_t>(c)] = true;
  return set;
}

void TDataEngine::GetDefaultTextIndexParams(std::vector<std::string>& stopWords,
                                            TCharSet& spaceChars, TCharSet& includeChars) const {
  stopWords = GetDefaultTextIndexStopWords();
  spaceChars = GetDefaultTextIndexSpaceChars();
  includeChars = GetDefaultTextIndexIncludeChars();
}

void TDataEngine::BuildWordList(std::string_view tableName, std::string_view fieldName,
                                std::string_view text, TWordList& wordList,
                                const TCharSet& spaceChars, const TCharSet& includeChars,
                                bool occurrences, bool partialWords) {
  constexpr size_t kMaxWordLength = 60;
  constexpr uint32_t kMaxOccurrences = 65535;
  wordList.clear();
  std::unordered_map<std::string, size_t> seen;  // word -> entry, when counting
  std::string word;
  uint32_t start = 0;

  auto endWord = [&] {
    if (word.empty()) return;
    if (TextIndexTokenFilter(tableName, fieldName, word)) {
      if (!occurrences) {
        wordList.push_back({word, start});
      } else if (auto it = seen.find(word); it != seen.end()) {
        uint32_t& count = wordList[it->second].Number;
        if (count < kMaxOccurrences) ++count;
      } else {
        seen.emplace(word, wordList.size());
        wordList.push_back({word, 1});
      }
    }
    word.clear();
  };

  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool keptAsterisk = partialWords && c == '*';
    if (spaceChars[c] && !keptAsterisk) {
      endWord();
    } else if (includeChars[c] || keptAsterisk) {
      if (word.empty()) start = static_cast<uint32_t>(i);
      if (word.size() < kMaxWordLength) word += static_cast<char>(c);
    }
    // Any other byte is skipped without ending the word.
  }
  endWord();
}

std::string TDataEngine::TextIndexFilter(std::string_view tableName, std::string_view fieldName,
                                         std::string_view text) {
  std::string result(text);
  if (!FTextIndexFilterCallback) return result;
  try {
    FTextIndexFilterCallback.Function(FTextIndexFilterCallback.ClientData, tableName, fieldName,
                                      result);
  } catch (...) {
    // A failing filter never stops indexing: the raw text is indexed.
    return std::string(text);
  }
  return result;
}

bool TDataEngine::TextIndexTokenFilter(std::string_view tableName, std::string_view fieldName,
                                       std::string_view token) {
  bool include = true;
  if (!FTextIndexTokenFilterCallback) return include;
  try {
    FTextIndexTokenFilterCallback.Function(FTextIndexTokenFilterCallback.ClientData, tableName,
                                           fieldName, token, include);
  } catch (...) {
    return true;
  }
  return include;
}

void TDataEngine::SetTextIndexFilterCallback(void* clientData, pTextIndexFilterCallback f) {
  FTextIndexFilterCallback = {clientData, f};
}
void TDataEngine::SetTextIndexTokenFilterCallback(void* clientData,
                                                  pTextIndexTokenFilterCallback f) {
  FTextIndexTokenFilterCallback = {clientData, f};
}

}  // namespace cairn
