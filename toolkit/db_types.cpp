#include "toolkit/db_types.h"

namespace cairn {

const char* FieldTypeName(TFieldType type) {
  static const char* const kNames[] = {
      "Unknown", "String",      "Smallint",  "Integer",    "Word",     "Boolean",
      "Float",   "Currency",    "BCD",       "Date",       "Time",     "DateTime",
      "Bytes",   "VarBytes",    "AutoInc",   "Blob",       "Memo",     "Graphic",
      "FmtMemo", "TypedBinary", "FixedChar", "WideString", "Largeint", "Guid",
      "Cursor",  "ADT",         "Array",     "Reference",  "DataSet"};
  return kNames[type];
}

}  // namespace cairn
