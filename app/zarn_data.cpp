#include "app/zarn_data.h"

#include "app/entry_table.h"
#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "toolkit/binary_fields.h"
#include "toolkit/data_source.h"
#include "toolkit/numeric_fields.h"
#include "toolkit/string_fields.h"

namespace cairn {

namespace {

constexpr const char* kSessionName = "isZarn";
constexpr const char* kDatabaseName = "dbZarn";

template <class T>
T* DeclareField(TComponent* owner, TCairnTable* table, const char* component, const char* fieldName,
                const char* label, int size = 0) {
  auto* field = TComponent::Create<T>(owner);
  field->SetName(component);
  field->SetFieldName(fieldName);
  if (size > 0) field->SetSize(size);
  if (label != nullptr) field->SetDisplayLabel(label);
  field->SetOrigin(std::string(kEntryTableName) + "." + fieldName);
  field->SetDataSet(table);
  return field;
}

}  // namespace

TZarnData::TZarnData(const std::string& directory) : FOwner(std::make_unique<TComponent>(nullptr)) {
  TComponent* owner = FOwner.get();
  owner->SetName("fmZarn");
  // In the order the window declares them: the table, the session, the
  // engine, the database, the data source.
  FTable = TComponent::Create<TCairnTable>(owner);
  FTable->SetName("taZarn");
  FTable->SetDatabaseName(kDatabaseName);
  FTable->SetSessionName(kSessionName);
  FTable->SetTableName(kEntryTableName);
  FTable->SetIndexName(kEntryIndexName);
  FTable->SetAutoCalcFields(false);
  FPassID = DeclareField<TAutoIncField>(owner, FTable, "taZarnPassID", "PassID", "Pass ID");
  FName = DeclareField<TStringField>(owner, FTable, "taZarnName", "Name", "Entry Name", 50);
  FUsername = DeclareField<TStringField>(owner, FTable, "taZarnUsername", "Username", nullptr, 50);
  FPassword1 = DeclareField<TStringField>(owner, FTable, "taZarnPassword1", "Password1",
                                          "Primary Password", 30);
  FPassword2 = DeclareField<TStringField>(owner, FTable, "taZarnPassword2", "Password2",
                                          "Secondary Password", 30);
  FNotes = DeclareField<TMemoField>(owner, FTable, "taZarnNotes", "Notes", nullptr);

  FSession = TComponent::Create<TCairnSession>(owner);
  FSession->SetName(kSessionName);
  FSession->SetSessionName(kSessionName);
  FEngine = TComponent::Create<TCairnEngine>(owner);
  FEngine->SetName("ieZarn");
  FDatabase = TComponent::Create<TCairnDatabase>(owner);
  FDatabase->SetName(kDatabaseName);
  FDatabase->SetSessionName(kSessionName);
  FDatabase->SetDatabaseName(kDatabaseName);
  FDatabase->SetDirectory(directory);
  FSource = TComponent::Create<TDataSource>(owner);
  FSource->SetName("dsZarn");
  FSource->SetDataSet(FTable);
}

TZarnData::~TZarnData() {
  FTable->Close();
}

}  // namespace cairn
