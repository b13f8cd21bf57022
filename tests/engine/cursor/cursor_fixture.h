// Cursors over small tables made through the open table's create path and
// filled through its change operation.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/table/table_fixture.h"

namespace cairn::test {

// How the session of a peer cursor works.
struct TPeerSettings {
  TLockProtocol Protocol = lpPessimistic;
  uint8_t LockRetries = 0;
  uint16_t LockWait = 5;
  bool Strict = false;
};

// A cursor in another process, for a TLockPeer (lock_peer.h): each command
// runs on one cursor of the child, which opens the table on its first
// command with an engine and a session of its own, as another program on
// the database would.
class TPeerCursor {
 public:
  TPeerCursor(std::string directory, std::string table, TPeerSettings settings = {})
      : FState(std::make_shared<TState>()) {
    FState->Directory = std::move(directory);
    FState->Table = std::move(table);
    FState->Settings = settings;
  }

  std::function<int()> Command(std::function<int(TDataCursor&)> work) const {
    return [state = FState, work = std::move(work)] { return work(state->Cursor()); };
  }

 private:
  struct TState {
    std::string Directory;
    std::string Table;
    TPeerSettings Settings;
    // Made in the child and never freed: the child ends with _exit.
    TDataCursor* FCursor = nullptr;

    TDataCursor& Cursor() {
      if (FCursor != nullptr) return *FCursor;
      auto* engine = new TDataEngine;
      engine->Initialize("cairn.lck");
      auto* session = new TDataSession(*engine, "peer");
      session->FLockProtocol = Settings.Protocol;
      session->FLockRetries = Settings.LockRetries;
      session->FLockWait = Settings.LockWait;
      session->FStrictChangeDetection = Settings.Strict;
      TDataDirectory& dir = session->OpenDataDirectory("db", Directory, false, false);
      FCursor = &TDataCursor::Create(dir);
      FCursor->SetTableName(Table);
      FCursor->OpenCursor();
      return *FCursor;
    }
  };
  std::shared_ptr<TState> FState;
};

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

  // Field positions of Rows().
  static constexpr uint16_t kN = 1;
  static constexpr uint16_t kK = 2;
  static constexpr uint16_t kName = 3;
  static constexpr uint16_t kMemo = 4;

  static void SetInt(TDataCursor& c, TBytes& r, uint16_t field, int32_t value) {
    uint8_t bytes[4];
    StoreLE<int32_t>(bytes, value);
    c.PutField(field, r.data(), bytes);
  }
  static void SetText(TDataCursor& c, TBytes& r, uint16_t field, const std::string& text) {
    std::string value = text;
    value.resize(c.GetFieldDefinition(field).DataSize, '\0');
    c.PutField(field, r.data(), reinterpret_cast<const uint8_t*>(value.data()));
  }
  // Opens a blob field read-write and makes text its whole value.
  static void WriteBlob(TDataCursor& c, TBytes& r, uint16_t field, const std::string& text) {
    uint32_t size = 0;
    if (!c.ValidBlobHandle(field, r.data(), false))
      c.OpenBlob(field, r.data(), kBlobReadWrite, false, false, size);
    c.TruncateBlob(field, r.data(), 0, false);
    c.PutBlob(field, r.data(), 0, reinterpret_cast<const uint8_t*>(text.data()),
              static_cast<int64_t>(text.size()), false);
  }
  // The value of a blob field of a record copy (read through a copy of it).
  static std::string ReadBlob(TDataCursor& c, const TBytes& r, uint16_t field) {
    TBytes copy = r;
    uint32_t size = 0;
    c.OpenBlob(field, copy.data(), kBlobReadOnly, false, false, size);
    std::string value(size, '\0');
    uint32_t got = 0;
    c.GetBlob(field, copy.data(), 0, reinterpret_cast<uint8_t*>(value.data()), size, got, false);
    c.FreeBlob(field, copy.data(), false);
    return value;
  }
  // A new record of Rows() through the cursor; its blobs are freed after.
  static void AppendRow(TDataCursor& c, const TRow& row) {
    TBytes r = Buffer(c);
    c.InitRecord(r.data());
    SetInt(c, r, kN, row.N);
    SetInt(c, r, kK, row.K);
    SetInt(c, r, 5, row.K);
    if (!row.Name.empty()) SetText(c, r, kName, row.Name);
    if (!row.Memo.empty()) WriteBlob(c, r, kMemo, row.Memo);
    c.AppendRecord(r.data());
    if (!row.Memo.empty()) c.FreeBlob(kMemo, r.data(), false);
  }
  // The first record of the cursor's order, made current.
  static TBytes First(TDataCursor& c) {
    TBytes r = Buffer(c);
    c.SetToBegin();
    EXPECT_EQ(c.GetNextRecord(r.data()), 0);
    return r;
  }
  // The current record of the cursor.
  static TBytes Current(TDataCursor& c) {
    TBytes r = Buffer(c);
    EXPECT_EQ(c.GetCurrentRecord(r.data()), 0);
    return r;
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
