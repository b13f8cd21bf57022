// TCairnDBDataSet and TCairnTable: the database binding, opening a table,
// index switching, keys, ranges, master and detail.
#include "components/cairn_table.h"

#include <algorithm>

#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "platform/path.h"
#include "platform/text.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

// "A; b ;C" as "A;b;C".
std::string NormalizedFieldList(std::string_view names) {
  std::string result;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t end = std::min(names.find(';', start), names.size());
    const std::string_view name = Trim(names.substr(start, end - start));
    if (!name.empty()) {
      if (!result.empty()) result += ';';
      result += name;
    }
    start = end + 1;
  }
  return result;
}

// The key fields of an index as "A;B", by the names of the table's fields.
std::string IndexFieldList(const TDataCursor& cursor, const TIndexDefinition& index) {
  std::string result;
  for (int i = 0; i < index.KeyFieldCount; ++i) {
    const uint16_t number = index.KeyFields[static_cast<size_t>(i)];
    if (!result.empty()) result += ';';
    if (number == kRecordIDFieldNum) {
      result += kRecordIDFieldName;
    } else if (number == kRecordHashFieldNum) {
      result += kRecordHashFieldName;
    } else {
      result += cursor.GetPhysicalFieldDefinitionByNumber(number).FieldName;
    }
  }
  return result;
}

// The index whose fields are the given ones, or else the first that begins
// with them; descending indexes do not count.
std::string IndexForFields(const TDataCursor& cursor, std::string_view names) {
  const std::string wanted = NormalizedFieldList(names);
  for (int pass = 0; pass < 2; ++pass) {
    for (int position = 0; position <= cursor.IndexCount(); ++position) {
      const TIndexDefinition& index = cursor.GetIndexDefinition(position);
      if (index.KeyDescending) continue;
      const std::string fields = IndexFieldList(cursor, index);
      const bool match =
          pass == 0 ? SameText(fields, wanted)
                    : fields.size() > wanted.size() && fields[wanted.size()] == ';' &&
                          SameText(std::string_view(fields).substr(0, wanted.size()), wanted);
      if (match) return index.IndexName;
    }
  }
  DatabaseError("No index for fields '%s'", {wanted});
}

}  // namespace

// --- TCairnDBDataSet.

void TCairnDBDataSet::SetDatabaseName(const std::string& name) {
  if (name == FDatabaseName) return;
  CheckInactive();
  FDatabaseName = name;
  FieldDefs().SetUpdated(false);
}

void TCairnDBDataSet::SetSessionName(const std::string& name) {
  if (name == FSessionName) return;
  CheckInactive();
  FSessionName = name;
  FieldDefs().SetUpdated(false);
}

TCairnSession& TCairnDBDataSet::DBSession() const {
  return TCairnEngineInstance::Get().SessionByName(FSessionName);
}

void TCairnDBDataSet::SetDBFlag(TDBFlag flag, bool value) {
  if (value == FDBFlags.Contains(flag)) return;
  if (value) {
    if (FDBFlags.Empty()) OpenDatabase();
    FDBFlags.Include(flag);
  } else {
    FDBFlags.Exclude(flag);
    if (FDBFlags.Empty()) CloseDatabase();
  }
}

void TCairnDBDataSet::OpenDatabase() {
  TCairnSession& session = DBSession();
  // A database still waiting in the default session for its own session
  // (its window is loading) goes there first.
  TCairnSession* fallback = TCairnEngineInstance::Get().DefaultSession();
  if (session.FindDatabase(FDatabaseName) == nullptr && fallback != nullptr &&
      fallback != &session) {
    if (TCairnDatabase* waiting = fallback->FindDatabase(FDatabaseName))
      waiting->FollowSessionName();
  }
  TCairnDatabase& database = session.OpenDatabase(FDatabaseName);
  FDatabase = &database;
  database.RegisterClient(this);
}

void TCairnDBDataSet::CloseDatabase() {
  TCairnDatabase* database = FDatabase;
  FDatabase = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (TCairnSession* session = database->Session()) session->CloseDatabase(database);
}

// --- TCairnTable: names and opening.

TCairnTable::TCairnTable(TComponent* owner) : TCairnDBDataSet(owner), FMasterLink(*this) {
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] {
    if (Active()) CancelRange();
  };
}

