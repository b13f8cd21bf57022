#include "engine/foundation/bitmap.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>

namespace cairn {
namespace {

constexpr int64_t kWordBits = 64;
constexpr uint64_t kAllOnes = ~uint64_t{0};
// A list of set bits is kept while it is at most one entry per 16 words and
// at most this long: beyond that the words cost less than the list's
// insertions and searches.
constexpr size_t kMaxListBits = 256;
constexpr size_t kWordsPerListBit = 16;

// The lowest n bits set (n in 0 ... 64).
uint64_t LowMask(int64_t n) {
  return n >= kWordBits ? kAllOnes : (uint64_t{1} << n) - 1;
}

size_t WordsFor(int64_t count) {
  return static_cast<size_t>((count + kWordBits - 1) / kWordBits);
}

int64_t CountPortable(const uint64_t* words, size_t n) {
  int64_t total = 0;
  // The words of a sparse set are mostly zero.
  for (size_t i = 0; i < n; ++i) {
    if (words[i] != 0) total += std::popcount(words[i]);
  }
  return total;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__POPCNT__)
// The build does not assume the instruction; this one is used only when the
// processor reports it.
__attribute__((target("popcnt"))) int64_t CountWithInstruction(const uint64_t* words, size_t n) {
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) total += __builtin_popcountll(words[i]);
  return total;
}

using TWordCounter = int64_t (*)(const uint64_t*, size_t);

TWordCounter ChooseCounter() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? CountWithInstruction : CountPortable;
}

int64_t CountBits(const uint64_t* words, size_t n) {
  static const TWordCounter counter = ChooseCounter();
  return counter(words, n);
}
#else
int64_t CountBits(const uint64_t* words, size_t n) {
  return CountPortable(words, n);
}
#endif

// Sets (or, with toggle, inverts) the bits 1 ... count of words.
void FillLow(std::vector<uint64_t>& words, int64_t count, bool toggle) {
  const size_t whole = static_cast<size_t>(count / kWordBits);
  for (size_t w = 0; w < whole; ++w) words[w] = toggle ? ~words[w] : kAllOnes;
  if (count % kWordBits != 0) {
    const uint64_t mask = LowMask(count % kWordBits);
    words[whole] = toggle ? words[whole] ^ mask : words[whole] | mask;
  }
}

}  // namespace

size_t TDataBitmap::ListLimit() const {
  return std::min(kMaxListBits, WordsFor(FBitCount) / kWordsPerListBit);
}

void TDataBitmap::ToWords() {
  if (FForm == TForm::Words) return;
  FBitmap.assign(WordsFor(FBitCount), FForm == TForm::All ? kAllOnes : 0);
  for (const int32_t bit : FList) {
    const int64_t index = bit - 1;
    FBitmap[static_cast<size_t>(index / kWordBits)] |= uint64_t{1} << (index % kWordBits);
  }
  FList.clear();
  FForm = TForm::Words;
  ClearEdgeBits();
}

void TDataBitmap::FromList(std::vector<int32_t> bits) {
  FList = std::move(bits);
  FBitmap.clear();
  FForm = TForm::List;
  if (FList.size() > ListLimit()) ToWords();
}

void TDataBitmap::SetBitCount(int32_t count) {
  count = std::max(count, 0);
  if (count == 0) {
    FBitCount = 0;
    ClearBits();
    return;
  }
  if (FForm == TForm::All && count > FBitCount) ToWords();
  switch (FForm) {
    case TForm::List:
      FList.erase(std::upper_bound(FList.begin(), FList.end(), count), FList.end());
      FBitCount = count;
      if (FList.size() > ListLimit()) ToWords();
      return;
    case TForm::All:
      FBitCount = count;
      return;
    case TForm::Words:
      FBitmap.resize(WordsFor(count), 0);
      FBitCount = count;
      ClearEdgeBits();
      return;
  }
}

void TDataBitmap::ClearEdgeBits() {
  if (FBitmap.empty()) return;
  const int64_t edgeBits = FBitCount % kWordBits;
  if (edgeBits != 0) FBitmap.back() &= LowMask(edgeBits);
}

bool TDataBitmap::BitSet(int32_t value) const {
  if (value < 1 || value > FBitCount) return false;
  switch (FForm) {
    case TForm::List:
      return std::binary_search(FList.begin(), FList.end(), value);
    case TForm::All:
      return true;
    case TForm::Words:
      break;
  }
  const int64_t index = value - 1;
  return (FBitmap[static_cast<size_t>(index / kWordBits)] >> (index % kWordBits)) & 1;
}

void TDataBitmap::SetBit(int32_t value) {
  if (value < 1 || value > FBitCount) throw std::out_of_range("bit outside the set");
  if (FForm == TForm::All) return;
  if (FForm == TForm::List) {
    const auto at = std::lower_bound(FList.begin(), FList.end(), value);
    if (at != FList.end() && *at == value) return;
    FList.insert(at, value);
    if (FList.size() > ListLimit()) ToWords();
    return;
  }
  const int64_t index = value - 1;
  FBitmap[static_cast<size_t>(index / kWordBits)] |= uint64_t{1} << (index % kWordBits);
}

