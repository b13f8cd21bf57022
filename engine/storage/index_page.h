// One page of the index file in memory: the 13-byte page header and the
// entries in their expanded form, with packing to and unpacking from the
// stored page under the four leaf compression schemes.
//
// In memory each entry takes KeySize + 10 bytes: the key, a 4-byte number
// (record number on leaves, child page number on internal pages), a 4-byte
// lower-key count, the leading-duplicate count d and the trailing-zero count
// t. d and t are kept up to date for compressed leaves only; CompressedSize is
// always the sum of the packed sizes of a compressed leaf's entries.
//
// The entry array grows on demand up to the most entries any stored page of
// this key size can hold, plus one: a page may overflow by one entry before
// it is split. Unpack validates everything it reads against those bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/index_definition.h"

namespace cairn {

enum TPageType : uint8_t {
  ptRootInternal = 0,
  ptInternal = 1,
  ptLeaf = 2,
  ptRootLeaf = 3,
  ptData = 4,
};

struct TPageHeader {
  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;
};

// The parameters a page takes from the index definition of its position; all
// zero for a page taken without a position.
struct TPageFormat {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = icNone;
  bool NoKeyStatistics = false;

  static TPageFormat Of(const TIndexDefinition& definition);
};

class TPage {
 public:
  // pageSize is the stored size; the key area is pageSize - 13 bytes.
  explicit TPage(int32_t pageSize);

  // Empties the page (header zero) and takes the format of a position.
  void Initialize(const TPageFormat& format);
  // Becomes a copy of another page of the same size: its number, header,
  // format and entries. Only the entries in use are copied, not the whole
  // entry array, which keeps the size it grew to for the largest page the
  // object ever held.
  void CopyFrom(const TPage& other);
  // Number is the page's number in the file, kept for the owner.
  int32_t FNumber = 0;

  TPageHeader FHeader;
  uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  uint8_t FKeyCompressionType = icNone;
  bool FNoKeyStatistics = false;

  int32_t PageSize() const { return FPageSize; }
  int32_t BodySize() const { return FPageSize - kPageHeaderSize; }
  int Count() const { return FHeader.NumberOfKeys; }
  bool IsLeaf() const { return FHeader.PageType == ptLeaf || FHeader.PageType == ptRootLeaf; }
  bool IsRoot() const {
    return FHeader.PageType == ptRootInternal || FHeader.PageType == ptRootLeaf;
  }
  // A leaf packed under a compression scheme.
  bool IsCompressed() const { return IsLeaf() && FKeyCompressionType != icNone; }

  // Entry access, 0-based.
  const uint8_t* Key(int i) const { return Entry(i); }
  int32_t Number(int i) const;
  void SetNumber(int i, int32_t number);
  int32_t LowerCount(int i) const;
  void SetLowerCount(int i, int32_t count);
  uint8_t Duplicates(int i) const { return Entry(i)[FKeySize + 8]; }
  uint8_t TrailingZeros(int i) const { return Entry(i)[FKeySize + 9]; }
  // Replaces the key of an entry (keeps d, t and CompressedSize right).
  void SetKey(int i, const uint8_t* key);

  // Inserts an entry before position i (i = Count() appends). Returns false,
  // leaving the page unchanged, when the entry array is already at its bound.
  bool InsertEntry(int i, const uint8_t* key, int32_t number, int32_t lowerCount);
  void DeleteEntry(int i);
  // Moves count entries starting at from to position at of dest.
  void MoveEntries(int from, int count, TPage& dest, int at);

  // Entries in the subtree of this page: the entry count of a leaf, the sum of
  // the lower-key counts of an internal page. Wide, since the counts come
  // from the file: the tree checks that a total is a count it can use.
  int64_t TotalCount() const;
  // Most entries of an internal page (C), by the key statistics setting.
  int InternalCapacity() const;
  // The page holds more than its kind may store.
  bool Overflows() const;
  // The packed size of entry i of a compressed leaf.
  int PackedSize(int i) const;

  // The raw key area of a data page (type 4).
  uint8_t* Body();

  // Writes the whole stored page (pageSize bytes; the unused tail zero).
  void Pack(uint8_t* out) const;
  // Reads a stored page. False when anything in it is out of bounds (a
  // negative lower-key count among them): the caller reports the index as
  // corrupt. The page is then left empty. A data page has no entries: its
  // NumberOfKeys is 0 whatever was stored, so that no caller can read
  // entries behind it.
  bool Unpack(const uint8_t* in);

 private:
  int Stride() const { return FKeySize + 10; }
  uint8_t* Entry(int i) { return FEntries.data() + static_cast<size_t>(i) * Stride(); }
  const uint8_t* Entry(int i) const { return FEntries.data() + static_cast<size_t>(i) * Stride(); }
  int MaxEntries() const;
  bool Reserve(int count);
  // Recomputes d and t of entry i from entry i - 1 and adjusts CompressedSize.
  void UpdateCompression(int i);
  void RecomputeCompression();
  bool UnpackCompressed(const uint8_t* body);

  int32_t FPageSize;
  std::vector<uint8_t> FEntries;
};

}  // namespace cairn
