#include "engine/storage/record_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "engine/storage/data_file_header.h"
#include "engine/storage/field_value.h"

namespace cairn {
namespace {

TEST(RecordLayoutTest, IdentifierRuleWrapsToOneAndKeepsCounting) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(NextIdentifier(0), 1);
  EXPECT_EQ(NextIdentifier(41), 42);
  EXPECT_EQ(NextIdentifier(kMax), 1);
  EXPECT_EQ(NextIdentifier(-5), 1);

  // Generating and storing from 2147483646 gives 2147483647, 1, 2, 3: the
  // generated value becomes the last one, also after the wrap.
  int32_t last = kMax - 1;
  std::vector<int32_t> generated;
  for (int i = 0; i < 4; ++i) {
    int32_t id = NextIdentifier(last);
    generated.push_back(id);
    last = StoredIdentifier(last, id);
  }
  EXPECT_EQ(generated, (std::vector<int32_t>{kMax, 1, 2, 3}));

  // A caller's value moves the counter only upwards.
  EXPECT_EQ(StoredIdentifier(10, 1000), 1000);
  EXPECT_EQ(NextIdentifier(StoredIdentifier(10, 1000)), 1001);
  EXPECT_EQ(StoredIdentifier(1000, 5), 1000);
  EXPECT_EQ(StoredIdentifier(1000, 1000), 1000);
}

TEST(RecordLayoutTest, BufferAccessorsUseTheirOffsets) {
  std::vector<uint8_t> r(40, 0);
  PutRecordStatus(r.data(), rsDeleted);
  PutRecordNo(r.data(), 0x01020304);
  PutRecordID(r.data(), -2);
  TMD5Digest h{0x11111111, 0x22222222, 0x33333333, 0x44444444};
  PutRecordHash(r.data(), h);
  std::vector<uint8_t> expected(40, 0);
  expected[0] = 1;
  const uint8_t no[] = {4, 3, 2, 1}, id[] = {0xFE, 0xFF, 0xFF, 0xFF};
  std::memcpy(&expected[1], no, 4);
  std::memcpy(&expected[5], id, 4);
  for (int i = 0; i < 16; ++i) expected[9 + i] = static_cast<uint8_t>(0x11 * (i / 4 + 1));
  EXPECT_EQ(r, expected);
  EXPECT_EQ(GetRecordStatus(r.data()), rsDeleted);
  EXPECT_EQ(GetRecordNo(r.data()), 0x01020304);
  EXPECT_EQ(GetRecordID(r.data()), -2);
  EXPECT_EQ(GetRecordHash(r.data()), h);
}

TEST(RecordLayoutTest, RecordHashCoversFieldDataAndLeavesBlobsOut) {
  // Name string(10) at 25, Notes blob at 37, Count integer at 46; length 56.
  TFieldDefinitions fields(3);
  fields[0].FieldNum = 1, fields[0].DataType = dtString, fields[0].Length = 10;
  fields[1].FieldNum = 2, fields[1].DataType = dtBlob, fields[1].SubType = stMemo;
  fields[2].FieldNum = 3, fields[2].DataType = dtInteger;
  uint16_t offset = kFirstFieldOffset;
  for (auto& f : fields) {
    DeriveFieldSizes(f);
    f.Offset = offset;
    offset = static_cast<uint16_t>(offset + f.DataSize + 1);
  }
  const uint32_t length = RecordLengthFor(fields);
  ASSERT_EQ(length, 56u);

  std::vector<uint8_t> a(length, 0);
  PutFieldValue(fields[0], a.data(), reinterpret_cast<const uint8_t*>("alpha"));
  uint8_t count[4];
  StoreLE<int32_t>(count, 77);
  PutFieldValue(fields[2], a.data(), count);
  PutRecordID(a.data(), 5);  // the prefix takes no part
  std::vector<uint8_t> b = a;
  a[fields[1].Offset] = 1;
  StoreLE<int32_t>(&a[fields[1].Offset + 1], 12);  // block 12, signature 3
  PutBlobSignature(fields[1], a.data(), 3);
  StoreLE<int32_t>(&b[fields[1].Offset + 1], 40);
  PutRecordID(b.data(), 6);

  // Without blob fields the digest is over bytes 25 to the end, padding too.
  EXPECT_EQ(CalcRecordHash(a.data(), length, fields, false), MD5Digest(a.data() + 25, length - 25));
  EXPECT_NE(CalcRecordHash(a.data(), length, fields, false),
            CalcRecordHash(b.data(), length, fields, false));

  // With blob fields: the same field data with other blob references gives
  // the same hash, which is the digest of the slot with the blob zeroed.
  std::vector<uint8_t> zeroed = a;
  std::memset(&zeroed[fields[1].Offset], 0, 9);
  EXPECT_EQ(CalcRecordHash(a.data(), length, fields, true),
            CalcRecordHash(b.data(), length, fields, true));
  EXPECT_EQ(CalcRecordHash(a.data(), length, fields, true),
            MD5Digest(zeroed.data() + 25, length - 25));
  // A change in a non-blob field still shows.
  b[fields[2].Offset + 1] = 78;
  EXPECT_NE(CalcRecordHash(a.data(), length, fields, true),
            CalcRecordHash(b.data(), length, fields, true));
  // Hidden fields of a query result take no part either.
  fields[2].Hidden = true;
  EXPECT_EQ(CalcRecordHash(a.data(), length, fields, true),
            CalcRecordHash(b.data(), length, fields, true));
}

TEST(DataHeaderTest, EncodesTheStoredLayoutByteForByte) {
  TDataHeader h;
  h.UpdateStamp = 0x0A0B0C0D;
  h.VersionNum = 6;
  h.FileSignature = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  h.NextFreeRecord = 3;
  h.NextEndingRecord = 6;
  h.LastRecordID = 0x7FFFFFFF;
  h.LastAutoIncID = 258;
  h.RecordCount = 4;
  h.RecordLength = 0x0140;
  h.FieldCount = 2;
  h.BlobFieldCount = 1;
  h.BlobBlockSize = 512;
  h.LastBlobSignature = 9;
  h.IndexPageSize = 4096;
  h.LastUpdated = 1.5;  // 3F F8 00 00 00 00 00 00 big-endian
  h.Description = "Parts";
  h.Encrypted = true;
  h.Digest = {0xA3A2A1A0, 0xA7A6A5A4, 0xABAAA9A8, 0xAFAEADAC};
  h.LocaleID = 1033;
  h.UserMajorVersion = 2;
  h.UserMinorVersion = 0x0103;
  h.IsDirty = true;

  std::vector<uint8_t> e(512, 0);
  auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), e.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, {0x0D, 0x0C, 0x0B, 0x0A});
  put(8, {6});
  for (int i = 0; i < 16; ++i) e[9 + i] = static_cast<uint8_t>(i);
  put(25, {3, 0, 0, 0, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 2, 1, 0, 0, 4, 0, 0, 0});
  put(45, {0x40, 0x01, 2, 0, 1, 0, 0, 2, 0, 0, 9, 0, 0, 0, 0, 0x10, 0, 0});
  put(63, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
  put(71, {5, 'P', 'a', 'r', 't', 's'});
  put(172, {1});
  for (int i = 0; i < 16; ++i) e[173 + i] = static_cast<uint8_t>(0xA0 + i);
  put(189, {0x09, 0x04, 0, 0, 2, 0, 3, 1});
  // 197 IsDirty is stored as 0; 198..511 reserved.

  std::vector<uint8_t> out(512, 0xEE);
  h.Encode(out.data());
  EXPECT_EQ(out, e);

  e[197] = 1;  // a stored dirty flag is ignored
  TDataHeader back = TDataHeader::Decode(e.data());
  EXPECT_FALSE(back.IsDirty);
  back.IsDirty = true;
  back.Encode(out.data());
  e[197] = 0;
  EXPECT_EQ(out, e);
  EXPECT_EQ(back.Description, "Parts");
  EXPECT_EQ(back.LastUpdated, 1.5);
  EXPECT_EQ(back.LocaleID, 1033);
}

}  // namespace
}  // namespace cairn
