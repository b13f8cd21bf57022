// TDataCursor::SetToDataCursor: the record another cursor of the table is on.
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"

namespace cairn {

void TDataCursor::SetToDataCursor(TDataCursor& source) {
  const bool onRecord = source.IsOpen() && !source.IsBOF() && !source.IsEOF();
  const int32_t number = onRecord ? source.PhysicalRecordNumber() : 0;
  if (number == 0) RaiseCursorError(CAIRN_RECNOTFOUND);
  const uint8_t* wanted = source.CurrentRecord();
  Reading([&] {
    bool found;
    if (IndexOrder()) {
      found = ExactFind(wanted, nullptr);
    } else {
      SetCurrentRecord(number);
      found = PhysicalRecordNumber() == number &&
              GetRecordID(FCurrentRecord.data()) == GetRecordID(wanted);
    }
    if (!found) RaiseCursorError(CAIRN_RECNOTFOUND);
  });
}

}  // namespace cairn
