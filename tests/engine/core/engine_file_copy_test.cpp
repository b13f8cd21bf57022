#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_file.h"
#include "engine/foundation/compression.h"
#include "platform/os_calls.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn {
namespace {

// Bytes that compress somewhat but not to nothing.
std::string Sample(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>("abcdefgh"[(state >> 16) % 8]);
  }
  return bytes;
}

bool RecordProgress(void* clientData, std::string_view, uint16_t percent) {
  static_cast<std::vector<uint16_t>*>(clientData)->push_back(percent);
  return true;
}

class EngineFileCopy : public ::testing::Test {
 protected:
  std::string Name(const std::string& name, bool inMemory) {
    return inMemory ? "/memory/" + name : FDir.File(name);
  }

  std::unique_ptr<TEngineFile> Created(const std::string& name, bool inMemory,
                                       const std::string& contents = {}) {
    auto file = std::make_unique<TEngineFile>(FEngine);
    file->FFileName = Name(name, inMemory);
    file->FInMemory = inMemory;
    file->CreateFile();
    file->WriteAt(0, contents.data(), static_cast<int32_t>(contents.size()));
    return file;
  }

  std::unique_ptr<TEngineFile> Opened(const std::string& name, bool inMemory) {
    auto file = std::make_unique<TEngineFile>(FEngine);
    file->FFileName = Name(name, inMemory);
    file->FInMemory = inMemory;
    file->OpenFile();
    return file;
  }

