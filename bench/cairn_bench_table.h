// The password book's entry table for the benchmarks that run on Cairn's
// cursors: a data directory of its own in the temporary directory, with the
// engine and one session, and tables of the comparison harness's records
// (bench/harness/bench_record.h).
//
// The table: PassID, Name and Username of up to 50 characters, two passwords
// of up to 30 and the notes as a memo; the primary index on PassID and
// ixName, case-insensitive, on Name; plain or encrypted.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/harness/bench_record.h"
#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "engine/table/table_description.h"

namespace cairn::bench {

inline constexpr const char* kPassword = "bench password";

inline TFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0,
                              uint8_t subType = stNone) {
  TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

inline TTableDescription EntryTable(bool encrypted) {
  TTableDescription d;
  // Appended one by one: assigning an initializer list here makes GCC 12
  // warn falsely beside a program's own operator new.
  for (const TFieldDefinition& f :
       {Field("PassID", dtInteger), Field("Name", dtString, kNameSize),
        Field("Username", dtString, kUsernameSize), Field("Password1", dtString, kPasswordSize),
        Field("Password2", dtString, kPasswordSize), Field("Notes", dtBlob, 0, stMemo)}) {
    d.Fields.push_back(f);
    d.Fields.back().FieldNum = static_cast<uint16_t>(d.Fields.size());
  }
  d.Indexes[0].KeyFields[0] = 1;
  d.Indexes[0].KeyFieldCount = 1;
  d.IndexCount = 1;
  d.Indexes[1].IndexName = "ixName";
  d.Indexes[1].KeyFields[0] = 2;
  d.Indexes[1].KeyFieldCount = 1;
  d.Indexes[1].KeyCaseInsensitive = true;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  d.Encrypted = encrypted;
  d.Password = kPassword;
  return d;
}

inline void PutText(const TFieldDefinition& f, std::vector<uint8_t>& r, const std::string& text) {
  std::string value = text;
  value.resize(f.DataSize, '\0');
  PutFieldValue(f, r.data(), reinterpret_cast<const uint8_t*>(value.data()));
}

// Creates the entry table `name` in the directory, empty and open
// exclusively.
inline TDataTable& CreateEntryTable(TDataDirectory& dir, const std::string& name,
                                    bool encrypted) {
  TTableDescription d = EntryTable(encrypted);
  ApplyTableDescriptionRules(d, name);
  return AsDataTable(
      dir.CreateDataTable(name, false, [&](TDirectoryTable& x) { AsDataTable(x).CreateTable(d); }));
}

// Appends the harness's first `rows` records, in key order, to the entry
// table.
inline void FillEntryTable(TDataTable& t, int32_t rows) {
  const TFieldDefinitions& f = t.FieldDefinitions();
  std::vector<uint8_t> r(t.RecordLength());
  TBlobBuffer notes;
  notes.FFieldDefinition = f[5];
  notes.FOpenMode = 2;
  for (int32_t key = 1; key <= rows; ++key) {
    const TBenchRecord e = MakeRecord(key, {});
    InitRecord(r.data(), t.RecordLength(), f);
    uint8_t id[4];
    StoreLE<int32_t>(id, key);
    PutFieldValue(f[0], r.data(), id);
    PutText(f[1], r, e.FName);
    PutText(f[2], r, e.FUsername);
    PutText(f[3], r, e.FPassword1);
    PutText(f[4], r, e.FPassword2);
    notes.FBuffer.assign(e.FNotes.begin(), e.FNotes.end());
    notes.FBlockNumber = 0;
    notes.FIsDirty = true;
    TBlobBuffer* blobs[] = {&notes};
    t.InsertRecord(r.data(), blobs);
  }
}

// A directory of its own with the engine and one session.
class TBench {
 public:
  // cacheBytes: the bytes of each of a table's three caches (0: the
  // engine's defaults).
  explicit TBench(int32_t cacheBytes = 0) {
    char pattern[] = "/tmp/cairn-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    FPath = pattern;
    if (cacheBytes > 0) {
      FEngine.FMaxDataBufferSize = FEngine.FMaxIndexBufferSize = FEngine.FMaxBlobBufferSize =
          cacheBytes;
    }
    FEngine.Initialize("cairn.lck");
    InstallDataTables();
    FSession.AddPassword(kPassword);
    FDir = &FSession.OpenDataDirectory("bench", FPath, false, false);
  }
  ~TBench() {
    FSession.CloseDataDirectory(FDir);
    std::filesystem::remove_all(FPath);
  }
  TBench(const TBench&) = delete;
  TBench& operator=(const TBench&) = delete;

  std::string File(const std::string& name) const { return FPath + "/" + name; }
  TDataDirectory& Dir() const { return *FDir; }

  // A new table of the entries, filled with the first `rows` records.
  void Create(const std::string& name, bool encrypted, int32_t rows) {
    Drop(name);
    TDataTable& t = CreateEntryTable(*FDir, name, encrypted);
    FillEntryTable(t, rows);
    FDir->CloseDataTable(t, false, false, false, false);
  }
  void Drop(const std::string& name) {
    for (const char* extension : {".dat", ".idx", ".blb"})
      std::filesystem::remove(File(name + extension));
  }
  TDataCursor& Open(const std::string& name, bool exclusive) {
    TDataCursor& c = TDataCursor::Create(*FDir);
    c.SetTableName(name);
    c.FExclusive = exclusive;
    c.OpenCursor();
    return c;
  }

 private:
  std::string FPath;
  TDataEngine FEngine;
  TDataSession FSession{FEngine, "bench"};
  TDataDirectory* FDir = nullptr;
};

}  // namespace cairn::bench