TCairnTable::~TCairnTable() {
  CloseDestroying();
}

void TCairnTable::SetTableName(const std::string& name) {
  CheckInactive();
  std::string value = name;
  std::replace(value.begin(), value.end(), '\\', '/');
  if (value.find('/') != std::string::npos) {
    SetDatabaseName(std::string(DirectoryPart(value)));
    value = std::string(FileNamePart(value));
  }
  FTableName = value;
  FieldDefs().SetUpdated(false);
  FTableFieldDefs.SetStale();
  FIndexDefs.SetStale();
}

void TCairnTable::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

void TCairnTable::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

TDataCursor& TCairnTable::MakeCursor() {
  TCairnDatabase* database = Database();
  TDataCursor& cursor = TDataCursor::Create(*database->Handle());
  try {
    cursor.SetTableName(FTableName);
    cursor.FExclusive = FExclusive;
  } catch (...) {
    cursor.Free();
    throw;
  }
  return cursor;
}

void TCairnTable::WithOperationCursor(TCallCursor mode, TDBFlag reason,
                                      const std::function<void(TDataCursor&)>& work) {
  if (mode == ccClosed) CheckInactive();
  if (FHandle != nullptr) {
    work(*FHandle);
    return;
  }
  if (FTableName.empty()) DatabaseError("Missing table name");
  SetDBFlag(reason, true);
  TDataCursor* cursor = nullptr;
  try {
    cursor = &MakeCursor();
    if (mode != ccOpen) cursor->FExclusive = mode != ccOpenOrShared;
    if (mode != ccClosed) cursor->OpenCursor();
    work(*cursor);
  } catch (...) {
    if (cursor != nullptr) cursor->Free();
    SetDBFlag(reason, false);
    throw;
  }
  cursor->Free();
  SetDBFlag(reason, false);
}

TDataCursor& TCairnTable::OpenHandle() {
  SetDBFlag(dbfOpened, true);
  if (FTableName.empty()) DatabaseError("Missing table name");
  TDataCursor& cursor = MakeCursor();
  try {
    // An encrypted table asks the session for its password here.
    cursor.OpenCursor();
    if (cursor.ReadOnly()) FReadOnly = true;
    const std::string index = FFieldsIndex ? IndexForFields(cursor, FIndexName) : FIndexName;
    if (!index.empty()) cursor.SetIndexName(index);
  } catch (...) {
    cursor.Free();
    throw;
  }
  return cursor;
}

void TCairnTable::CloseHandle() {
  TDataCursor* cursor = FHandle;
  FHandle = nullptr;
  if (cursor != nullptr) {
    try {
      cursor->CloseCursor(true);
    } catch (...) {
      cursor->Free();
      SetDBFlag(dbfOpened, false);
      throw;
    }
    cursor->Free();
  }
  SetDBFlag(dbfOpened, false);
}

void TCairnTable::InternalOpen() {
  FTableFieldDefs.SetStale();
  FIndexDefs.SetStale();
  TCairnDBDataSet::InternalOpen();
  SetMasterRange();
  FHandle->SetToBegin();
}

void TCairnTable::InitFieldDefsClosed() {
  WithOperationCursor(ccOpen, dbfFieldList, [this](TDataCursor& cursor) { AddFieldDefs(cursor, false); });
}

std::vector<std::string> TCairnTable::GetIndexNames() {
  std::vector<std::string> names;
  WithOperationCursor(ccOpen, dbfIndexList, [&](TDataCursor& cursor) {
    for (int position = 0; position <= cursor.IndexCount(); ++position)
      names.push_back(cursor.GetIndexDefinition(position).IndexName);
  });
  return names;
}

// --- The order.

const std::string& TCairnTable::IndexName() const {
  static const std::string none;
  return FFieldsIndex ? none : FIndexName;
}

std::string TCairnTable::IndexFieldNames() const {
  return FFieldsIndex ? FIndexName : std::string();
}

void TCairnTable::SetIndexName(const std::string& name) {
  SwitchIndex(name, false);
}

void TCairnTable::SetIndexFieldNames(const std::string& names) {
  SwitchIndex(names, true);
}

