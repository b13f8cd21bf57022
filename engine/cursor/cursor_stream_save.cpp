// TDataCursor::SaveToStream: the table stream image of the cursor's records.
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/step_progress.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/record_layout.h"

namespace cairn {
namespace {

template <class T>
void Append(std::vector<uint8_t>& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  StoreLE<T>(out.data() + at, value);
}

void AppendRecordHeader(std::vector<uint8_t>& out, const uint8_t* record, int32_t recordNumber) {
  Append<int32_t>(out, recordNumber);
  Append<int32_t>(out, GetRecordID(record));
  uint8_t hash[16];
  GetRecordHash(record).ToBytes(hash);
  out.insert(out.end(), hash, hash + 16);
  out.push_back(GetRecordStatus(record));
}

}  // namespace

std::vector<uint8_t> TDataCursor::SaveToStream(uint8_t mode, bool sendProgress) {
  if (mode > smChangedRecords) {
    TErrorItems items;
    items.TableName = ProperTableName();
    items.Message = "Invalid stream mode";
    RaiseError(CAIRN_SAVESTREAMERROR, items);
  }
  std::vector<uint8_t> out;
  const TFieldDefinitions& fields = FieldDefinitions();
  WriteStreamHeader(DataSession().DataEngine().SignatureDigest(), fields, out);
  std::vector<const TFieldDefinition*> blobFields(fields.size(), nullptr);
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].DataType == dtBlob)
      blobFields[i] = GetPhysicalFieldDefinitionForFieldName(fields[i].FieldName);
  TStepProgress progress(*this, sendProgress);
  std::vector<uint8_t> record(RecordSize());
  TBlobBuffer blob;

  // record: a copy whose bytes 1-4 are its slot number, for the blobs.
  const auto appendFields = [&](uint8_t* r, bool deleted) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition& f = fields[i];
      if (f.DataType != dtBlob) {
        out.push_back(r[f.Offset] != 0 ? 1 : 0);
        if (r[f.Offset] != 0)
          out.insert(out.end(), r + f.Offset + 1, r + f.Offset + 1 + f.DataSize);
        continue;
      }
      // A deleted record's chains were emptied: its blobs are not sent.
      if (deleted || blobFields[i] == nullptr || r[f.Offset] == 0) {
        out.push_back(0);
        continue;
      }
      DataTable().LoadBlob(*blobFields[i], r, blob);
      out.push_back(1);
      Append<int32_t>(out, static_cast<int32_t>(blob.Size()));
      out.insert(out.end(), blob.FBuffer.begin(), blob.FBuffer.end());
    }
  };

  Reading([&] {
    if (mode == smChangedRecords) {
      // Every slot, in slot order, with bytes 1-4 as stored: in a
      // cached-updates copy they name the record of the original.
      const int32_t used = PhysicalRecordsUsed();
      for (int32_t number = 1; number <= used; ++number) {
        DataTable().ReadStoredRecord(number, record.data());
        const uint8_t status = GetRecordStatus(record.data());
        if (status != rsLive) {
          AppendRecordHeader(out, record.data(), GetRecordNo(record.data()));
          PutRecordNo(record.data(), number);
          appendFields(record.data(), status == rsDeleted);
        }
        progress.Report(number, used);
      }
      return;
    }
    const int32_t total = RecordCount();
    int32_t done = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
      if (mode == smKeepIdentity)
        AppendRecordHeader(out, record.data(), GetRecordNo(record.data()));
      appendFields(record.data(), false);
      progress.Report(++done, total);
    }
  });
  progress.Finish();
  return out;
}

}  // namespace cairn
