#include "engine/storage/index_page.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/field_value.h"

namespace cairn {

namespace {

bool UsesDuplicates(uint8_t scheme) {
  return scheme == icDuplicateByte || scheme == icFull;
}
bool UsesTrailing(uint8_t scheme) {
  return scheme == icTrailingByte || scheme == icFull;
}

constexpr int kMaxCount = 254;  // d and t are stored in one byte each

}  // namespace

TPageFormat TPageFormat::Of(const TIndexDefinition& d) {
  return TPageFormat{d.KeySize, d.KeyUnique, d.KeyCompressionType, d.NoKeyStatistics};
}

TPage::TPage(int32_t pageSize) : FPageSize(pageSize) {}

void TPage::Initialize(const TPageFormat& format) {
  FHeader = TPageHeader{};
  FKeySize = format.KeySize;
  FKeyUnique = format.KeyUnique;
  FKeyCompressionType = format.KeyCompressionType;
  FNoKeyStatistics = format.NoKeyStatistics;
}

void TPage::CopyFrom(const TPage& other) {
  FNumber = other.FNumber;
  FHeader = other.FHeader;
  FKeySize = other.FKeySize;
  FKeyUnique = other.FKeyUnique;
  FKeyCompressionType = other.FKeyCompressionType;
  FNoKeyStatistics = other.FNoKeyStatistics;
  FPageSize = other.FPageSize;
  // A data page is raw bytes through the whole array.
  if (FHeader.PageType == ptData) {
    FEntries = other.FEntries;
    return;
  }
  const size_t used = static_cast<size_t>(other.Count()) * other.Stride();
  if (FEntries.size() < used) FEntries.resize(used);
  if (used > 0) std::memcpy(FEntries.data(), other.FEntries.data(), used);
}

int32_t TPage::Number(int i) const {
  return LoadLE<int32_t>(Entry(i) + FKeySize);
}
void TPage::SetNumber(int i, int32_t number) {
  StoreLE<int32_t>(Entry(i) + FKeySize, number);
}
int32_t TPage::LowerCount(int i) const {
  return LoadLE<int32_t>(Entry(i) + FKeySize + 4);
}
void TPage::SetLowerCount(int i, int32_t count) {
  StoreLE<int32_t>(Entry(i) + FKeySize + 4, count);
}

int TPage::InternalCapacity() const {
  return BodySize() / (FKeySize + (FNoKeyStatistics ? 4 : 8));
}

int TPage::MaxEntries() const {
  int most = BodySize() / (FKeySize + 4);
  if (FKeyCompressionType != icNone) {
    // No packed entry is smaller than this: d and t strip at most 254 bytes
    // each, and every entry keeps at least one count byte and its number.
    most = std::max(most, BodySize() / (std::max(FKeySize - 2 * kMaxCount, 0) + 5));
  }
  return most + 1;
}

bool TPage::Reserve(int count) {
  if (count > MaxEntries()) return false;
  size_t bytes = static_cast<size_t>(count) * Stride();
  if (FEntries.size() < bytes) FEntries.resize(std::max(bytes, FEntries.size() * 2));
  return true;
}

uint8_t* TPage::Body() {
  if (FEntries.size() < static_cast<size_t>(BodySize())) FEntries.resize(BodySize());
  return FEntries.data();
}

int TPage::PackedSize(int i) const {
  int size = FKeySize + 4;
  if (UsesDuplicates(FKeyCompressionType)) size += 1 - Duplicates(i);
  if (UsesTrailing(FKeyCompressionType)) size += 1 - TrailingZeros(i);
  return size;
}

void TPage::UpdateCompression(int i) {
  if (!IsCompressed()) return;
  int before = PackedSize(i);
  uint8_t* e = Entry(i);
  int d = 0;
  if (UsesDuplicates(FKeyCompressionType) && i > 0) {
    const uint8_t* prev = Entry(i - 1);
    int most = std::min<int>(FKeySize, kMaxCount);
    while (d < most && prev[d] == e[d]) ++d;
  }
  int t = 0;
  if (UsesTrailing(FKeyCompressionType)) {
    // Zeros are counted back from the last key byte, or from the byte before
    // the record-identifier suffix of a non-unique index.
    int range = FKeyUnique ? FKeySize - d : FKeySize - d - 4;
    int last = FKeyUnique ? FKeySize - 1 : FKeySize - 5;
    int most = std::min(std::max(range, 0), kMaxCount);
    while (t < most && e[last - t] == 0) ++t;
  }
  e[FKeySize + 8] = static_cast<uint8_t>(d);
  e[FKeySize + 9] = static_cast<uint8_t>(t);
  FHeader.CompressedSize = static_cast<uint16_t>(FHeader.CompressedSize - before + PackedSize(i));
}

void TPage::RecomputeCompression() {
  FHeader.CompressedSize = 0;
  if (!IsCompressed()) return;
  for (int i = 0; i < Count(); ++i) {
    uint8_t* e = Entry(i);
    e[FKeySize + 8] = 0;
    e[FKeySize + 9] = 0;
    FHeader.CompressedSize = static_cast<uint16_t>(FHeader.CompressedSize + PackedSize(i));
    UpdateCompression(i);
  }
}

void TPage::SetKey(int i, const uint8_t* key) {
  std::memcpy(Entry(i), key, FKeySize);
  UpdateCompression(i);
  if (i + 1 < Count()) UpdateCompression(i + 1);
}

bool TPage::InsertEntry(int i, const uint8_t* key, int32_t number, int32_t lowerCount) {
  int n = Count();
  if (!Reserve(n + 1)) return false;
  std::memmove(Entry(i + 1), Entry(i), static_cast<size_t>(n - i) * Stride());
  uint8_t* e = Entry(i);
  std::memcpy(e, key, FKeySize);
  SetNumber(i, number);
  SetLowerCount(i, lowerCount);
  e[FKeySize + 8] = 0;
  e[FKeySize + 9] = 0;
  FHeader.NumberOfKeys = static_cast<uint16_t>(n + 1);
  if (IsCompressed()) {
    FHeader.CompressedSize = static_cast<uint16_t>(FHeader.CompressedSize + PackedSize(i));
    UpdateCompression(i);
    if (i + 1 < Count()) UpdateCompression(i + 1);
  }
  return true;
}

void TPage::DeleteEntry(int i) {
  int n = Count();
  if (IsCompressed()) {
    FHeader.CompressedSize = static_cast<uint16_t>(FHeader.CompressedSize - PackedSize(i));
  }
  std::memmove(Entry(i), Entry(i + 1), static_cast<size_t>(n - i - 1) * Stride());
  FHeader.NumberOfKeys = static_cast<uint16_t>(n - 1);
  if (i < Count()) UpdateCompression(i);
}

void TPage::MoveEntries(int from, int count, TPage& dest, int at) {
  int n = dest.Count();
  // Callers move entries only between pages of one index whose total fits;
  // the reservation cannot fail then.
  dest.Reserve(n + count);
  std::memmove(dest.Entry(at + count), dest.Entry(at), static_cast<size_t>(n - at) * Stride());
  std::memcpy(dest.Entry(at), Entry(from), static_cast<size_t>(count) * Stride());
  dest.FHeader.NumberOfKeys = static_cast<uint16_t>(n + count);
  std::memmove(Entry(from), Entry(from + count),
               static_cast<size_t>(Count() - from - count) * Stride());
  FHeader.NumberOfKeys = static_cast<uint16_t>(Count() - count);
  RecomputeCompression();
  dest.RecomputeCompression();
}

int64_t TPage::TotalCount() const {
  if (IsLeaf()) return Count();
  int64_t total = 0;
  for (int i = 0; i < Count(); ++i) total += LowerCount(i);
  return total;
}

bool TPage::Overflows() const {
  if (!IsLeaf()) return Count() > InternalCapacity();
  if (IsCompressed()) return FHeader.CompressedSize > BodySize();
  return Count() > BodySize() / (FKeySize + 4);
}

void TPage::Pack(uint8_t* out) const {
  std::memset(out, 0, FPageSize);
  out[0] = FHeader.PageType;
  StoreLE<uint16_t>(out + 1, FHeader.NumberOfKeys);
  StoreLE<int32_t>(out + 3, FHeader.LeftNumber);
  StoreLE<int32_t>(out + 7, FHeader.RightNumber);
  StoreLE<uint16_t>(out + 11, IsCompressed() ? FHeader.CompressedSize : 0);
  uint8_t* p = out + kPageHeaderSize;
  if (FHeader.PageType == ptData) {
    std::memcpy(p, FEntries.data(), std::min<size_t>(FEntries.size(), BodySize()));
    return;
  }
  // A page that still overflows (a failed split) is cut at the end of its
  // area; unpacking it later reports the index as corrupt.
  const uint8_t* limit = out + FPageSize;
  for (int i = 0; i < Count(); ++i) {
    const uint8_t* e = Entry(i);
    int size =
        IsCompressed() ? PackedSize(i) : FKeySize + 4 + (!IsLeaf() && !FNoKeyStatistics ? 4 : 0);
    if (p + size > limit) break;
    if (!IsCompressed()) {
      std::memcpy(p, e, FKeySize + 4);
      p += FKeySize + 4;
      if (!IsLeaf() && !FNoKeyStatistics) {
        std::memcpy(p, e + FKeySize + 4, 4);
        p += 4;
      }
      continue;
    }
    int d = Duplicates(i);
    int t = TrailingZeros(i);
    if (UsesDuplicates(FKeyCompressionType)) *p++ = static_cast<uint8_t>(d);
    if (UsesTrailing(FKeyCompressionType)) *p++ = static_cast<uint8_t>(t);
    bool suffix = UsesTrailing(FKeyCompressionType) && !FKeyUnique && FKeySize - d >= 5;
    int end = FKeySize - t - (suffix ? 4 : 0);
    std::memcpy(p, e + d, end - d);
    p += end - d;
    if (suffix) {
      std::memcpy(p, e + FKeySize - 4, 4);
      p += 4;
    }
    std::memcpy(p, e + FKeySize, 4);
    p += 4;
  }
}

bool TPage::UnpackCompressed(const uint8_t* body) {
  int size = FHeader.CompressedSize;
  if (size > BodySize()) return false;
  int pos = 0;
  for (int i = 0; i < Count(); ++i) {
    uint8_t* e = Entry(i);
    int heads =
        (UsesDuplicates(FKeyCompressionType) ? 1 : 0) + (UsesTrailing(FKeyCompressionType) ? 1 : 0);
    if (pos + heads > size) return false;
    int d = UsesDuplicates(FKeyCompressionType) ? body[pos++] : 0;
    int t = UsesTrailing(FKeyCompressionType) ? body[pos++] : 0;
    // The first entry has no previous key to share bytes with.
    if (d > FKeySize || (i == 0 && d > 0)) return false;
    bool suffix = UsesTrailing(FKeyCompressionType) && !FKeyUnique && FKeySize - d >= 5;
    int trailRoom = FKeyUnique ? FKeySize - d : std::max(FKeySize - d - 4, 0);
    if (t > trailRoom) return false;
    int end = FKeySize - t - (suffix ? 4 : 0);
    int stored = end - d + (suffix ? 4 : 0) + 4;
    if (pos + stored > size) return false;
    if (d > 0) std::memcpy(e, Entry(i - 1), d);
    std::memcpy(e + d, body + pos, end - d);
    pos += end - d;
    std::memset(e + end, 0, t);
    if (suffix) {
      std::memcpy(e + FKeySize - 4, body + pos, 4);
      pos += 4;
    }
    std::memcpy(e + FKeySize, body + pos, 4);
    pos += 4;
    StoreLE<int32_t>(e + FKeySize + 4, 0);
    e[FKeySize + 8] = static_cast<uint8_t>(d);
    e[FKeySize + 9] = static_cast<uint8_t>(t);
  }
  return pos == size;
}

bool TPage::Unpack(const uint8_t* in) {
  FHeader.PageType = in[0];
  FHeader.NumberOfKeys = LoadLE<uint16_t>(in + 1);
  FHeader.LeftNumber = LoadLE<int32_t>(in + 3);
  FHeader.RightNumber = LoadLE<int32_t>(in + 7);
  FHeader.CompressedSize = LoadLE<uint16_t>(in + 11);
  const uint8_t* body = in + kPageHeaderSize;
  bool ok = true;
  if (FHeader.PageType == ptData) {
    std::memcpy(Body(), body, BodySize());
    FHeader.NumberOfKeys = 0;
  } else if (FHeader.PageType > ptData) {
    ok = false;
  } else {
    int most = IsCompressed() ? MaxEntries() - 1
                              : (IsLeaf() ? BodySize() / (FKeySize + 4) : InternalCapacity());
    ok = Count() == 0 || (FKeySize > 0 && Count() <= most && Reserve(Count()));
    if (ok && IsCompressed()) {
      ok = UnpackCompressed(body);
    } else if (ok) {
      bool counts = !IsLeaf() && !FNoKeyStatistics;
      for (int i = 0; i < Count(); ++i) {
        uint8_t* e = Entry(i);
        std::memcpy(e, body, FKeySize + 4);
        body += FKeySize + 4;
        if (counts) {
          std::memcpy(e + FKeySize + 4, body, 4);
          body += 4;
          ok = ok && LowerCount(i) >= 0;
        } else {
          StoreLE<int32_t>(e + FKeySize + 4, 0);
        }
        e[FKeySize + 8] = 0;
        e[FKeySize + 9] = 0;
      }
    }
  }
  if (!IsCompressed()) FHeader.CompressedSize = 0;
  if (!ok) FHeader = TPageHeader{};
  return ok;
}

}  // namespace cairn
