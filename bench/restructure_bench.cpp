// A full rebuild as the password book's master-password change runs it:
// 100,000 entries (an integer key, two strings of 50 and two of 30 bytes, a
// memo of 100 to 400 bytes, a case-insensitive index on the name) altered
// from plain to encrypted. Each run starts from a fresh copy of the plain
// table (not timed) and times the whole AlterTable: the copy into the
// temporary table, enciphering every record, page and block, the durable
// swap and the backup files. Bytes processed are those of the three table
// files, so that the rate compares with the cipher's own
// (cipher_bench.cpp). PrivateOnTmpfs keeps the temporary table on /dev/shm
// (another file system: the new files are copied in); PrivateBeside keeps
// it on the data directory's file system (they are renamed in).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/cursor_alter.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"

namespace {

namespace fs = std::filesystem;
using namespace cairn;

constexpr int kEntries = 100000;
const char* const kFiles[] = {"book.dat", "book.idx", "book.blb"};

std::string MakeTempDirectory(const std::string& base) {
  std::string pattern = base + "/cairn-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

TFieldDefinition Field(uint16_t number, const char* name, uint8_t type, uint16_t length = 0,
                       uint8_t subType = stNone) {
  TFieldDefinition f;
  f.FieldNum = number;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

TTableDescription Book() {
  TTableDescription d;
  d.Fields = {Field(1, "Id", dtInteger),        Field(2, "Name", dtString, 50),
              Field(3, "Url", dtString, 50),    Field(4, "Login", dtString, 30),
              Field(5, "Secret", dtString, 30), Field(6, "Notes", dtBlob, 0, stMemo)};
  d.Indexes[0].KeyFields[0] = 1;
  d.IndexCount = 1;
  d.Indexes[1].IndexName = "ixName";
  d.Indexes[1].KeyFields[0] = 2;
  d.Indexes[1].KeyCaseInsensitive = true;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  return d;
}

void PutText(const TFieldDefinition& f, uint8_t* record, const std::string& text) {
  std::string value = text;
  value.resize(f.DataSize, '\0');
  PutFieldValue(f, record, reinterpret_cast<const uint8_t*>(value.data()));
}

// A directory removed with everything in it when the process ends.
struct TRemovedAtExit {
  std::string Path;
  ~TRemovedAtExit() { fs::remove_all(Path); }
};

// The plain book, made once per process.
const std::string& PlainBook() {
  static const TRemovedAtExit book{[] {
    InstallDataTables();
    const std::string dir = MakeTempDirectory(fs::temp_directory_path().string());
    TDataEngine& engine = Engine();
    if (!engine.Initialized()) engine.Initialize("cairn.lck");
    TDataSession session(engine, "maker");
    TDataDirectory& directory = session.OpenDataDirectory("book", dir, false, false);
    TDataCursor& cursor = TDataCursor::Create(directory);
    cursor.SetTableName("book");
    cursor.FExclusive = true;
    CreateTable(cursor, Book(), false, true);
    TDataTable& table = cursor.DataTable();
    const TFieldDefinitions& fields = table.FieldDefinitions();
    std::vector<uint8_t> record(table.RecordLength());
    for (int i = 0; i < kEntries; ++i) {
      InitRecord(record.data(), table.RecordLength(), fields);
      uint8_t id[4];
      StoreLE<int32_t>(id, i + 1);
      PutFieldValue(fields[0], record.data(), id);
      const std::string number = std::to_string(100000 + i).substr(1);
      PutText(fields[1], record.data(), "Entry " + number + " \u00e9l\u00e8ve account");
      PutText(fields[2], record.data(), "https://example.org/accounts/" + number);
      PutText(fields[3], record.data(), "user" + number);
      PutText(fields[4], record.data(), "s3cr3t-" + number + "-x");
      TBlobBuffer notes;
      notes.FFieldDefinition = fields[5];
      notes.FBuffer.assign(100 + i % 301, static_cast<uint8_t>('a' + i % 26));
      notes.FIsDirty = true;
      TBlobBuffer* blobs[] = {&notes};
      table.InsertRecord(record.data(), blobs);
    }
    cursor.Free();
    session.CloseDataDirectory(&directory);
    return dir;
  }()};
  return book.Path;
}

void PasswordChange(benchmark::State& state, bool onTmpfs) {
  const std::string& plain = PlainBook();
  const std::string privateBase = onTmpfs ? "/dev/shm" : fs::temp_directory_path().string();
  struct stat info {};
  if (stat(privateBase.c_str(), &info) != 0) {
    state.SkipWithError("no such private directory");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string data = MakeTempDirectory(fs::temp_directory_path().string());
    const std::string privateDir = MakeTempDirectory(privateBase);
    for (const char* name : kFiles) fs::copy_file(plain + "/" + name, data + "/" + name);
    for (const char* name : kFiles) bytes += static_cast<int64_t>(fs::file_size(data + "/" + name));
    TDataSession session(Engine(), "changer");
    session.SetPrivateDirectory(privateDir);
    TDataDirectory& directory = session.OpenDataDirectory("book", data, false, false);
    TDataCursor& cursor = TDataCursor::Create(directory);
    cursor.SetTableName("book");
    cursor.FExclusive = true;
    TTableDescription encrypted = Book();
    encrypted.Encrypted = true;
    encrypted.Password = "the new master password";
    encrypted.LastAutoIncID = -1;
    state.ResumeTiming();
    AlterTable(cursor, encrypted);
    state.PauseTiming();
    cursor.Free();
    session.CloseDataDirectory(&directory);
    fs::remove_all(data);
    fs::remove_all(privateDir);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(PasswordChange, PrivateBeside, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PasswordChange, PrivateOnTmpfs, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
