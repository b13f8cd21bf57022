#include "fuzz/table_image.h"

#include <algorithm>
#include <sstream>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/md5.h"
#include "engine/storage/field_value.h"
#include "engine/storage/record_layout.h"
#include "engine/table/data_table.h"
#include "engine/table/table_check.h"
#include "engine/table/table_repair_scan.h"
#include "fuzz/memory_files.h"

namespace cairn::fuzz {
namespace {

constexpr std::string_view kTableName = "sample";
// A fixture's password, the same for every copy of the sample table.
constexpr std::string_view kSamplePassword = "sample password";
constexpr int32_t kSampleRecords = 12;
constexpr int32_t kDeletedRecord = 5;

struct TTableFileNames {
  std::string Data, Index, Blob, Lock;
};

// The files of the sample table and of the lock file in the in-memory
// database (which has no path).
TTableFileNames FileNames(const TDataEngine& engine) {
  const std::string table(kTableName);
  return {table + engine.FDataExtension, table + engine.FIndexExtension,
          table + engine.FBlobExtension, engine.FLockFileName};
}

// The table's files, its lock file, and the backups a repair makes.
TMemoryFiles Removal(TDataEngine& engine) {
  const TTableFileNames names = FileNames(engine);
  const std::string table(kTableName);
  return TMemoryFiles(
      engine, {names.Data, names.Index, names.Blob, names.Lock, table + engine.FDataBackupExtension,
               table + engine.FIndexBackupExtension, table + engine.FBlobBackupExtension});
}

// The log of a verification or repair as lines of text; phases are not
// looked at.
class TLinesReport final : public TRepairReport {
 public:
  explicit TLinesReport(std::ostream& out) : FOut(out) {}
  void Log(const std::string& line) override { FOut << line << '\n'; }
  void BeginPhase(std::string_view) override {}
  void Progress(int32_t, int32_t) override {}
  void EndPhase() override {}

