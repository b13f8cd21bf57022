// TDataCursor::LoadFromStream: a table stream image into the cursor's table.
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/field_conversion.h"
#include "engine/cursor/step_progress.h"
#include "engine/cursor/table_write_lock.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"

namespace cairn {
namespace {

// Operations a mode-2 record applies, as the record error handler names them.
enum TStreamOperation : uint8_t { soInsert = 0, soUpdate = 1, soDelete = 2 };

// One stream field and the table field it goes to.
struct TFieldMapping {
  TFieldDefinition From;  // type, size and scale as the stream has them
  const TFieldDefinition* To = nullptr;
  bool Convert = false;
};

// A record as the stream gives it: its header and, per stream field, the
// value (converted to the table field's type) or nothing.
struct TStreamRecord {
  int32_t RecordNumber = 0;
  int32_t RecordID = 0;
  TMD5Digest Hash;
  uint8_t Status = rsLive;
  std::vector<bool> Present;
  std::vector<std::vector<uint8_t>> Values;
};

class TStreamParser {
 public:
  TStreamParser(std::span<const uint8_t> source, size_t pos, std::string tableName)
      : FSource(source), FPos(pos), FTableName(std::move(tableName)) {}

  bool AtEnd() const { return FPos >= FSource.size(); }
  size_t Position() const { return FPos; }

  void ReadHeader(bool withHash, TStreamRecord& record) {
    if (Left() < kStreamRecordHeaderSize - (withHash ? 0 : 16))
      RaiseStreamError(FTableName, "Invalid record header");
    record.RecordNumber = LoadLE<int32_t>(Take(4));
    record.RecordID = LoadLE<int32_t>(Take(4));
    if (withHash) record.Hash = TMD5Digest::FromBytes(Take(16));
    record.Status = *Take(1);
  }

  void ReadFields(const std::vector<TFieldMapping>& mappings, TStreamRecord& record) {
    record.Present.assign(mappings.size(), false);
    record.Values.resize(mappings.size());
    for (size_t i = 0; i < mappings.size(); ++i) {
      const TFieldMapping& m = mappings[i];
      const std::string& name = m.To->FieldName;
      if (Left() < 1) RaiseStreamError(FTableName, "Invalid NULL byte", name);
      record.Present[i] = *Take(1) != 0;
      if (!record.Present[i]) continue;
      std::vector<uint8_t>& value = record.Values[i];
      if (m.From.DataType == dtBlob) {
        if (m.To->DataType != dtBlob) RaiseStreamError(FTableName, "Invalid data value", name);
        if (Left() < 4) RaiseStreamError(FTableName, "Invalid BLOB field size", name);
        const int32_t length = LoadLE<int32_t>(Take(4));
        if (length < 0 || static_cast<size_t>(length) > Left())
          RaiseStreamError(FTableName, "Invalid BLOB data value", name);
        const uint8_t* bytes = Take(static_cast<size_t>(length));
        value.assign(bytes, bytes + length);
        continue;
      }
      if (m.To->DataType == dtBlob || Left() < m.From.DataSize)
        RaiseStreamError(FTableName, "Invalid data value", name);
      const uint8_t* bytes = Take(m.From.DataSize);
      if (!m.Convert) {
        value.assign(bytes, bytes + m.To->DataSize);
      } else if (!ConvertFieldValue(m.From, bytes, *m.To, value)) {
        RaiseStreamError(FTableName, "Invalid data value", name);
      }
    }
  }

 private:
  size_t Left() const { return FSource.size() - FPos; }
  const uint8_t* Take(size_t count) {
    const uint8_t* at = FSource.data() + FPos;
    FPos += count;
    return at;
  }

