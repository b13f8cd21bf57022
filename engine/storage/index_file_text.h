// The full-text index of a table: its parameters, kept in a chain of data
// pages of the index file, and the keys of a field's words.
//
// The parameter stream: int32 number of stop words; per word an int32 length
// and its bytes; int32 32 and the 32-byte set of space characters; int32 32
// and the 32-byte set of included characters (bit c of byte c / 8 for
// character c). A length or a run of bytes that would cross the end of a page
// body continues whole at the start of the next page of the chain; lengths
// are capped at the page body size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/storage/index_page_store.h"
#include "engine/storage/key.h"

namespace cairn {

struct TTextIndexParams {
  std::vector<std::string> StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};

  // The engine's defaults, used while a table stores none.
  static TTextIndexParams Defaults();
  bool operator==(const TTextIndexParams&) const = default;
};

// Reads the parameters from the chain at DataRootPages[31], or the defaults
// when the chain is empty. A negative or oversized length, or a chain that
// ends early, raises 8965.
TTextIndexParams ReadTextIndexParams(TIndexPageStore& store);

// Writes the parameters into the chain, extending it from the free pages and
// freeing the pages it no longer needs.
void WriteTextIndexParams(TIndexPageStore& store, const TTextIndexParams& params);

// The distinct full-text keys of one field's text: the text passes the
// engine's text-index filter, is split into words with the table's
// characters, and every word that is no stop word gives one key.
std::vector<std::vector<uint8_t>> TextKeysOfField(TDataEngine& engine, std::string_view tableName,
                                                  const TFieldDefinition& field,
                                                  std::string_view text,
                                                  const TTextIndexParams& params,
                                                  const TKeyLayout& layout, int32_t recordId);

}  // namespace cairn