 private:
  std::ostream& FOut;
};

void AddField(TTableDescription& d, const char* name, uint8_t type, uint16_t length = 0,
              uint8_t subType = stNone, uint8_t decimals = 0, uint8_t compression = 0) {
  TFieldDefinition f;
  f.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
  f.FieldName = name;
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  f.Decimals = decimals;
  f.Compression = compression;
  d.Fields.push_back(f);
}

TTableDescription SampleDescription(bool encrypted) {
  TTableDescription d;
  AddField(d, "Id", dtInteger);
  AddField(d, "Name", dtString, 100);
  AddField(d, "Born", dtDate);
  AddField(d, "Amount", dtBCD, 0, stNone, 2);
  AddField(d, "Notes", dtBlob, 0, stMemo);
  AddField(d, "Photo", dtBlob, 0, stGraphic, 0, 6);
  d.Indexes[0].KeyFields[0] = 1;
  // 105-byte keys: nine to a leaf of 1024 bytes, so twelve records take
  // two leaves under a root.
  TIndexDefinition& name = d.Indexes[1];
  name.IndexName = "ixName";
  name.KeyFields[0] = 2;
  TIndexDefinition& born = d.Indexes[2];
  born.IndexName = "ixBorn";
  born.KeyFields[0] = 3;
  born.KeyFields[1] = 4;
  born.KeyDescendingFields[0] = true;
  born.KeyCompressionType = icFull;
  d.IndexCount = 2;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  d.Indexes[kFullTextIndexPos].KeyFields[0] = 5;
  d.TextIndexParams.StopWords = {"the", "and", "of"};
  d.IndexPageSize = 1024;
  d.BlobBlockSize = 64;
  d.Description = "sample";
  d.Encrypted = encrypted;
  if (encrypted) d.Password = kSamplePassword;
  ApplyTableDescriptionRules(d, kTableName);
  return d;
}

const TFieldDefinition& Field(TDataTable& t, uint16_t position) {
  return *t.GetFieldDefinitionByPos(position);
}

TBlobBuffer BlobOf(TDataTable& t, uint16_t position, const std::string& value) {
  TBlobBuffer blob;
  blob.FFieldDefinition = Field(t, position);
  blob.FBuffer.assign(value.begin(), value.end());
  blob.FIsDirty = true;
  blob.FOpenMode = 2;
  return blob;
}

// Record i: names repeat (one is blank), notes grow from one block to
// several (one record has none), every third record has a photo.
void AddSampleRecords(TDataTable& t) {
  static const char* const kWords[] = {"alpha", "the", "beta", "gamma", "and", "delta", "of"};
  for (int32_t i = 1; i <= kSampleRecords; ++i) {
    TBytes r(t.RecordLength());
    InitRecord(r.data(), t.RecordLength(), t.FieldDefinitions());
    uint8_t value[kBcdSize] = {};
    StoreLE<int32_t>(value, i);
    PutFieldValue(Field(t, 1), r.data(), value);
    if (i != 7) {
      std::string name = "name " + std::string(1, static_cast<char>('a' + i % 5));
      name.resize(Field(t, 2).DataSize, '\0');
      PutFieldValue(Field(t, 2), r.data(), reinterpret_cast<const uint8_t*>(name.data()));
    }
    StoreLE<int32_t>(value, EncodeDate(1960 + i % 4, 1 + i % 12, 1 + i));
    PutFieldValue(Field(t, 3), r.data(), value);
    if (CurrencyToBcd(int64_t{i} * 123456 - 500000, 2, value))
      PutFieldValue(Field(t, 4), r.data(), value);
    std::string notes;
    for (int32_t w = 0; w < i * 3 && i != 3; ++w) notes += std::string(kWords[w % 7]) + ' ';
    std::string photo = i % 3 == 0 ? std::string(300, static_cast<char>(i)) : std::string();
    TBlobBuffer notesBlob = BlobOf(t, 5, notes);
    TBlobBuffer photoBlob = BlobOf(t, 6, photo);
    std::vector<TBlobBuffer*> blobs;
    if (!notes.empty()) blobs.push_back(&notesBlob);
    if (!photo.empty()) blobs.push_back(&photoBlob);
    t.InsertRecord(r.data(), blobs);
  }
  TBytes gone(t.RecordLength());
  t.DeleteRecord(kDeletedRecord, gone.data());
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string CharSetText(const TCharSet& set) {
  uint8_t bits[32] = {};
  for (int c = 0; c < 256; ++c)
    if (set[c]) bits[c / 8] = static_cast<uint8_t>(bits[c / 8] | 1 << (c % 8));
  return Hex(bits, sizeof bits);
}

// Every slot; the blobs of each live record that has a chain.
void ScanSlots(TDataTable& t, std::ostream& out) {
  TBytes record(t.RecordLength());
  const int32_t slots = t.GetDataHeader().NextEndingRecord - 1;
  for (int32_t n = 1; n <= slots; ++n) {
    if (!t.ReadRecord(n, record.data())) {
      out << "slot " << n << " free\n";
      continue;
    }
    out << "slot " << n << ' ' << Hex(record.data(), record.size()) << '\n';
    for (uint16_t pos = 1; pos <= t.FieldCount(); ++pos) {
      const TFieldDefinition& f = Field(t, pos);
      if (f.DataType != dtBlob || GetBlobBlockNumber(f, record.data()) == 0) continue;
      TBlobBuffer blob;
      t.LoadBlob(f, record.data(), blob);
      out << "  field " << pos << ' ' << blob.FBuffer.size() << ' '
          << MD5Digest(blob.FBuffer.data(), blob.FBuffer.size()).ToHex() << '\n';
    }
  }
  t.ReadUnlockTable();
}

// One index: its entries both ways, each place and each key sought again.
void ScanIndex(TDataTable& t, int indexPos, std::ostream& out) {
  TBytes record(t.RecordLength());
  std::vector<TIndexPosition> entries;
  TIndexPosition at;
  for (bool more = t.SeekFirst(indexPos, at, record.data()); more;
       more = t.Step(indexPos, at, true, record.data()))
    entries.push_back(at);
  std::vector<int32_t> forward;
  for (const TIndexPosition& e : entries) forward.push_back(e.RecordNumber);
  out << "index " << indexPos << ':';
  for (int32_t number : forward) out << ' ' << number;
  out << '\n';

  std::vector<int32_t> backward;
  for (bool more = t.SeekLast(indexPos, at, record.data()); more;
       more = t.Step(indexPos, at, false, record.data()))
    backward.push_back(at.RecordNumber);
  std::reverse(backward.begin(), backward.end());
  if (backward != forward) {
    out << "  backwards:";
    for (int32_t number : backward) out << ' ' << number;
    out << '\n';
  }

  const int keySize = t.KeyLayout(indexPos).KeySize();
  for (const TIndexPosition& e : entries) {
    TIndexPosition found;
    if (!t.SeekKey(indexPos, e.Key.data(), keySize, false, found) ||
        found.RecordNumber != e.RecordNumber)
      out << "  key of " << e.RecordNumber << " finds " << found.RecordNumber << '\n';
  }
  if (!t.GetIndexDefinition(indexPos).NoKeyStatistics) {
    const int32_t count = t.IndexEntryCount(indexPos);
    if (count != static_cast<int32_t>(entries.size())) out << "  count " << count << '\n';
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto place = static_cast<int32_t>(i + 1);
      TIndexPosition found;
      const bool any = t.SeekSequence(indexPos, place, found);
      if (entries[i].Sequence != place || !any || found.RecordNumber != entries[i].RecordNumber)
        out << "  place " << place << " holds " << entries[i].Sequence << ' ' << found.RecordNumber
            << '\n';
    }
  }
  t.ReadUnlockTable();
}

// Writes the image as the sample table's in-memory files, opens it (with or
// without header checks) and runs read on it. The files go again afterwards,
// and the session before them, closing the table whatever failed.
template <class F>
std::string WithTable(TDataEngine& engine, const TTableImage& image, bool headerChecks, F&& read) {
  InstallDataTables();
  const TTableFileNames names = FileNames(engine);
  const TMemoryFiles removal = Removal(engine);
  if (!image.Data.empty()) WriteMemoryFile(engine, names.Data, image.Data);
  if (!image.Index.empty()) WriteMemoryFile(engine, names.Index, image.Index);
  if (!image.Blob.empty()) WriteMemoryFile(engine, names.Blob, image.Blob);
  TDataSession session(engine, "scan");
  session.AddPassword(kSamplePassword);
  TDataDirectory& dir = session.OpenDataDirectory("Memory", "", false, false);
  TDataTable& t = AsDataTable(
      dir.OpenDataTable(kTableName, "", false, false, false, false, false, headerChecks));
  std::ostringstream out;
  read(t, out);
  dir.CloseDataTable(t, false, false, false, false);
  session.CloseDataDirectory(&dir);
  return out.str();
}

std::string RunRepair(TDataEngine& engine, const TTableImage& image, bool verifyOnly) {
  return WithTable(engine, image, false, [&](TDataTable& t, std::ostream& out) {
    TRepairOptions options;
    options.VerifyOnly = verifyOnly;
    TLinesReport report(out);
    RunTableRepair(t, options, report);
    if (verifyOnly) return;
    CheckTableStructure(
        t, [&](const std::string& problem) { out << kAfterRepair << problem << '\n'; });
  });
}

}  // namespace

TTableImage MakeSampleTable(TDataEngine& engine, bool encrypted) {
  InstallDataTables();
  const TMemoryFiles removal = Removal(engine);
  const TTableDescription description = SampleDescription(encrypted);
  {
    TDataSession session(engine, "sample");
    TDataDirectory& dir = session.OpenDataDirectory("Memory", "", false, false);
    TDataTable& t = AsDataTable(dir.CreateDataTable(kTableName, false, [&](TDirectoryTable& table) {
      AsDataTable(table).CreateTable(description);
    }));
    AddSampleRecords(t);
    dir.CloseDataTable(t, false, false, false, false);
    session.CloseDataDirectory(&dir);
  }
  const TTableFileNames names = FileNames(engine);
  return {ReadMemoryFile(engine, names.Data), ReadMemoryFile(engine, names.Index),
          ReadMemoryFile(engine, names.Blob)};
}

std::string ScanTable(TDataEngine& engine, const TTableImage& image) {
  return WithTable(engine, image, true, [](TDataTable& t, std::ostream& out) {
    const TTextIndexParams& params = t.TextIndexParams();
    out << "stop words:";
    for (const std::string& word : params.StopWords) out << ' ' << word;
    out << "\nspaces " << CharSetText(params.SpaceChars) << "\nincluded "
        << CharSetText(params.IncludeChars) << '\n';
    ScanSlots(t, out);
    for (int pos = 0; pos <= t.IndexCount(); ++pos) ScanIndex(t, pos, out);
    ScanIndex(t, kFullTextIndexPos, out);
  });
}

std::string VerifyTable(TDataEngine& engine, const TTableImage& image) {
  return RunRepair(engine, image, true);
}

std::string RepairTable(TDataEngine& engine, const TTableImage& image) {
  return RunRepair(engine, image, false);
}

std::string CheckTable(TDataEngine& engine, const TTableImage& image) {
  return WithTable(engine, image, true, [](TDataTable& t, std::ostream& out) {
    CheckTableStructure(t, [&](const std::string& problem) { out << problem << '\n'; });
  });
}

void ScanOrRefuse(const TTableImage& image) {
  for (auto* read : {&VerifyTable, &RepairTable, &ScanTable, &CheckTable}) {
    try {
      read(FuzzEngine(), image);
    } catch (const ECairnEngineError&) {
    }
  }
}

TTableImage SplitTableInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  const auto length = [&]() -> size_t {
    if (size - pos < 4) {
      pos = size;
      return 0;
    }
    pos += 4;
    return LoadLE<uint32_t>(data + pos - 4);
  };
  const auto take = [&](size_t n) {
    n = std::min(n, size - pos);
    pos += n;
    return TBytes(data + pos - n, data + pos);
  };
  const size_t dataSize = length();
  const size_t indexSize = length();
  TTableImage image;
  image.Data = take(dataSize);
  image.Index = take(indexSize);
  image.Blob = take(size - pos);
  return image;
}

TBytes JoinTableInput(const TTableImage& image) {
  TBytes out(8);
  StoreLE<uint32_t>(out.data(), static_cast<uint32_t>(image.Data.size()));
  StoreLE<uint32_t>(out.data() + 4, static_cast<uint32_t>(image.Index.size()));
  for (const TBytes* part : {&image.Data, &image.Index, &image.Blob})
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

TDataEngine& FuzzEngine() {
  static TDataEngine& engine = []() -> TDataEngine& {
    TDataEngine& e = Engine();
    if (!e.Initialized()) e.Initialize(e.FLockFileName);
    return e;
  }();
  return engine;
}

const TTableImage& PlainSampleTable() {
  static const TTableImage image = MakeSampleTable(FuzzEngine(), false);
  return image;
}

}  // namespace cairn::fuzz