  std::span<const uint8_t> FSource;
  size_t FPos;
  std::string FTableName;
};

}  // namespace

void TDataCursor::LoadFromStream(std::span<const uint8_t> source, uint8_t mode, bool sendProgress) {
  CheckNotReadOnly();
  TStepProgress progress(*this, sendProgress);
  if (source.empty()) {
    progress.Finish();
    return;
  }
  const std::string tableName = ProperTableName();
  if (mode > smChangedRecords) RaiseStreamError(tableName, "Invalid stream mode");
  size_t pos = 0;
  const TStreamHeader header = ReadStreamHeader(source, DataSession().DataEngine(), tableName, pos);
  std::vector<TFieldMapping> mappings;
  for (const TStreamField& sf : header.Fields) {
    TFieldMapping m;
    m.To = &GetFieldDefinitionByName(sf.Name);
    m.From.FieldName = sf.Name;
    m.From.DataType = sf.DataType;
    m.From.DataSize = sf.DataSize;
    m.From.DataDecimals = sf.DataDecimals;
    m.Convert = sf.DataType != m.To->DataType || sf.DataSize != m.To->DataSize ||
                sf.DataDecimals != m.To->DataDecimals;
    mappings.push_back(std::move(m));
  }
  // A record of a plain copy without fields takes no bytes: such a stream
  // never gets to its end.
  if (mode == smPlainCopy && mappings.empty() && pos < source.size())
    RaiseStreamError(tableName, "Invalid field count");
  const bool withHash = header.Version >= kStreamHashVersion;

  TDataTable& table = DataTable();
  TStreamParser parser(source, pos, tableName);
  TStreamRecord streamed;
  std::vector<uint8_t> record(RecordSize());
  std::vector<uint8_t> stored(RecordSize());
  std::vector<TBlobBuffer> blobs;
  std::vector<TBlobBuffer*> written;

  // The stream's values over the record buffer; blob values become
  // written blobs.
  const auto putValues = [&] {
    blobs.clear();
    written.clear();
    blobs.reserve(mappings.size());
    for (size_t i = 0; i < mappings.size(); ++i) {
      const TFieldDefinition& f = *mappings[i].To;
      if (f.DataType == dtBlob) {
        TBlobBuffer& blob = blobs.emplace_back();
        blob.FFieldDefinition = *GetPhysicalFieldDefinitionForFieldName(f.FieldName);
        if (streamed.Present[i]) blob.FBuffer = streamed.Values[i];
        blob.FIsDirty = true;
        blob.FOpenMode = 2;
        record[f.Offset] = blob.Size() > 0 ? 1 : 0;
        continue;
      }
      PutFieldValue(f, record.data(), streamed.Present[i] ? streamed.Values[i].data() : nullptr);
    }
    for (TBlobBuffer& blob : blobs) written.push_back(&blob);
  };
  // The live slot that still holds the stream's record, into stored.
  const auto readStreamedSlot = [&] {
    if (!table.ReadRecord(streamed.RecordNumber, stored.data()) ||
        GetRecordID(stored.data()) != streamed.RecordID ||
        (withHash && !(GetRecordHash(stored.data()) == streamed.Hash)))
      RaiseTableError(CAIRN_KEYORRECDELETED, tableName);
  };

  // Applies the record; retrying: the record buffer as a handler left it.
  const auto apply = [&](uint8_t operation, bool retrying) {
    WithTableWriteLock(table, [&] {
      if (mode == smPlainCopy) {
        InitRecord(record.data());
        putValues();
        CheckRecordValidity(record.data());
        table.InsertRecord(record.data(), written);
        return;
      }
      if (mode == smKeepIdentity) {
        ClearRecord(record.data());
        putValues();
        PutRecordNo(record.data(), streamed.RecordNumber);
        PutRecordID(record.data(), streamed.RecordID);
        if (withHash) PutRecordHash(record.data(), streamed.Hash);
        TChangeOptions options;
        options.KeepRecordID = options.KeepAutoInc = options.KeepRecordNo = true;
        options.SetRecordHash = !withHash;
        table.InsertRecord(record.data(), written, options);
        return;
      }
      switch (operation) {
        case soDelete:
          readStreamedSlot();
          table.DeleteRecord(streamed.RecordNumber, stored.data());
          break;
        case soUpdate:
          readStreamedSlot();
          if (!retrying) {
            // The fields the copy lacks keep their stored values.
            std::memcpy(record.data(), stored.data(), table.RecordLength());
            putValues();
          }
          CheckRecordValidity(record.data());
          table.ModifyRecord(streamed.RecordNumber, record.data(), written);
          break;
        default:
          if (!retrying) {
            InitRecord(record.data());
            putValues();
          }
          CheckRecordValidity(record.data());
          table.InsertRecord(record.data(), written);
          break;
      }
    });
  };

  const auto refresh = [&] { Reading([&] { ForceRefresh(); }, false); };
  try {
    while (!parser.AtEnd()) {
      if (mode != smPlainCopy) parser.ReadHeader(withHash, streamed);
      parser.ReadFields(mappings, streamed);
      const bool deleted = streamed.Status == rsDeleted;
      if (mode == smChangedRecords && streamed.RecordNumber == 0 && deleted) {
        // Added to the copy and deleted there again.
      } else if (mode != smChangedRecords) {
        apply(soInsert, false);
      } else {
        const uint8_t operation = deleted                      ? soDelete
                                  : streamed.RecordNumber != 0 ? soUpdate
                                                               : soInsert;
        for (bool retrying = false;; retrying = true) {
          try {
            apply(operation, retrying);
            break;
          } catch (const std::exception& e) {
            uint8_t* given = operation == soDelete ? stored.data() : record.data();
            const uint8_t answer =
                CacheError(streamed.RecordNumber, RecordSize(), given,
                           operation == soInsert ? nullptr : stored.data(), e, operation, retrying);
            if (answer == cePass) throw;
            if (answer == ceAbort) {
              refresh();
              progress.Finish();
              return;
            }
            if (answer == ceSkip) break;
          }
        }
      }
      progress.Report(static_cast<int64_t>(parser.Position()), static_cast<int64_t>(source.size()));
    }
  } catch (...) {
    // The records loaded so far stay; the cursor is told of them.
    try {
      refresh();
    } catch (const std::exception&) {
    }
    throw;
  }
  refresh();
  progress.Finish();
}

}  // namespace cairn
