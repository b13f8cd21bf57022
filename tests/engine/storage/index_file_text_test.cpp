#include "engine/storage/index_file_text.h"

#include <gtest/gtest.h>

#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "tests/engine/storage/index_test_support.h"
#include "tests/engine/storage/memory_page_store.h"
#include "tests/support/engine_error.h"

namespace cairn {
namespace {

class TextParams : public ::testing::Test {
 protected:
  TextParams() : Store(1024) {
    Store.SetDefinition(kFullTextIndexPos, TIndexDefinition::FullText());
  }

  // Words of 1 to 40 bytes: the stream spans several 1011-byte page bodies.
  static TTextIndexParams Many() {
    TTextIndexParams p = TTextIndexParams::Defaults();
    p.StopWords.clear();
    for (int i = 0; i < 120; ++i) p.StopWords.push_back(std::string(1 + i % 40, 'a' + i % 26));
    p.SpaceChars['!'] = true;
    p.IncludeChars['0'] = false;
    return p;
  }

  void ExpectCorrupt() {
    EXPECT_EQ(test::ErrorCodeOf([&] { ReadTextIndexParams(Store); }), CAIRN_INDEXCORRUPT);
  }

  test::TMemoryPageStore Store;
};

TEST_F(TextParams, DefaultsWithoutDataPages) {
  EXPECT_EQ(ReadTextIndexParams(Store), TTextIndexParams::Defaults());
}

TEST_F(TextParams, StreamLayoutAcrossPages) {
  TTextIndexParams p = Many();
  WriteTextIndexParams(Store, p);
  EXPECT_EQ(ReadTextIndexParams(Store), p);
  int32_t first = Store.GetDataRootPageNumber(kFullTextIndexPos);
  ASSERT_EQ(first, 1);
  TPage& page = Store.Page(first);
  EXPECT_EQ(page.FHeader.PageType, ptData);
  EXPECT_EQ(LoadLE<int32_t>(page.Body()), 120);
  EXPECT_EQ(LoadLE<int32_t>(page.Body() + 4), 1);
  EXPECT_EQ(page.Body()[8], 'a');
  // Count the pages of the chain and find the character sets at the end.
  std::vector<int32_t> chain;
  for (int32_t n = first; n != 0; n = Store.Page(n).FHeader.RightNumber) chain.push_back(n);
  EXPECT_GE(chain.size(), 3u);  // 120 words of 4 + 20.5 bytes on average, then 72 bytes
  // Where each run lands: a run that would cross a body's end starts the
  // next page. The two character sets come last, each after its length 32.
  size_t at = 0;
  int pos = 0;
  auto place = [&](int n) {
    if (pos + n > 1011) {
      ++at;
      pos = 0;
    }
    pos += n;
    return pos - n;
  };
  place(4);
  for (const auto& w : p.StopWords) {
    place(4);
    place(static_cast<int>(w.size()));
  }
  auto bytesAt = [&](int n) {
    int offset = place(n);
    return Store.Page(chain.at(at)).Body() + offset;
  };
  EXPECT_EQ(LoadLE<int32_t>(bytesAt(4)), 32);
  const uint8_t* space = bytesAt(32);
  EXPECT_EQ(space['!' / 8] >> ('!' % 8) & 1, 1);
  EXPECT_EQ(space[32 / 8] >> (32 % 8) & 1, 1);
  EXPECT_EQ(space['A' / 8] >> ('A' % 8) & 1, 0);
  EXPECT_EQ(LoadLE<int32_t>(bytesAt(4)), 32);
  const uint8_t* include = bytesAt(32);
  EXPECT_EQ(include['A' / 8] >> ('A' % 8) & 1, 1);
  EXPECT_EQ(include['0' / 8] >> ('0' % 8) & 1, 0);
  EXPECT_EQ(at, chain.size() - 1);

  // A shorter stream reuses the first page and frees the rest.
  TTextIndexParams small = TTextIndexParams::Defaults();
  WriteTextIndexParams(Store, small);
  EXPECT_EQ(ReadTextIndexParams(Store), small);
  EXPECT_EQ(Store.Page(first).FHeader.RightNumber, 0);
  EXPECT_NE(Store.NextFreePage(), 0);
  EXPECT_EQ(Store.Pins(), 0);
}

TEST_F(TextParams, RunsNeverCrossAPageEnd) {
  // The first word fills the body up to 3 bytes before its end, so the next
  // length goes whole to the next page; a word longer than a body is cut.
  TTextIndexParams p = TTextIndexParams::Defaults();
  p.StopWords = {std::string(1011 - 4 - 4 - 3, 'x'), "YZ", std::string(1500, 'w')};
  WriteTextIndexParams(Store, p);
  TPage& first = Store.Page(Store.GetDataRootPageNumber(kFullTextIndexPos));
  TPage& second = Store.Page(first.FHeader.RightNumber);
  EXPECT_EQ(LoadLE<int32_t>(second.Body()), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.Body() + 4), 2), "YZ");
  // The cut word's length still fits after "YZ"; its bytes fill the next body.
  EXPECT_EQ(LoadLE<int32_t>(second.Body() + 6), 1011);
  TPage& third = Store.Page(second.FHeader.RightNumber);
  EXPECT_EQ(third.Body()[0], 'w');
  TTextIndexParams back = ReadTextIndexParams(Store);
  ASSERT_EQ(back.StopWords.size(), 3u);
  EXPECT_EQ(back.StopWords[2], std::string(1011, 'w'));
}

TEST_F(TextParams, DamagedChainsAreCorrupt) {
  WriteTextIndexParams(Store, Many());
  TPage& first = Store.Page(Store.GetDataRootPageNumber(kFullTextIndexPos));
  int32_t second = first.FHeader.RightNumber;
  first.FHeader.RightNumber = 0;  // the chain ends early
  ExpectCorrupt();
  first.FHeader.RightNumber = first.FNumber;  // the chain loops
  ExpectCorrupt();
  first.FHeader.RightNumber = second;
  StoreLE<int32_t>(first.Body() + 4, -1);  // a negative length
  ExpectCorrupt();
  StoreLE<int32_t>(first.Body() + 4, 2000);  // longer than a body
  ExpectCorrupt();
  StoreLE<int32_t>(first.Body() + 4, 1);
  StoreLE<int32_t>(first.Body(), -3);  // a negative count
  ExpectCorrupt();
  EXPECT_EQ(Store.Pins(), 0);
}

TEST(TextKeysOfField, FilteredSplitDistinctAndWithoutStopWords) {
  TDataEngine engine;
  TFieldDefinition field;
  field.FieldNum = 3;
  field.FieldName = "Notes";
  TKeyLayout layout = TKeyLayout::FullText(0, test::IdentityMap());
  auto keys = TextKeysOfField(engine, "t", field, "Word word, WORD the ze-bra",
                              TTextIndexParams::Defaults(), layout, 9);
  ASSERT_EQ(keys.size(), 3u);
  std::vector<std::string> words;
  for (const auto& k : keys) words.emplace_back(reinterpret_cast<const char*>(k.data() + 3));
  EXPECT_EQ(words, (std::vector<std::string>{"BRA", "WORD", "ZE"}));
  EXPECT_EQ(keys[0][2], 3);
}

}  // namespace
}  // namespace cairn
