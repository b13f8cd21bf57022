#include "components/blob_stream.h"
#include "components/cairn_record.h"
#include "tests/components/components_fixture.h"
#include "toolkit/binary_fields.h"

namespace cairn::test {
namespace {

class BlobStream : public TComponentsTest {
 protected:
  void SetUp() override {
    MakeTable("itzarn", EntryTable());
    MakeZarn();
    FTable->Open();
    AddEntries(*FTable, {{"alpha", "a", "stored note"}});
  }
  TBlobField& Notes() { return static_cast<TBlobField&>(*FTable->FieldByName("Notes")); }
  std::unique_ptr<TStream> Stream(TBlobStreamMode mode) {
    return FTable->CreateBlobStream(Notes(), mode);
  }
};

TEST_F(BlobStream, ReadsInBrowseAndWritesOnlyInAnEditState) {
  EXPECT_EQ(Stream(bmRead)->ReadText(), "stored note");
  EXPECT_EQ(MessageOf([&] { Stream(bmWrite); }), "Table is not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { Stream(bmReadWrite); }), "Table is not in edit or insert mode");
  Notes().SetReadOnly(true);
  FTable->Edit();
  EXPECT_EQ(MessageOf([&] { Stream(bmWrite); }), "Field 'Notes' cannot be modified");
  FTable->Cancel();
  EXPECT_EQ(FTable->Handle()->OpenBlobCount(), 0u);
}

TEST_F(BlobStream, SeekPastTheEndThenWriteFillsTheGapWithZeros) {
  FTable->Edit();
  {
    auto stream = Stream(bmWrite);
    EXPECT_EQ(stream->Size(), 0);
    EXPECT_EQ(stream->Seek(10, soFromBeginning), 10);
    EXPECT_EQ(stream->Write("abc", 3), 3);
    EXPECT_EQ(stream->Seek(0, soFromEnd), 13);
  }
  FTable->Post();
  const std::string value = Notes().AsString();
  EXPECT_EQ(value, std::string(10, '\0') + "abc");
}

TEST_F(BlobStream, SizeChangesAndTheModifiedMark) {
  FTable->Edit();
  {
    auto stream = Stream(bmReadWrite);
    auto* blob = static_cast<TCairnBlobStream*>(stream.get());
    stream->SetSize(11);
    EXPECT_FALSE(blob->Modified());
    stream->SetSize(13);
    EXPECT_TRUE(blob->Modified());
    stream->SetPosition(6);
    blob->Truncate();
    EXPECT_EQ(stream->Size(), 6);
  }
  EXPECT_TRUE(Notes().Modified());
  EXPECT_TRUE(FTable->Modified());
  // A shorter text leaves nothing of the longer one behind.
  Notes().SetAsString("ab");
  FTable->Post();
  EXPECT_EQ(Notes().AsString(), "ab");
  FTable->Edit();
  Notes().SetAsString("grown");
  {
    auto stream = Stream(bmReadWrite);
    stream->SetSize(7);
  }
  FTable->Post();
  EXPECT_EQ(Notes().AsString(), std::string("grown") + std::string(2, '\0'));
}

TEST_F(BlobStream, GetBlobFieldDataReturnsTheValuesLength) {
  std::vector<uint8_t> buffer(100, 'x');
  EXPECT_EQ(FTable->GetBlobFieldData(Notes().FieldNo(), buffer), 11);
  EXPECT_EQ(buffer.size(), 100u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 11), "stored note");
  std::vector<uint8_t> small;
  EXPECT_EQ(FTable->GetBlobFieldData(Notes().FieldNo(), small), 11);
  EXPECT_EQ(small.size(), 11u);
  EXPECT_EQ(FTable->Handle()->OpenBlobCount(), 0u);
}

TEST_F(BlobStream, AnEmptyDatasetHasNothingToStream) {
  FTable->Delete();
  ASSERT_TRUE(FTable->IsEmpty());
  auto stream = Stream(bmRead);
  EXPECT_EQ(stream->Size(), 0);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_FALSE(static_cast<TCairnBlobStream&>(*stream).Opened());
}

TEST_F(BlobStream, AValueOpenReadOnlyStoresNothingAndSaysSo) {
  // The record an after-trigger gets is read-only.
  std::string afterValue;
  std::string writeError;
  bool modified = true;
  DefaultEngine()->Events().Triggers[ttAfterUpdate] = [&](TCairnEngine&, TCairnSession&,
                                                          TCairnDatabase&, const std::string&,
                                                          TCairnRecord& record) {
    TBlobField& notes = static_cast<TBlobField&>(*record.FieldByName("Notes"));
    afterValue = notes.AsString();
    {
      auto stream = record.CreateBlobStream(notes, bmWrite);
      EXPECT_EQ(stream->Write("x", 1), 0);
      stream->SetSize(1);
      EXPECT_EQ(stream->Size(), static_cast<int64_t>(afterValue.size()));
      modified = static_cast<TCairnBlobStream&>(*stream).Modified();
    }
    writeError = MessageOf([&] { notes.SetAsString("overwritten"); });
    EXPECT_EQ(MessageOf([&] { record.DataSet().Edit(); }), "Cannot modify a read-only dataset");
  };
  FTable->Edit();
  Notes().SetAsString("new note");
  FTable->Post();
  DefaultEngine()->Events().Triggers[ttAfterUpdate] = nullptr;
  EXPECT_EQ(afterValue, "new note");
  EXPECT_FALSE(modified);
  EXPECT_EQ(writeError, "Stream write error");
  FTable->Close();
  FTable->Open();
  EXPECT_EQ(Notes().AsString(), "new note");
}

}  // namespace
}  // namespace cairn::test
