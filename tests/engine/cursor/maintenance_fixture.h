// Small password-book tables for the maintenance tests, their files as
// bytes to damage by hand, and what the callbacks of a maintenance
// operation were told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/data_file_check.h"
#include "engine/storage/index_definition.h"
#include "tests/engine/cursor/restructure_fixture.h"

namespace cairn::test {

// Log lines, phases with their percentages, and plain progress.
struct TMaintenanceLog {
  struct TPhase {
    std::string Name;
    uint16_t Percent;
    bool operator==(const TPhase&) const = default;
  };
  std::vector<std::string> Lines;
  std::vector<TPhase> Phases;
  std::vector<uint16_t> Percents;

  void Attach(TDataCursor& c) {
    c.SetLogCallback(this, [](void* data, std::string_view line) {
      static_cast<TMaintenanceLog*>(data)->Lines.emplace_back(line);
      return true;
    });
    c.SetSteppedProgressCallback(this, [](void* data, std::string_view phase, uint16_t percent) {
      static_cast<TMaintenanceLog*>(data)->Phases.push_back({std::string(phase), percent});
      return true;
    });
    c.SetProgressCallback(this, [](void* data, uint16_t percent) {
      static_cast<TMaintenanceLog*>(data)->Percents.push_back(percent);
      return true;
    });
  }
  bool Has(const std::string& line) const {
    return std::find(Lines.begin(), Lines.end(), line) != Lines.end();
  }
  bool Reached(const std::string& phase, uint16_t percent) const {
    return std::find(Phases.begin(), Phases.end(), TPhase{phase, percent}) != Phases.end();
  }
};

// The three files of a table, to be changed byte by byte.
struct TFileBytes {
  std::string Data;
  std::string Index;
  std::string Blob;
  size_t FirstSlot = 0;
  size_t RecordLength = 0;
  size_t PageSize = 0;

  size_t Slot(int32_t number) const {
    return FirstSlot + (static_cast<size_t>(number) - 1) * RecordLength;
  }
  size_t Page(int32_t number) const {
    return kIndexFileHeaderSize + (static_cast<size_t>(number) - 1) * PageSize;
  }
  void SetInt32(size_t offset, int32_t value) {
    StoreLE<int32_t>(reinterpret_cast<uint8_t*>(Data.data() + offset), value);
  }
};

class TMaintenanceTest : public TRestructureTest {
 protected:
  // ID, Name, Notes (a memo); the primary index on ID, ixName on Name,
  // the full-text index over Notes with the stop word "echo".
  static TTableDescription Book() {
    TTableDescription d =
        Describe({{"ID", dtInteger}, {"Name", dtString, 20}, {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {1}, true);
    AddSecondary(d, "ixName", {2}, false);
    d.Indexes[kFullTextIndexPos].KeyFields[0] = 3;
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 128;
    d.TextIndexParams.StopWords = {"echo"};
    return d;
  }

  static void AddBookRow(TDataTable& t, int32_t id) {
    TBytes r = NewRecord(t);
    PutInt(t, r, "ID", id);
    // Names run against the identifiers: ixName orders the rows backwards.
    PutText(t, r, "Name", "name " + std::to_string(1000 - id));
    TBlobBuffer notes = BlobValue(t, "Notes", "echo note number " + std::to_string(id));
    Insert(t, r, {&notes});
  }

  // Table name with rows 1 ... rows (identifiers 1 ... rows in slots 1 ...
  // rows), the slots listed deleted again; closed.
  void MakeBook(const std::string& name, int rows, const std::vector<int32_t>& deleted = {},
                TTableDescription d = Book()) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, name, d);
    for (int32_t id = 1; id <= rows; ++id) AddBookRow(t, id);
    TBytes gone(t.RecordLength());
    for (const int32_t slot : deleted) {
      t.WriteLockTable();
      t.DeleteRecord(slot, gone.data());
      t.WriteUnlockTable();
    }
    Close(dir, t);
  }

  // Appends rows with the next identifiers of the ID field; their slots.
  std::vector<int32_t> AppendBookRows(const std::string& name, int count) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, name);
    std::vector<int32_t> slots;
    for (int i = 0; i < count; ++i) {
      slots.push_back(t.NextFreeRecordNumber());
      AddBookRow(t, 100 + i);
    }
    Close(dir, t);
    return slots;
  }

  TFileBytes ReadTable(const std::string& name) {
    TFileBytes f;
    f.Data = ReadFileBytes(FDir.File(name + ".dat"));
    f.Index = ReadFileBytes(FDir.File(name + ".idx"));
    if (Exists(name + ".blb")) f.Blob = ReadFileBytes(FDir.File(name + ".blb"));
    const TDataHeader header = TDataHeader::Decode(reinterpret_cast<const uint8_t*>(f.Data.data()));
    f.FirstSlot = static_cast<size_t>(DataHeaderSize(header.FieldCount));
    f.RecordLength = header.RecordLength;
    f.PageSize = static_cast<size_t>(header.IndexPageSize);
    return f;
  }
  void WriteTable(const std::string& name, const TFileBytes& f) {
    WriteFileBytes(FDir.File(name + ".dat"), f.Data);
    WriteFileBytes(FDir.File(name + ".idx"), f.Index);
    if (!f.Blob.empty()) WriteFileBytes(FDir.File(name + ".blb"), f.Blob);
  }

  // Drops the last entry of the root leaf of an index (the files are kept
  // as they are then in name.idx.damaged as well).
  void RemoveLastEntryOfRoot(const std::string& name, int indexPos) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, name);
    const int32_t root = t.GetRootPageNumber(indexPos);
    Close(dir, t);
    TFileBytes f = ReadTable(name);
    ASSERT_EQ(f.Index[f.Page(root)], static_cast<char>(ptRootLeaf));
    --f.Index[f.Page(root) + 1];
    WriteTable(name, f);
    WriteFileBytes(FDir.File(name + ".idx.damaged"), f.Index);
  }

  // The offset of a field in the table's records.
  size_t OffsetOf(const std::string& name, const std::string& field) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, name);
    const size_t offset = FieldOf(t, field).Offset;
    Close(dir, t);
    return offset;
  }

  std::vector<std::string> StopWords(const std::string& name) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, name);
    std::vector<std::string> words = t.TextIndexParams().StopWords;
    Close(dir, t);
    return words;
  }

  // Removes every file of the table, backups included.
  void DropTable(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
      if (entry.path().stem() == name) std::filesystem::remove(entry.path());
  }
};

}  // namespace cairn::test
