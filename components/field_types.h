// The mapping between the engine's field types and the dataset field types,
// both ways.
#pragma once

#include <cstdint>

#include "engine/storage/data_file_fields.h"
#include "toolkit/db_types.h"

namespace cairn {

// The dataset type of an engine field, with the size a dataset field takes
// from it (the declared length of text and binary fields, the decimals of a
// BCD field, else 0); ftUnknown for the engine types that have no dataset
// type, whose fields a dataset leaves out.
struct TDataSetFieldType {
  TFieldType Type = ftUnknown;
  int Size = 0;
};
TDataSetFieldType DataSetFieldType(const TFieldDefinition& field);

// The engine type and sub-type of a dataset field type; data type 0 for a
// type the engine does not store.
struct TEngineFieldType {
  uint8_t DataType = dtNone;
  uint8_t SubType = stNone;
};
TEngineFieldType EngineFieldType(TFieldType type);

}  // namespace cairn
