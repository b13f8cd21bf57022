#include "components/field_types.h"

namespace cairn {

TDataSetFieldType DataSetFieldType(const TFieldDefinition& field) {
  const int length = field.Length;
  switch (field.DataType) {
    case dtString:
      switch (field.SubType) {
        case stFixedChar:
          return {ftFixedChar, length};
        case stWideChar:
          return {ftWideString, length};
        case stGUID:
          return {ftGuid, length};
        default:
          return {ftString, length};
      }
    case dtDate:
      return {ftDate};
    case dtBlob:
      switch (field.SubType) {
        case stMemo:
        case stFmtMemo:
        case 33:
          return {ftMemo};
        case stGraphic:
          return {ftGraphic};
        default:
          return {ftBlob};
      }
    case dtBoolean:
      return {ftBoolean};
    case dtSmallInt:
      return {ftSmallint};
    case dtInteger:
      return {field.SubType == stAutoInc ? ftAutoInc : ftInteger};
    case dtFloat:
      return {field.SubType == stMoney ? ftCurrency : ftFloat};
    case dtBCD:
      return {ftBCD, field.Decimals};
    case dtBytes:
      return {ftBytes, length};
    case dtTime:
      return {ftTime};
    case dtTimestamp:
      return {ftDateTime};
    case dtWord:
      return {ftWord};
    case 13:
      return {ftInteger};
    case dtVarBytes:
      return {ftVarBytes, length};
    case dtLargeInt:
    case 19:
      return {ftLargeint};
    case 20:
      return {ftADT};
    case 21:
      return {ftArray};
    case 22:
      return {ftReference};
    case 23:
      return {ftDataSet};
    default:
      return {};
  }
}

TEngineFieldType EngineFieldType(TFieldType type) {
  switch (type) {
    case ftString:
      return {dtString, stNone};
    case ftFixedChar:
      return {dtString, stFixedChar};
    case ftWideString:
      return {dtString, stWideChar};
    case ftGuid:
      return {dtString, stGUID};
    case ftSmallint:
      return {dtSmallInt};
    case ftInteger:
      return {dtInteger};
    case ftAutoInc:
      return {dtInteger, stAutoInc};
    case ftWord:
      return {dtWord};
    case ftBoolean:
      return {dtBoolean};
    case ftFloat:
      return {dtFloat};
    case ftCurrency:
      return {dtFloat, stMoney};
    case ftBCD:
      return {dtBCD};
    case ftDate:
      return {dtDate};
    case ftTime:
      return {dtTime};
    case ftDateTime:
      return {dtTimestamp};
    case ftBytes:
      return {dtBytes};
    case ftVarBytes:
      return {dtVarBytes};
    case ftBlob:
    case ftTypedBinary:
      return {dtBlob, stNone};
    case ftMemo:
    case ftFmtMemo:
      return {dtBlob, stMemo};
    case ftGraphic:
      return {dtBlob, stGraphic};
    case ftCursor:
      return {17};
    case ftLargeint:
      return {dtLargeInt};
    case ftADT:
      return {20};
    case ftArray:
      return {21};
    case ftReference:
      return {22};
    case ftDataSet:
      return {23};
    default:
      return {};
  }
}

}  // namespace cairn
