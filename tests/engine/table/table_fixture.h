// Tables for the open-table tests: a data directory of one session, tables
// created through the directory from a small description, and records
// filled and read by field name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace cairn::test {

using TBytes = std::vector<uint8_t>;

// A description with the given fields, the automatic primary index and no
// full-text fields.
inline TTableDescription Describe(const std::vector<TFieldSpec>& fields) {
  TTableDescription d;
  d.Fields = LayOutFields(fields);
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  return d;
}

// An index over fields given by number.
inline TIndexDefinition IndexOn(const std::string& name, const std::vector<uint16_t>& fields,
                                bool unique) {
  TIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = unique;
  for (size_t i = 0; i < fields.size(); ++i) d.KeyFields[i] = fields[i];
  return d;
}

inline void AddSecondary(TTableDescription& d, const std::string& name,
                         const std::vector<uint16_t>& fields, bool unique) {
  d.Indexes[++d.IndexCount] = IndexOn(name, fields, unique);
}

// Field access on records of a table, by field name.
inline const TFieldDefinition& FieldOf(TDataTable& t, const std::string& name) {
  const TFieldDefinition* f = t.GetFieldDefinitionByName(name);
  if (f == nullptr) throw std::logic_error("no field " + name);
  return *f;
}

inline TBytes NewRecord(TDataTable& t) {
  TBytes r(t.RecordLength());
  InitRecord(r.data(), t.RecordLength(), t.FieldDefinitions());
  return r;
}

inline void PutInt(TDataTable& t, TBytes& r, const std::string& name, int32_t value) {
  uint8_t bytes[4];
  StoreLE<int32_t>(bytes, value);
  PutFieldValue(FieldOf(t, name), r.data(), bytes);
}

inline void PutText(TDataTable& t, TBytes& r, const std::string& name, const std::string& text) {
  const TFieldDefinition& f = FieldOf(t, name);
  std::string value = text;
  value.resize(f.DataSize, '\0');
  PutFieldValue(f, r.data(), reinterpret_cast<const uint8_t*>(value.data()));
}

inline int32_t GetInt(TDataTable& t, const TBytes& r, const std::string& name) {
  uint8_t bytes[4] = {};
  GetFieldValue(FieldOf(t, name), r.data(), bytes);
  return LoadLE<int32_t>(bytes);
}

inline std::string GetText(TDataTable& t, const TBytes& r, const std::string& name) {
  const TFieldDefinition& f = FieldOf(t, name);
  std::string value(f.DataSize, '\0');
  if (!GetFieldValue(f, r.data(), reinterpret_cast<uint8_t*>(value.data()))) return {};
  return value.c_str();
}

// A written blob value for a field of the table.
inline TBlobBuffer BlobValue(TDataTable& t, const std::string& field, const std::string& value) {
  TBlobBuffer b;
  b.FFieldDefinition = FieldOf(t, field);
  b.FBuffer.assign(value.begin(), value.end());
  b.FIsDirty = true;
  b.FOpenMode = 2;
  return b;
}

// Inserts a record as a cursor would: under the table's write lock.
inline int32_t Insert(TDataTable& t, TBytes r, std::vector<TBlobBuffer*> blobs = {},
                      const TChangeOptions& options = {}) {
  t.WriteLockTable();
  try {
    const int32_t number = t.InsertRecord(r.data(), blobs, options).RecordNumber;
    t.WriteUnlockTable();
    return number;
  } catch (...) {
    t.WriteUnlockTable();
    throw;
  }
}

class TTableTest : public ::testing::Test {
 protected:
  TTableTest() {
    FEngine.Initialize("cairn.lck");
    // Refused locks fail quickly.
    FEngine.FReadLockRetries = FEngine.FWriteLockRetries = FEngine.FTransLockRetries = 20;
    FSession.FLockRetries = 2;
    FSession.FLockWait = 5;
  }
  void SetUp() override { InstallDataTables(); }
  void TearDown() override { SetDataTableFactory(nullptr); }

  TDataDirectory& Dir(bool keepTablesOpen = false) {
    return FSession.OpenDataDirectory("db", FDir.Path(), keepTablesOpen, false);
  }
  // Creates the table; it is then open, exclusive, with one user.
  TDataTable& Create(TDataDirectory& dir, const std::string& name, TTableDescription d) {
    ApplyTableDescriptionRules(d, name);
    return AsDataTable(dir.CreateDataTable(
        name, false, [&](TDirectoryTable& t) { AsDataTable(t).CreateTable(d); }));
  }
  // Creates the table and closes it again.
  void Make(const std::string& name, const TTableDescription& d) {
    TDataDirectory& dir = Dir();
    Close(dir, Create(dir, name, d));
    FSession.CloseDataDirectory(&dir);
  }
  static TDataTable& Open(TDataDirectory& dir, const std::string& name, bool exclusive = false) {
    return AsDataTable(dir.OpenDataTable(name, "", exclusive, false, false, false, false, true));
  }
  static void Close(TDataDirectory& dir, TDataTable& t) {
    dir.CloseDataTable(t, false, false, false, false);
  }
  // Whether this process holds the file open.
  bool IsOpenFile(const std::string& name) {
    size_t pos = 0;
    return FEngine.FindFile(FDir.File(name), false, pos);
  }

  TTempDir FDir;
  TDataEngine FEngine;
  TDataSession FSession{FEngine, "s"};
};

}  // namespace cairn::test
