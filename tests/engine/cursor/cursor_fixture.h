// Cursors over small tables made through the open table's create path and
// filled through its change operation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn::test {

// A table row as the tests write it; an empty memo is stored blank.
struct TRow {
  TRow(int32_t n, int32_t k, std::string name = {}, std::string memo = {})
      : N(n), K(k), Name(std::move(name)), Memo(std::move(memo)) {}
  int32_t N;
  int32_t K;
  std::string Name;
  std::string Memo;
};

class TCursorTest : public TTableTest {
 protected:
  // N and K integers, Name a 20-byte string, Memo a memo; the automatic
  // primary index (insertion order), ixN on N (not unique), ixK and ixM
  // unique on K and M (M = K), ixName on Name (case-insensitive).
  static TTableDescription Rows() {
    TTableDescription d = Describe({{"N", dtInteger},
                                    {"K", dtInteger},
                                    {"Name", dtString, 20},
                                    {"Memo", dtBlob, 0, stMemo},
                                    {"M", dtInteger}});
    AddSecondary(d, "ixN", {1}, false);
    AddSecondary(d, "ixK", {2}, true);
    AddSecondary(d, "ixM", {5}, true);
    AddSecondary(d, "ixName", {3}, false);
    d.Indexes[d.IndexCount].KeyCaseInsensitive = true;
    return d;
  }

  static void Put(TDataTable& t, TBytes& r, const TRow& row) {
    PutInt(t, r, "N", row.N);
    PutInt(t, r, "K", row.K);
    PutInt(t, r, "M", row.K);
    if (!row.Name.empty()) PutText(t, r, "Name", row.Name);
  }

  static int32_t AddRow(TDataTable& t, const TRow& row) {
    TBytes r = NewRecord(t);
    Put(t, r, row);
    if (row.Memo.empty()) return Insert(t, r);
    TBlobBuffer memo = BlobValue(t, "Memo", row.Memo);
    return Insert(t, r, {&memo});
  }

  // Creates table name with the rows, closed again.
  void MakeRows(const std::string& name, const std::vector<TRow>& rows,
                TTableDescription d = Rows()) {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, name, d);
    for (const TRow& row : rows) AddRow(t, row);
    Close(dir, t);
  }

  TDataCursor& OpenCursor(const std::string& name, bool exclusive = false) {
    TDataCursor& c = TDataCursor::Create(Dir());
    c.SetTableName(name);
    c.FExclusive = exclusive;
    c.OpenCursor();
    return c;
  }

  // A record buffer of the cursor's layout.
  static TBytes Buffer(const TDataCursor& c) { return TBytes(c.RecordSize()); }

  static int32_t N(TDataCursor& c, const TBytes& r) { return GetInt(c.DataTable(), r, "N"); }
  static int32_t K(TDataCursor& c, const TBytes& r) { return GetInt(c.DataTable(), r, "K"); }

  // The values of N of every record read forward from the start.
  static std::vector<int32_t> ForwardN(TDataCursor& c) {
    std::vector<int32_t> values;
    TBytes r = Buffer(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) values.push_back(N(c, r));
    return values;
  }
  static std::vector<int32_t> BackwardN(TDataCursor& c) {
    std::vector<int32_t> values;
    TBytes r = Buffer(c);
    c.SetToEnd();
    while (c.GetPriorRecord(r.data()) == 0) values.push_back(N(c, r));
    return values;
  }

  // Deletes the record through the open table, as another cursor would.
  static void DeleteThroughTable(TDataTable& t, int32_t recordNumber) {
    TBytes r(t.RecordLength());
    t.WriteLockTable();
    t.DeleteRecord(recordNumber, r.data());
    t.WriteUnlockTable();
  }
};

}  // namespace cairn::test
