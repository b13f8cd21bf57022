#include "components/cairn_record.h"

#include <cstring>

#include "engine/storage/record_layout.h"
#include "toolkit/exceptions.h"

namespace cairn {
namespace {

// A ring buffer holds the bookmark flag, then the calculated area.
constexpr size_t kCalcOffset = 1;

}  // namespace

TCairnRecordDataSet::~TCairnRecordDataSet() {
  CloseDestroying();
}

void TCairnRecordDataSet::Bind(TDataCursor& cursor, uint8_t* record, const uint8_t* oldRecord,
                               int32_t recordNumber, bool usePhysicalFields, bool readOnly) {
  FHandle = &cursor;
  FRecord = record;
  FOldRecord = oldRecord;
  FRecordNumber = recordNumber;
  FReadOnly = readOnly;
  if (Active()) {
    Refresh();
    return;
  }
  FUsePhysicalFields = usePhysicalFields;
  Open();
}

TRecordBuffer TCairnRecordDataSet::GetActiveRecBuf() {
  if (State() == dsOldValue) return const_cast<uint8_t*>(FOldRecord);
  return State() == dsInactive ? nullptr : FRecord;
}

TRecordBuffer TCairnRecordDataSet::AllocRecordBuffer() {
  return new uint8_t[kCalcOffset + static_cast<size_t>(CalcFieldsSize())]();
}

void TCairnRecordDataSet::FreeRecordBuffer(TRecordBuffer buffer) {
  delete[] buffer;
}

TGetResult TCairnRecordDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  switch (mode) {
    case gmCurrent:
      if (FPosition != 1) return grError;
      break;
    case gmNext:
      if (FPosition >= 1) {
        FPosition = 2;
        return grEOF;
      }
      FPosition = 1;
      break;
    case gmPrior:
      if (FPosition <= 1) {
        FPosition = 0;
        return grBOF;
      }
      FPosition = 1;
      break;
  }
  buffer[0] = bfCurrent;
  GetCalcFields(buffer);
  return grOK;
}

void TCairnRecordDataSet::InternalInitFieldDefs() {
  AddFieldDefs(*FHandle, FUsePhysicalFields);
}

void TCairnRecordDataSet::InternalOpen() {
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  FPosition = 0;
}

void TCairnRecordDataSet::FinishEdit() {
  if (State() != dsEdit && State() != dsInsert) return;
  if (Modified()) {
    Post();
  } else {
    Cancel();
  }
}

void TCairnRecordDataSet::InternalDelete() {
  DatabaseError("The record of an engine event cannot be deleted");
}

TBookmarkFlag TCairnRecordDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[0]);
}

void TCairnRecordDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[0] = flag;
}

void TCairnRecordDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + kCalcOffset, 0, static_cast<size_t>(CalcFieldsSize()));
}

bool TCairnRecordDataSet::GetFieldData(const TField& field, void* buffer) {
  if (field.Calculated()) {
    TRecordBuffer ring = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (ring == nullptr) return false;
    const uint8_t* slot = ring + kCalcOffset + field.Offset();
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr || field.FieldNo() <= 0) return false;
  return ReadField(field, record, buffer);
}

void TCairnRecordDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  if (field.Calculated()) {
    TRecordBuffer ring = state == dsCalcFields ? CalcBuffer() : nullptr;
    if (ring == nullptr) DatabaseError("Table is not in edit or insert mode");
    field.Validate(buffer);
    uint8_t* slot = ring + kCalcOffset + field.Offset();
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
    return;
  }
  if (state != dsEdit && state != dsInsert) DatabaseError("Table is not in edit or insert mode");
  if (field.ReadOnly()) DatabaseError("Field '%s' cannot be modified", {field.DisplayName()});
  field.Validate(buffer);
  WriteField(field, FRecord, buffer);
  DataEvent(deFieldChange, &field);
}

// --- TCairnRecord.

TCairnRecord::TCairnRecord(TDataCursor& cursor, uint8_t* record, const uint8_t* oldRecord,
                           int32_t recordNumber, bool usePhysicalFields, bool readOnly)
    : FDataSet(std::make_unique<TCairnRecordDataSet>(nullptr)) {
  FDataSet->Bind(cursor, record, oldRecord, recordNumber, usePhysicalFields, readOnly);
}

TCairnRecord::~TCairnRecord() = default;

std::vector<std::string> TCairnRecord::GetFieldNames() const {
  std::vector<std::string> names;
  for (const TField* field : FDataSet->Fields()) names.push_back(field->FieldName());
  return names;
}

int32_t TCairnRecord::RecordID() const {
  return GetRecordID(FDataSet->RecordBuffer());
}

std::string TCairnRecord::RecordHash() const {
  return GetRecordHash(FDataSet->RecordBuffer()).ToHex();
}

uint32_t TCairnRecord::RecordSize() const {
  TDataCursor& cursor = *FDataSet->Handle();
  return FDataSet->UsePhysicalFields() ? cursor.PhysicalRecordSize() : cursor.RecordSize();
}

}  // namespace cairn
