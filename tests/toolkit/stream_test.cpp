#include "toolkit/stream.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

TEST(MemoryStream, SeekWriteReadAndTheGapBeforeAWrite) {
  TMemoryStream s;
  EXPECT_EQ(s.Seek(10, soFromBeginning), 10);
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Size(), 13);
  EXPECT_EQ(s.Bytes(), std::string(10, '\0') + "abc");
  EXPECT_EQ(s.Seek(-3, soFromEnd), 10);
  char buffer[8] = {};
  EXPECT_EQ(s.Read(buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(s.Read(buffer, 8), 0) << "nothing at the end";
  EXPECT_EQ(s.Seek(-1, soFromCurrent), 12);
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 12) << "the size leaves the position";
  EXPECT_EQ(s.Size(), 4);
  EXPECT_THROW(s.ReadBuffer(buffer, 1), EReadError);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadText(), std::string(4, '\0'));
}

// A stream that takes no bytes: WriteBuffer turns the short write into the
// stream's write error.
class TRefusingStream : public TMemoryStream {
 public:
  int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(MemoryStream, ShortTransfersRaiseAndCopiesMoveWholeStreams) {
  TRefusingStream refusing;
  try {
    refusing.WriteBuffer("x", 1);
    ADD_FAILURE() << "a refused write was taken";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  refusing.WriteBuffer("", 0);  // nothing to write is no failure

  TMemoryStream source(std::string(200000, 'q'));
  source.SetPosition(5);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 200000) << "0 copies the whole source";
  EXPECT_EQ(target.Bytes(), source.Bytes());
  source.SetPosition(10);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 5), 5);
  EXPECT_EQ(part.Bytes(), "qqqqq");
}

TEST(FileStream, SavesLoadsAndNamesTheFileItCannotOpen) {
  test::TTempDir dir;
  std::string name = dir.File("notes.bin");
  TMemoryStream data(std::string("line\0one", 8));
  data.SaveToFile(name);
  TMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Bytes(), data.Bytes());
  {
    TFileStream file(name, fmOpenReadWrite);
    file.Seek(0, soFromEnd);
    file.WriteBuffer("!", 1);
    file.SetSize(4);
  }
  back.LoadFromFile(name);
  EXPECT_EQ(back.Bytes(), "line");
  {
    TFileStream reading(name, fmOpenRead);
    EXPECT_EQ(reading.Write("x", 1), 0);
    EXPECT_THROW(reading.SetSize(0), EWriteError);
  }
  try {
    TFileStream missing(dir.File("none.bin"), fmOpenRead);
    ADD_FAILURE() << "a missing file opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open file \"" + dir.File("none.bin") + "\". No such file or directory");
  }
  EXPECT_THROW(TFileStream(dir.File("no/dir.bin"), fmCreate), EFCreateError);
}

}  // namespace
}  // namespace cairn