void TCairnTable::SwitchIndex(const std::string& name, bool fieldsIndex) {
  if (!Active()) {
    FIndexName = name;
    FFieldsIndex = fieldsIndex;
    return;
  }
  CheckBrowseMode();
  if (name == FIndexName && fieldsIndex == FFieldsIndex) return;
  const std::string index = fieldsIndex ? IndexForFields(*FHandle, name) : name;
  if (FHandle->RangeInEffect()) FHandle->ResetRange();
  for (TKeyIndex key : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd})
    ClearKeyBuffer(KeyBuffer(key));
  CursorPosChanged();
  UpdateCursorPos();
  FHandle->SetIndexName(index);
  FIndexName = name;
  FFieldsIndex = fieldsIndex;
  RebuildAroundOrder();
}

void TCairnTable::RestoreOrder(bool toPrimary) {
  if (toPrimary) {
    FIndexName.clear();
    FFieldsIndex = false;
  }
  CursorPosChanged();
  UpdateCursorPos();
  FHandle->SetIndexName(FFieldsIndex ? IndexForFields(*FHandle, FIndexName) : FIndexName);
  RebuildAroundOrder();
}

void TCairnTable::RebuildAroundOrder() {
  ReadIndexLayout();
  BuildBufferLayout();
  try {
    ReallocateRecordBuffers();
  } catch (...) {
    Close();
    throw;
  }
  SetMasterRange();
  Resync({});
}

// --- Keys.

std::string TCairnTable::IndexFieldName(uint16_t fieldNo) {
  if (fieldNo == kRecordIDFieldNum) return std::string(kRecordIDFieldName);
  if (fieldNo == kRecordHashFieldNum) return std::string(kRecordHashFieldName);
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    if (FieldDefs()[i].FieldNo() == fieldNo) return FieldDefs()[i].Name();
  }
  return std::to_string(fieldNo);
}

void TCairnTable::EnterKeyState(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  SetKeyBuffer(index);
  KeyBuffer(kiSave) = KeyBuffer(index);
  if (clear) ClearKeyBuffer(KeyBuffer(index));
  SetState(dsSetKey);
  SetModified(KeyBuffer(index).Modified);
  DataEvent(deDataSetChange);
}

void TCairnTable::SetKey() {
  EnterKeyState(kiLookup, true);
}

void TCairnTable::EditKey() {
  EnterKeyState(kiLookup, false);
}

void TCairnTable::SetKeyFields(TKeyIndex index, const std::vector<TValue>& values) {
  const std::vector<uint16_t>& map = IndexFieldMap();
  if (map.empty()) DatabaseError("No fields defined for the current index");
  if (values.size() > map.size()) DatabaseError("Field index out of range");
  TKeyBuffer& key = KeyBuffer(index);
  const TKeyIndex saved = CurrentKeyBuffer();
  SetKeyBuffer(index);
  try {
    ClearKeyBuffer(key);
    TTempState state(*this, dsSetKey);
    for (size_t i = 0; i < values.size(); ++i) {
      TField* field = Fields().FieldByNumber(map[i]);
      if (field == nullptr)
        DatabaseError("Cannot access index field '%s'", {IndexFieldName(map[i])});
      field->SetAsValue(values[i]);
    }
  } catch (...) {
    SetKeyBuffer(saved);
    throw;
  }
  SetKeyBuffer(saved);
  key.FieldCount = static_cast<int>(values.size());
  key.Modified = true;
}

bool TCairnTable::SearchKey(bool nearest) {
  CheckBrowseMode();
  DoBeforeScroll();
  TKeyBuffer& key = KeyBuffer(kiLookup);
  bool found = FHandle->Find(false, key.Data.data(), key.FieldCount, nearest, 0, nullptr);
  CursorPosChanged();
  if (nearest) {
    Resync({rmCenter});
  } else if (found) {
    found = ResyncAt();
  }
  DoAfterScroll();
  return found;
}

bool TCairnTable::GotoKey() {
  return SearchKey(false);
}

void TCairnTable::GotoNearest() {
  SearchKey(true);
}

bool TCairnTable::FindKey(const std::vector<TValue>& values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  return GotoKey();
}

void TCairnTable::FindNearest(const std::vector<TValue>& values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  GotoNearest();
}

int TCairnTable::KeyFieldCount() {
  return KeyBuffer(State() == dsSetKey ? CurrentKeyBuffer() : kiLookup).FieldCount;
}

