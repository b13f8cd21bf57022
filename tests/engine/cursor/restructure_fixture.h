// Tables created and restructured through cursors, and what the tests look
// at afterwards: the files on disk, what the callbacks were told, and the
// records by identifier.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/cursor_alter.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/cursor_indexes.h"
#include "engine/foundation/md5.h"
#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {

// What a data-lost callback was told, and how it answers.
struct TLossLog {
  struct TItem {
    uint8_t Cause;
    std::string Context;
    bool operator==(const TItem&) const = default;
  };
  std::vector<TItem> Items;
  bool Continue = true;
  bool StopAsking = false;

  static bool Callback(void* data, uint8_t cause, std::string_view context, bool& go,
                       bool& stopAsking) {
    auto* log = static_cast<TLossLog*>(data);
    log->Items.push_back({cause, std::string(context)});
    go = log->Continue;
    stopAsking = log->StopAsking;
    return true;
  }
};

// The percentages reported, through the progress and the stepped-progress
// callbacks.
struct TProgressLog {
  std::vector<uint16_t> Percents;
  std::vector<uint16_t> Stepped;
  std::string Phase;

  static bool Progress(void* data, uint16_t percent) {
    static_cast<TProgressLog*>(data)->Percents.push_back(percent);
    return true;
  }
  static bool SteppedProgress(void* data, std::string_view step, uint16_t percent) {
    auto* log = static_cast<TProgressLog*>(data);
    log->Stepped.push_back(percent);
    log->Phase = std::string(step);
    return true;
  }
};

// The description of an open table as it is, to be changed and given to
// AlterTable: what a caller reads from the open table.
inline TTableDescription DescribeOpenTable(TDataTable& t) {
  TTableDescription d;
  d.LocaleID = t.LocaleID();
  d.UserMajorVersion = t.UserMajorVersion();
  d.UserMinorVersion = t.UserMinorVersion();
  d.Encrypted = t.Encrypted();
  d.Password = t.GetPassword();
  d.Description = t.Description();
  d.IndexPageSize = t.IndexPageSize();
  d.BlobBlockSize = t.BlobBlockSize();
  d.LastAutoIncID = -1;
  d.Fields = t.FieldDefinitions();
  d.IndexCount = t.IndexCount();
  for (int pos = 0; pos <= d.IndexCount; ++pos) d.Indexes[pos] = t.GetIndexDefinition(pos);
  d.Indexes[kFullTextIndexPos] = t.GetIndexDefinition(kFullTextIndexPos);
  d.TextIndexParams = t.TextIndexParams();
  return d;
}

class TRestructureTest : public TCursorTest {
 protected:
  TRestructureTest() { FSession.SetPrivateDirectory(FPrivate.Path()); }

  // A closed cursor on the table, set for exclusive use.
  TDataCursor& Cursor(const std::string& name) {
    TDataCursor& c = TDataCursor::Create(Dir());
    c.SetTableName(name);
    c.FExclusive = true;
    return c;
  }

  // The table's description as it is, to be changed and given to
  // AlterTable: what a caller reads from the open table.
  TTableDescription DescriptionOf(const std::string& name) {
    TDataCursor& c = Cursor(name);
    c.OpenCursor();
    const TTableDescription d = DescribeOpenTable(c.DataTable());
    c.Free();
    return d;
  }

  // AlterTable on the table with its description changed by change; the
  // callbacks are set when their logs are given.
  TRestructureResult Alter(const std::string& name,
                           const std::function<void(TTableDescription&)>& change,
                           TLossLog* loss = nullptr, TProgressLog* progress = nullptr,
                           const TAlterTableOptions& options = {}) {
    TTableDescription d = DescriptionOf(name);
    change(d);
    TDataCursor& c = Cursor(name);
    if (loss != nullptr) c.SetDataLostCallback(loss, &TLossLog::Callback);
    if (progress != nullptr) {
      c.SetProgressCallback(progress, &TProgressLog::Progress);
      c.SetSteppedProgressCallback(progress, &TProgressLog::SteppedProgress);
    }
    try {
      const TRestructureResult result = AlterTable(c, d, options);
      c.Free();
      return result;
    } catch (...) {
      c.Free();
      throw;
    }
  }

  // Every file of the data and the private directory with the digest of
  // its bytes, the lock files aside.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const TTempDir* dir : {&FDir, &FPrivate}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir->Path())) {
        const std::string name = entry.path().filename().string();
        if (name == FEngine.FLockFileName) continue;
        files[(dir == &FDir ? "data/" : "private/") + name] =
            MD5Digest(ReadFileBytes(entry.path().string())).ToHex();
      }
    }
    return files;
  }
  // The names of those files.
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files()) names.push_back(name);
    return names;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(FDir.File(name)); }

  // The live records of a table by identifier, read through a table of its
  // own (the session's passwords must fit), checked for soundness first.
  std::map<int32_t, TBytes> Records(const std::string& name) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Open(dir, name);
    EXPECT_TRUE(TableIsSound(t));
    std::map<int32_t, TBytes> records;
    TBytes r(t.RecordLength());
    for (int32_t n = 1; n <= t.Statistics().Data.UnitsUsed; ++n)
      if (t.ReadRecord(n, r.data())) records[GetRecordID(r.data())] = r;
    Close(dir, t);
    return records;
  }

  // The session's private directory, where temporary tables go.
  TTempDir FPrivate;
};

}  // namespace cairn::test
