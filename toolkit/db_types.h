// The enumerations shared by datasets, fields, data links and the dataset
// components built on them.
#pragma once

#include <cstdint>

#include "toolkit/small_set.h"

namespace cairn {

// The state of a dataset. dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey
// and dsBlockRead are states a dataset rests in; dsCalcFields, dsFilter,
// dsNewValue, dsOldValue, dsCurValue and dsInternalCalc are temporary states
// entered for one step and left again (TDataSet::TTempState); dsOpening lasts
// while the dataset opens.
enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

// dsEdit, dsInsert and dsSetKey: the states in which fields are written.
inline bool IsEditState(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

// Which row a fetch reads: the cursor's current row, the next or the prior.
enum TGetMode { gmCurrent, gmNext, gmPrior };

// The answer of a fetch: a row, the start or end of the data, or a failure.
enum TGetResult { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: on a row, before the first, after the last,
// or a new row not yet posted. The numbers are those stored in the buffers.
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// How Resync rebuilds the ring: rmExact requires the cursor's current row to
// exist, rmCenter puts it in the middle of the buffers.
enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TSmallSet<TResyncModeItem>;

// The types of fields. The blob kinds run from ftBlob to ftTypedBinary; the
// structured kinds from ftCursor on have no field class.
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftGuid,
  ftCursor,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet
};

inline bool IsBlobType(TFieldType type) {
  return type >= ftBlob && type <= ftTypedBinary;
}
inline bool IsStructuredType(TFieldType type) {
  return type >= ftCursor;
}

// The type's name for messages ("String", "Integer", ...).
const char* FieldTypeName(TFieldType type);

// Where a field's value comes from: the record (data), the dataset's
// calculation (calculated), another dataset (lookup), or a calculation the
// dataset keeps in its records (internal calculated).
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSmallSet<TLocateOption>;

enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSmallSet<TFilterOption>;

// The answer of an error event: raise the error, end silently, or try again.
enum TDataAction { daFail, daAbort, daRetry };

// The answer of an update event of cached updates.
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// The change a cached update applies.
enum TUpdateKind { ukModify, ukInsert, ukDelete };

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// What a dataset tells its data sources and links.
enum TDataEvent {
  deFieldChange,      // a field's value changed (the field is given)
  deRecordChange,     // the active record was re-read or changed as a whole
  deDataSetChange,    // the rows in the buffers changed
  deDataSetScroll,    // the active record moved (the shift of the buffers is given)
  deLayoutChange,     // the fields changed (list, order, display)
  deUpdateRecord,     // controls are to write their pending values into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // the dataset is about to leave an edit state
  deFocusControl,     // the control of the field is to take the focus (the field is given)
  dePropertyChange,   // a property that a link may show changed
};

}  // namespace cairn
