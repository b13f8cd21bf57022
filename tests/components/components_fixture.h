// The process-wide components started for each test, and small tables
// made in a temporary directory through the open table's create path.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "engine/core/directory.h"
#include "engine/table/data_table.h"
#include "engine/table/table_description.h"
#include "tests/engine/storage/field_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"
#include "toolkit/exceptions.h"
#include "toolkit/process_units.h"

namespace cairn::test {

// The message of the dataset error (or any error) that call raises; empty
// when it raises none.
template <class F>
std::string MessageOf(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

class TComponentsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterComponentsUnit(); }

  TComponentsTest() : FUnits(std::make_unique<TProcessUnitsScope>()) {}

  // The password book's table: Name and User strings of 20 bytes, a Notes
  // memo; ixName unique and case-insensitive on Name; encrypted with
  // kPassword unless password is empty.
  static TTableDescription EntryTable(const std::string& password = kPassword) {
    TTableDescription d;
    d.Fields = LayOutFields(
        {{"Name", dtString, 20}, {"User", dtString, 20}, {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
    TIndexDefinition& name = d.Indexes[++d.IndexCount];
    name.IndexName = "ixName";
    name.KeyUnique = true;
    name.KeyCaseInsensitive = true;
    name.KeyFields[0] = 1;
    d.Encrypted = !password.empty();
    d.Password = password;
    return d;
  }

  // Creates the table in the test directory through an engine session of
  // its own, which goes again afterwards with the password it learnt.
  void MakeTable(const std::string& name, TTableDescription d) {
    TCairnEngineInstance::Get().SetActive(true);
    TDataSession& maker = Engine().StartDataSession("maker");
    TDataDirectory& dir = maker.OpenDataDirectory("maker", FDir.Path(), false, true);
    ApplyTableDescriptionRules(d, name);
    TDirectoryTable& t = dir.CreateDataTable(
        name, false, [&](TDirectoryTable& table) { AsDataTable(table).CreateTable(d); });
    dir.CloseDataTable(t, false, false, false, false);
    Engine().CloseDataSession(&maker);
  }

  // The password book's components: session isZarn (quick lock retries),
  // database dbZarn over the test directory, table taZarn on itzarn by
  // ixName, owned by the test's window.
  void MakeZarn(bool addPassword = true) {
    FSession = TComponent::Create<TCairnSession>(&FWindow);
    FSession->SetName("isZarn");
    FSession->SetSessionName("isZarn");
    FSession->SetLockRetryCount(1);
    FSession->SetLockWaitTime(1);
    FDatabase = TComponent::Create<TCairnDatabase>(&FWindow);
    FDatabase->SetName("dbZarn");
    FDatabase->SetSessionName("isZarn");
    FDatabase->SetDatabaseName("dbZarn");
    FDatabase->SetDirectory(FDir.Path());
    FTable = MakeTableComponent(&FWindow, "isZarn");
    FTable->SetName("taZarn");
    if (addPassword)
      FSession->OnPassword = [](TComponent& s, bool& goOn) {
        static_cast<TCairnSession&>(s).AddPassword(kPassword);
        goOn = true;
      };
  }

  static TCairnTable* MakeTableComponent(TComponent* owner, const std::string& sessionName) {
    auto* table = TComponent::Create<TCairnTable>(owner);
    table->SetSessionName(sessionName);
    table->SetDatabaseName("dbZarn");
    table->SetTableName("itzarn");
    table->SetIndexName("ixName");
    return table;
  }

  // Appends rows of (Name, User, Notes) and posts each.
  static void AddEntries(TDataSet& table, const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) {
      table.Append();
      for (size_t i = 0; i < row.size(); ++i)
        table.Fields()[static_cast<int>(i)]->SetAsString(row[i]);
      table.Post();
    }
  }

  static std::vector<std::string> Names(TDataSet& table) {
    std::vector<std::string> names;
    table.First();
    while (!table.Eof()) {
      names.push_back(table.FieldByName("Name")->AsString());
      table.Next();
    }
    return names;
  }

  static constexpr const char* kPassword = "secret";

  TTempDir FDir;
  std::unique_ptr<TProcessUnitsScope> FUnits;
  // The window owning the components; freed before the units go.
  TComponent FWindow{nullptr};
  TCairnSession* FSession = nullptr;
  TCairnDatabase* FDatabase = nullptr;
  TCairnTable* FTable = nullptr;
};

}  // namespace cairn::test