void TDataBitmap::ClearBit(int32_t value) {
  if (value < 1 || value > FBitCount) throw std::out_of_range("bit outside the set");
  if (FForm == TForm::List) {
    const auto at = std::lower_bound(FList.begin(), FList.end(), value);
    if (at != FList.end() && *at == value) FList.erase(at);
    return;
  }
  ToWords();
  const int64_t index = value - 1;
  FBitmap[static_cast<size_t>(index / kWordBits)] &= ~(uint64_t{1} << (index % kWordBits));
}

int32_t TDataBitmap::TotalBitsSet() const {
  switch (FForm) {
    case TForm::List:
      return static_cast<int32_t>(FList.size());
    case TForm::All:
      return FBitCount;
    case TForm::Words:
      break;
  }
  return static_cast<int32_t>(CountBits(FBitmap.data(), FBitmap.size()));
}

int32_t TDataBitmap::BitsSetUpTo(int32_t value) const {
  const int64_t end = std::min<int64_t>(value, FBitCount);  // bits 1 ... end
  if (end <= 0) return 0;
  switch (FForm) {
    case TForm::List:
      return static_cast<int32_t>(
          std::upper_bound(FList.begin(), FList.end(), static_cast<int32_t>(end)) - FList.begin());
    case TForm::All:
      return static_cast<int32_t>(end);
    case TForm::Words:
      break;
  }
  const auto whole = static_cast<size_t>(end / kWordBits);
  int64_t total = CountBits(FBitmap.data(), whole);
  if (end % kWordBits != 0) total += std::popcount(FBitmap[whole] & LowMask(end % kWordBits));
  return static_cast<int32_t>(total);
}

bool TDataBitmap::FindForward(int32_t& value, int32_t numBits, bool wanted) const {
  const int64_t start = std::max<int64_t>(value, 0);  // 0-based index of the first candidate
  int64_t remaining = numBits;
  const size_t lastWord = FBitmap.size() - 1;
  for (size_t w = static_cast<size_t>(start / kWordBits); w <= lastWord; ++w) {
    uint64_t word = wanted ? FBitmap[w] : ~FBitmap[w];
    if (w == static_cast<size_t>(start / kWordBits)) word &= ~LowMask(start % kWordBits);
    if (w == lastWord) word &= LowMask(FBitCount - static_cast<int64_t>(w) * kWordBits);
    if (word == 0) continue;
    if (remaining > 1) {
      const int found = std::popcount(word);
      if (found < remaining) {
        remaining -= found;
        continue;
      }
      for (; remaining > 1; --remaining) word &= word - 1;  // drop the lowest set bit
    }
    value = static_cast<int32_t>(static_cast<int64_t>(w) * kWordBits + std::countr_zero(word) + 1);
    return true;
  }
  return false;
}

bool TDataBitmap::FindListClear(int32_t& value, int32_t numBits) const {
  int64_t remaining = numBits;
  auto set = std::upper_bound(FList.begin(), FList.end(), std::max(value, 0));
  for (int64_t bit = std::max<int64_t>(value, 0) + 1; bit <= FBitCount; ++bit) {
    if (set != FList.end() && *set == bit) {
      ++set;
      continue;
    }
    if (--remaining == 0) {
      value = static_cast<int32_t>(bit);
      return true;
    }
  }
  return false;
}

bool TDataBitmap::NextBitsSet(int32_t& value, int32_t numBits) const {
  const int64_t start = std::max<int64_t>(value, 0);  // the bits after start are candidates
  if (start >= FBitCount) return false;
  if (numBits <= 0) return true;
  switch (FForm) {
    case TForm::List: {
      const auto after = std::upper_bound(FList.begin(), FList.end(), static_cast<int32_t>(start));
      const int64_t at = (after - FList.begin()) + int64_t{numBits} - 1;
      if (at >= static_cast<int64_t>(FList.size())) return false;
      value = FList[static_cast<size_t>(at)];
      return true;
    }
    case TForm::All:
      if (start + numBits > FBitCount) return false;
      value = static_cast<int32_t>(start + numBits);
      return true;
    case TForm::Words:
      break;
  }
  return FindForward(value, numBits, true);
}

bool TDataBitmap::NextBitsClear(int32_t& value, int32_t numBits) const {
  if (std::max<int64_t>(value, 0) >= FBitCount) return false;
  if (numBits <= 0) return true;
  switch (FForm) {
    case TForm::List:
      return FindListClear(value, numBits);
    case TForm::All:
      return false;
    case TForm::Words:
      break;
  }
  return FindForward(value, numBits, false);
}