void TCairnTable::SetKeyFieldCount(int count) {
  KeyBuffer(State() == dsSetKey ? CurrentKeyBuffer() : kiLookup).FieldCount = count;
}

// --- Ranges.

void TCairnTable::SetRangeStart() {
  EnterKeyState(kiRangeStart, true);
}
void TCairnTable::SetRangeEnd() {
  EnterKeyState(kiRangeEnd, true);
}
void TCairnTable::EditRangeStart() {
  EnterKeyState(kiRangeStart, false);
}
void TCairnTable::EditRangeEnd() {
  EnterKeyState(kiRangeEnd, false);
}

bool TCairnTable::SetCursorRange() {
  const TKeyBuffer& start = KeyBuffer(kiRangeStart);
  const TKeyBuffer& end = KeyBuffer(kiRangeEnd);
  if (start == KeyBuffer(kiCurRangeStart) && end == KeyBuffer(kiCurRangeEnd)) return false;
  ApplyKeyRange(start, end);
  KeyBuffer(kiCurRangeStart) = start;
  KeyBuffer(kiCurRangeEnd) = end;
  return true;
}

void TCairnTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

void TCairnTable::CancelRange() {
  CheckBrowseMode();
  if (!FHandle->RangeInEffect()) return;
  FHandle->ResetRange();
  for (TKeyIndex key : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd})
    ClearKeyBuffer(KeyBuffer(key));
  Resync({});
}

void TCairnTable::SetRange(const std::vector<TValue>& startValues,
                           const std::vector<TValue>& endValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

// --- Master and detail.

void TCairnTable::SetMasterSource(TDataSource* source) {
  for (TDataSource* link = source; link != nullptr;) {
    TDataSet* master = link->DataSet();
    if (master == this) DatabaseError("Circular data links are not allowed");
    link = master != nullptr ? master->GetDataSource() : nullptr;
  }
  FMasterLink.SetDataSource(source);
}

void TCairnTable::SetMasterFields(const std::string& names) {
  FMasterLink.SetFieldNames(names);
}

void TCairnTable::SetMasterRange() {
  const std::vector<TField*>& fields = FMasterLink.Fields();
  if (!FMasterLink.Active() || fields.empty()) return;
  std::vector<TValue> values;
  for (const TField* field : fields) values.push_back(field->AsValue());
  SetKeyFields(kiRangeStart, values);
  KeyBuffer(kiRangeEnd) = KeyBuffer(kiRangeStart);
  SetCursorRange();
}

void TCairnTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  SetMasterRange();
  First();
}

void TCairnTable::CachedUpdatesBegin() {
  FSaveMasterSource = FMasterLink.DataSource();
  FSaveMasterFields = FMasterLink.FieldNames();
  FMasterLink.SetDataSource(nullptr);
}

void TCairnTable::CachedUpdatesEnd() {
  FMasterLink.SetFieldNames(FSaveMasterFields);
  FMasterLink.SetDataSource(FSaveMasterSource);
  FSaveMasterSource = nullptr;
}

void TCairnTable::InitNewRecord(TRecordBuffer) {
  const std::vector<TField*>& fields = FMasterLink.Fields();
  if (!FMasterLink.Active()) return;
  const std::vector<uint16_t>& map = IndexFieldMap();
  for (size_t i = 0; i < fields.size() && i < map.size(); ++i) {
    if (TField* field = Fields().FieldByNumber(map[i])) field->SetAsValue(fields[i]->AsValue());
  }
}

// --- GotoCurrent.

void TCairnTable::GotoCurrent(TCairnTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  const bool paths = IsDatabasePath(DatabaseName()) || IsDatabasePath(table.DatabaseName());
  const bool sameDatabase =
      paths ? NormalizeDirectory(DatabaseName()) == NormalizeDirectory(table.DatabaseName())
            : SameName(DatabaseName(), table.DatabaseName());
  if (!sameDatabase || !SameName(TableName(), table.TableName()) || table.Handle() == nullptr)
    DatabaseError("Source and destination tables are incompatible");
  table.CursorPosChanged();
  table.UpdateCursorPos();
  DoBeforeScroll();
  FHandle->SetCurrentRecord(table.Handle()->PhysicalRecordNumber());
  CursorPosChanged();
  Resync({rmCenter});
  DoAfterScroll();
}

}  // namespace cairn
