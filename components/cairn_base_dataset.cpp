// TCairnBaseDataSet: field definitions from the engine's, field values and
// blobs through the cursor.
#include <algorithm>
#include <cstring>

#include "components/blob_stream.h"
#include "components/cairn_dataset.h"
#include "components/field_types.h"
#include "engine/storage/field_value.h"
#include "toolkit/exceptions.h"

namespace cairn {

TEngineFieldDef::TEngineFieldDef(const TFieldDefinition& engine, TFieldType type, int size,
                                 int fieldNo)
    : TFieldDef(engine.FieldName, type, size, engine.Required && !engine.IsAutoInc(), fieldNo),
      FEngine(engine) {
  // The engine computes expression fields itself.
  SetReadOnly(engine.ExpressionField);
}

void TCairnBaseDataSet::AddFieldDefs(const TDataCursor& cursor, bool physical) {
  FieldDefs().Clear();
  const uint16_t count = physical ? cursor.PhysicalFieldCount() : cursor.FieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& field = physical ? cursor.GetPhysicalFieldDefinitionByPos(position)
                                             : cursor.GetFieldDefinitionByPos(position);
    if (field.Hidden) continue;
    const TDataSetFieldType type = DataSetFieldType(field);
    if (type.Type == ftUnknown) continue;
    FieldDefs().Add(std::make_unique<TEngineFieldDef>(field, type.Type, type.Size, position));
  }
}

const TFieldDefinition& TCairnBaseDataSet::EngineField(int fieldNo) const {
  const auto number = static_cast<uint16_t>(fieldNo);
  return UsePhysicalFields() ? FHandle->GetPhysicalFieldDefinition(number)
                             : FHandle->GetFieldDefinition(number);
}

bool TCairnBaseDataSet::ReadField(const TField& field, const uint8_t* record, void* value) {
  const TFieldDefinition& engine = EngineField(field.FieldNo());
  FFieldBuffer.assign(std::max<size_t>(engine.DataSize, kBcdSize), 0);
  const auto number = static_cast<uint16_t>(field.FieldNo());
  const bool present = UsePhysicalFields()
                           ? FHandle->GetPhysicalField(number, record, FFieldBuffer.data())
                           : FHandle->GetField(number, record, FFieldBuffer.data());
  if (!present || value == nullptr) return present;
  if (engine.DataType == dtBCD) {
    int64_t amount = 0;
    if (!BcdToCurrency(FFieldBuffer.data(), amount))
      DatabaseError("Field '%s' holds no valid decimal value", {field.DisplayName()});
    std::memcpy(value, &amount, sizeof amount);
  } else {
    std::memcpy(value, FFieldBuffer.data(),
                std::min<size_t>(static_cast<size_t>(field.DataSize()), engine.DataSize));
  }
  return true;
}

void TCairnBaseDataSet::WriteField(const TField& field, uint8_t* record, const void* value) {
  const TFieldDefinition& engine = EngineField(field.FieldNo());
  const uint8_t* bytes = nullptr;
  if (value != nullptr) {
    FFieldBuffer.assign(std::max<size_t>(engine.DataSize, kBcdSize), 0);
    if (engine.DataType == dtBCD) {
      int64_t amount = 0;
      std::memcpy(&amount, value, sizeof amount);
      if (!CurrencyToBcd(amount, engine.Decimals, FFieldBuffer.data()))
        DatabaseError("Value out of range for field '%s'", {field.DisplayName()});
    } else {
      std::memcpy(FFieldBuffer.data(), value,
                  std::min<size_t>(static_cast<size_t>(field.DataSize()), engine.DataSize));
    }
    bytes = FFieldBuffer.data();
  }
  const auto number = static_cast<uint16_t>(field.FieldNo());
  if (UsePhysicalFields()) {
    FHandle->PutPhysicalField(number, record, bytes);
  } else {
    FHandle->PutField(number, record, bytes);
  }
}

// --- Blobs.

std::unique_ptr<TStream> TCairnBaseDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  if (!field.IsBlob()) DatabaseError("Field '%s' is not a blob field", {field.DisplayName()});
  return std::make_unique<TCairnBlobStream>(static_cast<TBlobField&>(field), mode);
}

int TCairnBaseDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr || FHandle == nullptr) return 0;
  const auto number = static_cast<uint16_t>(fieldNo);
  const bool physical = UsePhysicalFields();
  uint32_t size = 0;
  FHandle->OpenBlob(number, record, kBlobReadOnly, physical, false, size);
  uint32_t read = 0;
  try {
    if (size > 0) {
      if (buffer.size() < size) buffer.resize(size);
      FHandle->GetBlob(number, record, 0, buffer.data(), size, read, physical);
    }
  } catch (...) {
    FHandle->FreeBlob(number, record, physical);
    throw;
  }
  FHandle->FreeBlob(number, record, physical);
  return static_cast<int>(read);
}

void TCairnBaseDataSet::ReleaseBlob(TField& field) {
  TRecordBuffer record = GetActiveRecBuf();
  if (FHandle == nullptr || record == nullptr) return;
  const auto number = static_cast<uint16_t>(field.FieldNo());
  // A handle that the engine released already (a cancel drops the blobs
  // it opened itself) names nothing to free.
  if (FHandle->ValidBlobHandle(number, record, UsePhysicalFields()))
    FHandle->FreeBlob(number, record, UsePhysicalFields());
}

}  // namespace cairn