bool TDataBitmap::PriorBitsSet(int32_t& value, int32_t numBits) const {
  // Candidates are the 0-based indexes 0 ... end - 1.
  const int64_t end = std::min<int64_t>(int64_t{value} - 1, FBitCount);
  if (end <= 0) return false;
  if (numBits <= 0) return true;
  switch (FForm) {
    case TForm::List: {
      const int64_t upTo =
          std::upper_bound(FList.begin(), FList.end(), static_cast<int32_t>(end)) - FList.begin();
      if (upTo < numBits) return false;
      value = FList[static_cast<size_t>(upTo - numBits)];
      return true;
    }
    case TForm::All:
      if (end < numBits) return false;
      value = static_cast<int32_t>(end - numBits + 1);
      return true;
    case TForm::Words:
      break;
  }
  int64_t remaining = numBits;
  const size_t firstWord = static_cast<size_t>((end - 1) / kWordBits);
  for (size_t w = firstWord + 1; w-- > 0;) {
    uint64_t word = FBitmap[w];
    if (w == firstWord) word &= LowMask(end - static_cast<int64_t>(w) * kWordBits);
    if (word == 0) continue;
    if (remaining > 1) {
      const int found = std::popcount(word);
      if (found < remaining) {
        remaining -= found;
        continue;
      }
      for (; remaining > 1; --remaining)  // drop the highest set bit
        word &= ~(uint64_t{1} << (kWordBits - 1 - std::countl_zero(word)));
    }
    value = static_cast<int32_t>(static_cast<int64_t>(w) * kWordBits + kWordBits -
                                 std::countl_zero(word));
    return true;
  }
  return false;
}

void TDataBitmap::AndBits(const TDataBitmap& source) {
  if (&source == this) return;
  switch (FForm) {
    case TForm::All: {
      const int32_t count = FBitCount;
      *this = source;
      SetBitCount(count);
      return;
    }
    case TForm::List:
      FList.erase(std::remove_if(FList.begin(), FList.end(),
                                 [&](int32_t bit) { return !source.BitSet(bit); }),
                  FList.end());
      return;
    case TForm::Words:
      break;
  }
  switch (source.FForm) {
    case TForm::List: {
      std::vector<int32_t> kept;
      for (const int32_t bit : source.FList) {
        if (BitSet(bit)) kept.push_back(bit);
      }
      FromList(std::move(kept));
      return;
    }
    case TForm::All:
      if (source.FBitCount < FBitCount) {
        // The bits beyond the source's count are cleared.
        auto from = static_cast<size_t>(source.FBitCount / kWordBits);
        if (source.FBitCount % kWordBits != 0)
          FBitmap[from++] &= LowMask(source.FBitCount % kWordBits);
        std::fill(FBitmap.begin() + static_cast<std::ptrdiff_t>(from), FBitmap.end(), 0);
      }
      return;
    case TForm::Words:
      break;
  }
  for (size_t w = 0; w < FBitmap.size(); ++w)
    FBitmap[w] &= w < source.FBitmap.size() ? source.FBitmap[w] : 0;
}

void TDataBitmap::OrBits(const TDataBitmap& source) {
  if (&source == this || FForm == TForm::All) return;
  switch (source.FForm) {
    case TForm::All:
      if (source.FBitCount >= FBitCount) {
        SetBits();
        return;
      }
      ToWords();
      FillLow(FBitmap, source.FBitCount, false);
      return;
    case TForm::List: {
      const auto end = std::upper_bound(source.FList.begin(), source.FList.end(), FBitCount);
      if (FForm == TForm::List) {
        std::vector<int32_t> merged;
        merged.reserve(FList.size() + static_cast<size_t>(end - source.FList.begin()));
        std::set_union(FList.begin(), FList.end(), source.FList.begin(), end,
                       std::back_inserter(merged));
        FromList(std::move(merged));
        return;
      }
      for (auto bit = source.FList.begin(); bit != end; ++bit) SetBit(*bit);
      return;
    }
    case TForm::Words:
      break;
  }
  ToWords();
  const size_t common = std::min(FBitmap.size(), source.FBitmap.size());
  for (size_t w = 0; w < common; ++w) FBitmap[w] |= source.FBitmap[w];
  ClearEdgeBits();
}

void TDataBitmap::XorBits(const TDataBitmap& source) {
  if (&source == this) {
    ClearBits();
    return;
  }
  ToWords();
  switch (source.FForm) {
    case TForm::List:
      for (const int32_t bit : source.FList) {
        if (bit > FBitCount) break;
        const int64_t index = bit - 1;
        FBitmap[static_cast<size_t>(index / kWordBits)] ^= uint64_t{1} << (index % kWordBits);
      }
      return;
    case TForm::All:
      FillLow(FBitmap, std::min(FBitCount, source.FBitCount), true);
      return;
    case TForm::Words:
      break;
  }
  const size_t common = std::min(FBitmap.size(), source.FBitmap.size());
  for (size_t w = 0; w < common; ++w) FBitmap[w] ^= source.FBitmap[w];
  ClearEdgeBits();
}

void TDataBitmap::NotBits() {
  if (FForm == TForm::All) {
    ClearBits();
    return;
  }
  if (FForm == TForm::List && FList.empty()) {
    SetBits();
    return;
  }
  ToWords();
  for (uint64_t& word : FBitmap) word = ~word;
  ClearEdgeBits();
}

void TDataBitmap::ClearBits() {
  FForm = TForm::List;
  FList.clear();
  FBitmap.clear();
}

void TDataBitmap::SetBits() {
  FForm = TForm::All;
  FList.clear();
  FBitmap.clear();
}

}  // namespace cairn
