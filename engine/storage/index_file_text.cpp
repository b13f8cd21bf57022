#include "engine/storage/index_file_text.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {

namespace {

constexpr int kCharSetBytes = 32;

void StoreCharSet(const TCharSet& set, uint8_t* out) {
  std::memset(out, 0, kCharSetBytes);
  for (int c = 0; c < 256; ++c) {
    if (set[c]) out[c / 8] = static_cast<uint8_t>(out[c / 8] | (1 << (c % 8)));
  }
}

TCharSet LoadCharSet(const uint8_t* in) {
  TCharSet set{};
  for (int c = 0; c < 256; ++c) set[c] = (in[c / 8] >> (c % 8) & 1) != 0;
  return set;
}

// Walks the data-page chain of the full-text position a run at a time.
class TChainCursor {
 public:
  explicit TChainCursor(TIndexPageStore& store) : FStore(store) {}

  TIndexPageStore& FStore;
  TPageRef FPage;
  int FPos = 0;
  int32_t FPages = 0;

  int BodySize() const { return FPage->BodySize(); }

  void Enter(TPageRef page) {
    // A chain longer than the file loops.
    if (++FPages > FStore.NextEndingPage() || page->FHeader.PageType != ptData) {
      FStore.RaiseCorrupt();
    }
    FPage = std::move(page);
    FPos = 0;
  }
};

class TChainWriter : private TChainCursor {
 public:
  using TChainCursor::BodySize;

  explicit TChainWriter(TIndexPageStore& store) : TChainCursor(store) {
    int32_t first = store.GetDataRootPageNumber(kFullTextIndexPos);
    if (first == 0) {
      Enter(NewPage());
      store.SetDataRootPageNumber(kFullTextIndexPos, FPage.Number());
    } else {
      Enter(store.GetPage(kFullTextIndexPos, first));
    }
    FPage.Changed();
  }

  void Write(const void* bytes, int n) {
    if (FPos + n > BodySize()) Advance();
    std::memcpy(FPage->Body() + FPos, bytes, n);
    FPos += n;
  }

  void WriteLength(int32_t n) {
    uint8_t b[4];
    StoreLE<int32_t>(b, n);
    Write(b, 4);
  }

  // Ends the chain here, freeing the pages after this one.
  void Finish() {
    int32_t next = FPage->FHeader.RightNumber;
    FPage->FHeader.RightNumber = 0;
    FPage.Release();
    while (next != 0) {
      TPageRef page = FStore.GetPage(kFullTextIndexPos, next);
      next = page->FHeader.RightNumber;
      FStore.FreePage(page);
    }
  }

 private:
  TPageRef NewPage() {
    TPageRef page = FStore.TakePage(kFullTextIndexPos);
    page->FHeader.PageType = ptData;
    return page;
  }

  void Advance() {
    int32_t next = FPage->FHeader.RightNumber;
    TPageRef page = next != 0 ? FStore.GetPage(kFullTextIndexPos, next) : NewPage();
    FPage->FHeader.RightNumber = page.Number();
    Enter(std::move(page));
    FPage.Changed();
  }
};

class TChainReader : private TChainCursor {
 public:
  TChainReader(TIndexPageStore& store, int32_t first) : TChainCursor(store) {
    Enter(store.GetPage(kFullTextIndexPos, first));
  }

  void Read(void* bytes, int n) {
    if (FPos + n > BodySize()) {
      int32_t next = FPage->FHeader.RightNumber;
      if (next == 0) FStore.RaiseCorrupt();
      Enter(FStore.GetPage(kFullTextIndexPos, next));
    }
    std::memcpy(bytes, FPage->Body() + FPos, n);
    FPos += n;
  }

  int32_t ReadLength() {
    uint8_t b[4];
    Read(b, 4);
    int32_t n = LoadLE<int32_t>(b);
    if (n < 0 || n > BodySize()) FStore.RaiseCorrupt();
    return n;
  }

  // A character set stored with its length; bytes beyond 32 are skipped.
  TCharSet ReadCharSet() {
    int32_t n = ReadLength();
    std::vector<uint8_t> bytes(std::max(n, kCharSetBytes), 0);
    Read(bytes.data(), n);
    return LoadCharSet(bytes.data());
  }
};

}  // namespace

TTextIndexParams TTextIndexParams::Defaults() {
  TTextIndexParams p;
  p.StopWords = TDataEngine::GetDefaultTextIndexStopWords();
  p.SpaceChars = TDataEngine::GetDefaultTextIndexSpaceChars();
  p.IncludeChars = TDataEngine::GetDefaultTextIndexIncludeChars();
  return p;
}

TTextIndexParams ReadTextIndexParams(TIndexPageStore& store) {
  int32_t first = store.GetDataRootPageNumber(kFullTextIndexPos);
  if (first == 0) return TTextIndexParams::Defaults();
  TChainReader reader(store, first);
  TTextIndexParams params;
  uint8_t b[4];
  reader.Read(b, 4);
  int32_t count = LoadLE<int32_t>(b);
  if (count < 0) store.RaiseCorrupt();
  for (int32_t i = 0; i < count; ++i) {
    std::string word(reader.ReadLength(), '\0');
    reader.Read(word.data(), static_cast<int>(word.size()));
    params.StopWords.push_back(std::move(word));
  }
  params.SpaceChars = reader.ReadCharSet();
  params.IncludeChars = reader.ReadCharSet();
  return params;
}

void WriteTextIndexParams(TIndexPageStore& store, const TTextIndexParams& params) {
  TChainWriter writer(store);
  writer.WriteLength(static_cast<int32_t>(params.StopWords.size()));
  for (const std::string& word : params.StopWords) {
    int n = std::min(static_cast<int>(word.size()), writer.BodySize());
    writer.WriteLength(n);
    writer.Write(word.data(), n);
  }
  uint8_t set[kCharSetBytes];
  for (const TCharSet* s : {&params.SpaceChars, &params.IncludeChars}) {
    StoreCharSet(*s, set);
    writer.WriteLength(kCharSetBytes);
    writer.Write(set, kCharSetBytes);
  }
  writer.Finish();
}

std::vector<std::vector<uint8_t>> TextKeysOfField(TDataEngine& engine, std::string_view tableName,
                                                  const TFieldDefinition& field,
                                                  std::string_view text,
                                                  const TTextIndexParams& params,
                                                  const TKeyLayout& layout, int32_t recordId) {
  std::string filtered = engine.TextIndexFilter(tableName, field.FieldName, text);
  TWordList words;
  engine.BuildWordList(tableName, field.FieldName, filtered, words, params.SpaceChars,
                       params.IncludeChars, true, false);
  std::vector<std::string_view> views;
  for (const TWordListEntry& w : words) views.push_back(w.Word);
  return BuildTextKeys(layout, field.FieldNum, views, params.StopWords, recordId);
}

}  // namespace cairn