  static std::string Contents(TEngineFile& file) {
    std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
    file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  test::TTempDir FDir;
  TDataEngine FEngine;
};

TEST_F(EngineFileCopy, CopiesRoundTripPlainAndCompressed) {
  for (size_t size : {size_t{0}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    for (uint8_t compression : {0, 6}) {
      for (bool fromMemory : {false, true}) {
        bool toMemory = !fromMemory;
        SCOPED_TRACE(testing::Message() << size << " bytes, level " << int{compression}
                                        << (fromMemory ? ", memory to disk" : ", disk to memory"));
        std::string data = Sample(size);
        auto source = Created("source.dat", fromMemory, data);
        source->Seek(static_cast<int64_t>(size / 2));  // a copy starts at 0 wherever the file is
        ASSERT_EQ(FEngine.CopyToFile(*source->BaseFile(), source->Handle(), toMemory,
                                     Name("copy.bak", toMemory), compression, nullptr, nullptr, 10),
                  0);
        auto copy = Opened("copy.bak", toMemory);
        std::string stored = Contents(*copy);
        if (compression == 0) {
          EXPECT_EQ(stored, data);
        } else {
          EXPECT_EQ(stored.size() == kCompressedCopyPrefixSize, size == 0);
          EXPECT_LE(stored.size(), data.size() / 2 + kCompressedCopyPrefixSize);
        }
        copy->CloseFile();

        auto restored = Created("restored.dat", fromMemory, "old contents beyond the copy");
        ASSERT_EQ(FEngine.CopyFromFile(*restored->BaseFile(), restored->Handle(), toMemory,
                                       Name("copy.bak", toMemory), nullptr, nullptr, 10),
                  0);
        EXPECT_EQ(Contents(*restored), data) << "the old tail is cut off";
      }
    }
  }
}

TEST_F(EngineFileCopy, ProgressReportsStepsAndAnEmptySourceReportsZeroThenHundred) {
  struct TCase {
    size_t Size;
    uint8_t Step;
    std::vector<uint16_t> Expected;
  } cases[] = {
      {0, 10, {0, 100}},
      {200000, 10, {0, 32, 65, 98, 100}},
      {200000, 40, {0, 65, 100}},
      {65536, 0, {0, 100, 100}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    for (uint8_t compression : {0, 9}) {
      auto source = Created("p.dat", false, Sample(c.Size));
      std::vector<uint16_t> reported;
      source->CopyToFile(FDir.File("p.bak"), compression, &reported, RecordProgress, c.Step);
      EXPECT_EQ(reported, c.Expected);
      reported.clear();
      auto target = Created("q.dat", false);
      auto copy = Opened("p.bak", false);
      target->CopyFrom(*copy, static_cast<int64_t>(c.Size), &reported, RecordProgress, c.Step);
      EXPECT_EQ(reported, c.Expected) << "copying back counts the bytes written";
    }
  }
}

TEST_F(EngineFileCopy, EmbeddedCopiesAreReadAndSkippedInPlace) {
  std::string first = Sample(70000), second = Sample(1000).substr(1);
  auto a = Created("a.dat", true, first);
  auto b = Created("b.dat", false, second);
  auto stream = Created("stream.bin", false);
  stream->WriteString("head");
  a->CopyTo(*stream, 6, nullptr, nullptr, 10);
  b->CopyTo(*stream, 0, nullptr, nullptr, 10);
  stream->WriteString("tail");

  for (bool skipFirst : {false, true}) {
    stream->Seek(0);
    EXPECT_EQ(stream->ReadString(), "head");
    auto target = Created("t.dat", true, "stale");
    if (skipFirst) {
      target->SkipFrom(*stream, static_cast<int64_t>(first.size()));
      target->CopyFrom(*stream, static_cast<int64_t>(second.size()), nullptr, nullptr, 10);
      EXPECT_EQ(Contents(*target), second);
    } else {
      target->CopyFrom(*stream, static_cast<int64_t>(first.size()), nullptr, nullptr, 10);
      EXPECT_EQ(Contents(*target), first);
      target->SkipFrom(*stream, static_cast<int64_t>(second.size()));
    }
    EXPECT_EQ(stream->ReadString(), "tail");
    target->CloseFile();
    target->DeleteFile();
  }
}

TEST_F(EngineFileCopy, FailuresRaiseTheirCodes) {
  auto source = Created("s.dat", false, Sample(100000));
  {
    TFaultInjectingOSCalls faults;
    faults.Add({TOSCall::Write, 2, ENOSPC});
    TOSCallsScope scope(faults);
    const ECairnEngineError full = test::ErrorRaisedBy(
        [&] { source->CopyToFile(FDir.File("full.bak"), 0, nullptr, nullptr, 10); });
    EXPECT_EQ(full.ErrorCode(), CAIRN_WRITEERR);
    EXPECT_EQ(full.SystemErrorCode(), ENOSPC);
  }
  source->CopyToFile(FDir.File("s.bak"), 5, nullptr, nullptr, 10);
  auto copy = Opened("s.bak", false);
  copy->WriteAt(30, "damage", 6);
  auto target = Created("t.dat", false);
  copy->Seek(0);
  EXPECT_EQ(test::ErrorCodeOf([&] { target->CopyFrom(*copy, 100000, nullptr, nullptr, 10); }),
            CAIRN_UNCOMPRESS);
  EXPECT_EQ(test::ErrorCodeOf(
                [&] { target->CopyFromFile(FDir.File("missing.bak"), nullptr, nullptr, 10); }),
            CAIRN_OSENOENT);
}

// A copy holds the sections of both its files; two copies in opposite
// directions between the same two files take them in the same order, so
// they never wait on each other.
TEST_F(EngineFileCopy, OppositeCopiesBetweenTheSameFilesDoNotWaitOnEachOther) {
  auto a = Created("a.dat", true, Sample(4096));
  auto b = Created("b.dat", true, Sample(4096));
  auto copies = [this](TEngineFile* from, TEngineFile* to) {
    for (int i = 0; i < 2000; ++i)
      EXPECT_EQ(FEngine.CopyFromHandle(*to->BaseFile(), to->Handle(), *from->BaseFile(),
                                       from->Handle(), 4096, nullptr, nullptr, 10),
                0);
  };
  std::thread one(copies, a.get(), b.get());
  std::thread two(copies, b.get(), a.get());
  one.join();
  two.join();
}

}  // namespace
}  // namespace cairn
