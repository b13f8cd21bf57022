#include "bench/harness/cairn_adapter.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/field_value.h"
#include "engine/table/data_table.h"
#include "engine/table/table_description.h"

namespace cairn::bench {

namespace {

constexpr char kTable[] = "itzarn";
constexpr char kNameIndex[] = "ixName";
constexpr uint16_t kPassID = 1, kName = 2, kUsername = 3, kPassword1 = 4, kPassword2 = 5,
                   kNotes = 6;
constexpr uint16_t kTextFields[] = {kName, kUsername, kPassword1, kPassword2};
// Records per block of a scan or a range: what the dataset layer asks for
// when it fills its buffers.
constexpr int32_t kBlockRecords = 64;

TTableDescription Describe(bool encrypted, const std::string& password, int notesCompression) {
  TTableDescription d;
  const struct {
    const char* Name;
    uint8_t Type;
    size_t Length;
  } fields[] = {{"PassID", dtInteger, 0},
                {"Name", dtString, kNameSize},
                {"Username", dtString, kUsernameSize},
                {"Password1", dtString, kPasswordSize},
                {"Password2", dtString, kPasswordSize},
                {"Notes", dtBlob, 0}};
  for (const auto& f : fields) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
    field.FieldName = f.Name;
    field.DataType = f.Type;
    field.Length = static_cast<uint16_t>(f.Length);
    d.Fields.push_back(field);
  }
  TFieldDefinition& notes = d.Fields[kNotes - 1];
  notes.SubType = stMemo;
  notes.Compression = static_cast<uint8_t>(notesCompression);
  d.Indexes[0].KeyUnique = true;
  d.Indexes[0].KeyFields[0] = kPassID;
  d.Indexes[0].KeyFieldCount = 1;
  d.IndexCount = 1;
  d.Indexes[1].IndexName = kNameIndex;
  d.Indexes[1].KeyFields[0] = kName;
  d.Indexes[1].KeyFieldCount = 1;
  d.Indexes[1].KeyCaseInsensitive = true;
  d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
  d.Encrypted = encrypted;
  if (encrypted) d.Password = password;
  return d;
}

void Wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

class TCairnAdapter final : public TBenchAdapter {
 public:
  TCairnAdapter(const TBenchSettings& settings, bool encrypted, int notesCompression)
      : FSettings(settings), FEncrypted(encrypted), FNotesCompression(notesCompression) {
    TDataEngine& engine = Engine();
    engine.Reset();
    const int64_t bytes = settings.FCacheBytes;
    engine.FMaxDataBufferSize = CacheShare(bytes / 4);
    engine.FMaxIndexBufferSize = CacheShare(bytes / 2);
    engine.FMaxBlobBufferSize = CacheShare(bytes / 4);
    engine.Initialize(engine.FLockFileName);
    InstallDataTables();
    FSession = &engine.StartDataSession("bench");
    FSession->FForceBufferFlush = settings.FDurability == TDurability::kFull;
    if (encrypted) {
      std::string password = Password();
      FSession->AddPassword(password);
      Wipe(password);
    }
  }
  ~TCairnAdapter() override {
    // The engine closes whatever is still open.
    Engine().Reset();
  }
  TCairnAdapter(const TCairnAdapter&) = delete;
  TCairnAdapter& operator=(const TCairnAdapter&) = delete;

  void Create() override {
    TDataDirectory& directory = OpenDirectory();
    std::string password = FEncrypted ? Password() : std::string();
    TTableDescription description = Describe(FEncrypted, password, FNotesCompression);
    Wipe(password);
    ApplyTableDescriptionRules(description, kTable);
    TDataTable& table = AsDataTable(directory.CreateDataTable(
        kTable, false, [&](TDirectoryTable& t) { AsDataTable(t).CreateTable(description); }));
    Wipe(description.Password);
    CheckStoredEnciphered(table);
    directory.CloseDataTable(table, false, false, false, false);
    OpenCursors();
  }

  void Open() override {
    OpenDirectory();
    OpenCursors();
  }

  void Close() override {
    if (FDirectory == nullptr) throw std::runtime_error("the table is not open");
    CheckStoredEnciphered(FKeys->DataTable());
    for (TDataCursor* c : {FKeys, FNames}) {
      if (c == nullptr) continue;
      c->CloseCursor();
      c->Free();
    }
    FKeys = FNames = nullptr;
    FSession->CloseDataDirectory(FDirectory);
    FDirectory = nullptr;
  }

  void Begin() override { FDirectory->StartTransaction({kTable}); }
  void Commit() override {
    FDirectory->CommitTransaction(FSettings.FDurability == TDurability::kFull, true);
  }

  void Insert(const TBenchRecord& record) override {
    TDataCursor& c = *FKeys;
    uint8_t* r = FRecord.data();
    c.InitRecord(r);
    uint8_t key[4];
    StoreLE<int32_t>(key, record.FKey);
    c.PutField(kPassID, r, key);
    PutText(c, r, kName, record.FName);
    PutText(c, r, kUsername, record.FUsername);
    PutText(c, r, kPassword1, record.FPassword1);
    PutText(c, r, kPassword2, record.FPassword2);
    uint32_t size = 0;
    c.OpenBlob(kNotes, r, kBlobReadWrite, false, false, size);
    c.PutBlob(kNotes, r, 0, reinterpret_cast<const uint8_t*>(record.FNotes.data()),
              static_cast<int64_t>(record.FNotes.size()), false);
    const bool done = c.AppendRecord(r);
    c.FreeBlob(kNotes, r, false);
    if (!done) throw std::runtime_error("inserting a record was aborted");
    Committed();
  }

  void UpdatePassword1(int32_t key, std::string_view password1) override {
    ChangeText(key, kPassword1, password1);
  }
  void UpdateName(int32_t key, std::string_view name) override { ChangeText(key, kName, name); }

  void UpdateNotes(int32_t key, std::string_view notes) override {
    TDataCursor& c = *FKeys;
    uint8_t* r = FRecord.data();
    EditRecord(key);
    uint32_t size = 0;
    c.OpenBlob(kNotes, r, kBlobReadWrite, false, false, size);
    c.TruncateBlob(kNotes, r, 0, false);
    c.PutBlob(kNotes, r, 0, reinterpret_cast<const uint8_t*>(notes.data()),
              static_cast<int64_t>(notes.size()), false);
    const bool done = c.ModifyRecord(r);
    c.FreeBlob(kNotes, r, false);
    if (!done) throw std::runtime_error("writing the notes was aborted");
    Committed();
  }

  void Delete(int32_t key) override {
    if (!SeekKey(key)) throw std::runtime_error("deleting: no record with the key");
    if (!FKeys->DeleteRecord(FRecord.data())) throw std::runtime_error("deleting was aborted");
    Committed();
  }

  bool ReadByKey(int32_t key, TChecksum& sum) override {
    TDataCursor& c = KeyOrder();
    return c.ReadTogether([&] {
      if (!SeekKey(key)) return false;
      Fold(c, FRecord.data(), sum);
      return true;
    });
  }

  int64_t ReadByName(std::string_view name, TChecksum& sum) override {
    TDataCursor& c = NameOrder();
    uint8_t* r = FNameRecord.data();
    c.InitRecord(FSearch.data());
    PutText(c, FSearch.data(), kName, name);
    return c.ReadTogether([&] {
      if (!c.Find(false, FSearch.data(), 0, false, 0, r)) return int64_t{0};
      // The index holds equal names side by side: the first found, the
      // others follow it.
      int64_t rows = 0;
      do {
        Fold(c, r, sum);
        ++rows;
      } while (c.GetNextRecord(r) == 0 && SameName(c, r, name));
      return rows;
    });
  }

  int64_t ScanByKey(TChecksum& sum) override { return Scan(KeyOrder(), sum); }
  int64_t ScanByName(TChecksum& sum) override { return Scan(NameOrder(), sum); }

  int64_t ReadRange(int32_t firstKey, int64_t count, TChecksum& sum) override {
    if (count <= 0) return 0;
    TDataCursor& c = KeyOrder();
    uint8_t* r = FRecord.data();
    KeySearch(firstKey);
    const bool found = c.ReadTogether([&] {
      // Not found, the cursor is on the next key, or on the last record
      // when every key is lower.
      c.Find(false, FSearch.data(), 0, true, 0, r);
      if (c.IsEOF() || KeyOf(c, r) < firstKey) return false;
      Fold(c, r, sum);
      return true;
    });
    return found ? 1 + ReadBlocks(c, count - 1, sum) : 0;
  }

  bool ReadNotes(int32_t key, TChecksum& sum) override {
    TDataCursor& c = KeyOrder();
    return c.ReadTogether([&] {
      if (!SeekKey(key)) return false;
      sum.AddNotes(key, Notes(c, FRecord.data()));
      return true;
    });
  }

 private:
  static int32_t CacheShare(int64_t bytes) {
    if (bytes < 4096 || bytes > INT32_MAX)
      throw std::invalid_argument("the cache bytes give each cache less than 4 KiB or over 2 GiB");
    return static_cast<int32_t>(bytes);
  }

  // The hexadecimal text of the key; the caller wipes it.
  std::string Password() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(FSettings.FKey.size() * 2);
    for (uint8_t byte : FSettings.FKey) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
    return text;
  }

  TDataDirectory& OpenDirectory() {
    if (FDirectory != nullptr) throw std::runtime_error("the table is open already");
    FDirectory = &FSession->OpenDataDirectory("bench", FSettings.FDirectory, false, false);
    return *FDirectory;
  }

  TDataCursor& OpenCursor(const char* index) {
    TDataCursor& c = TDataCursor::Create(*FDirectory);
    c.SetTableName(kTable);
    c.FExclusive = FSettings.FAccess == TAccess::kExclusive;
    c.OpenCursor();
    if (index != nullptr) c.SetIndexName(index);
    return c;
  }

  void OpenCursors() {
    FKeys = &OpenCursor(nullptr);
    // A table open exclusively has one cursor: it changes its order when
    // the operation wants the other one.
    FNames = FSettings.FAccess == TAccess::kExclusive ? nullptr : &OpenCursor(kNameIndex);
    const size_t size = FKeys->RecordSize();
    FRecord.assign(size, 0);
    FNameRecord.assign(size, 0);
    FSearch.assign(size, 0);
    FBlock.assign(size * kBlockRecords, 0);
    for (size_t i = 0; i < FTexts.size(); ++i)
      FTexts[i].assign(FKeys->GetFieldDefinition(kTextFields[i]).DataSize, '\0');
  }

  void CheckStoredEnciphered(const TDataTable& table) const {
    if (table.Encrypted() != FEncrypted)
      throw std::runtime_error(FEncrypted ? "the table is stored unencrypted"
                                          : "the table is stored encrypted");
  }

  // Puts text into a string field, blank-padded to the field's size with
  // zeros, as the field's value wants it.
  void PutText(TDataCursor& c, uint8_t* record, uint16_t field, std::string_view text) {
    const size_t size = c.GetFieldDefinition(field).DataSize;
    if (text.size() >= size) throw std::invalid_argument("a text is longer than its field");
    FValue.assign(size, '\0');
    FValue.replace(0, text.size(), text);
    c.PutField(field, record, reinterpret_cast<const uint8_t*>(FValue.data()));
  }

  // After a change: an autocommitted change of an exclusive table stays in
  // the caches, so it is written out as the dataset layer flushes it, to
  // the operating system, and with the session's forced flushing to the
  // disk, as a commit of the other engines is. A shared table's change and
  // a transaction's commit have done that already.
  void Committed() {
    if (FSettings.FAccess == TAccess::kExclusive && !FDirectory->InTransaction())
      FKeys->FlushBuffers(true, false, false, false, false);
  }

  // The cursor in primary order, and the one in the order of ixName: the
  // two cursors, or the one of an exclusive table put into that order.
  TDataCursor& KeyOrder() {
    if (FNames == nullptr && FKeys->IndexPos() != 0) FKeys->SetIndexPos(0);
    return *FKeys;
  }
  TDataCursor& NameOrder() {
    if (FNames != nullptr) return *FNames;
    if (FKeys->IndexName() != kNameIndex) FKeys->SetIndexName(kNameIndex);
    return *FKeys;
  }

  static int32_t KeyOf(const TDataCursor& c, const uint8_t* record) {
    uint8_t bytes[4];
    c.GetField(kPassID, record, bytes);
    return LoadLE<int32_t>(bytes);
  }

  // The search record of the key cursor for a key, in FSearch.
  void KeySearch(int32_t value) {
    uint8_t* r = FSearch.data();
    FKeys->InitRecord(r);
    uint8_t bytes[4];
    StoreLE<int32_t>(bytes, value);
    FKeys->PutField(kPassID, r, bytes);
  }

  // Makes the record with the key current on the key cursor, read into
  // FRecord; false when there is none.
  bool SeekKey(int32_t value) {
    KeySearch(value);
    return KeyOrder().Find(false, FSearch.data(), 0, false, 0, FRecord.data());
  }

  // Reads the record with the key for an edit (locked under the
  // pessimistic protocol) into FRecord.
  void EditRecord(int32_t value) {
    if (!SeekKey(value)) throw std::runtime_error("changing: no record with the key");
    if (FKeys->GetCurrentRecord(FRecord.data(), true) != 0)
      throw std::runtime_error("changing: the record cannot be read for the edit");
  }

  void ChangeText(int32_t value, uint16_t field, std::string_view text) {
    EditRecord(value);
    PutText(*FKeys, FRecord.data(), field, text);
    if (!FKeys->ModifyRecord(FRecord.data())) throw std::runtime_error("a change was aborted");
    Committed();
  }

  // The text of a string field; a blank field reads as empty.
  std::string_view Text(const TDataCursor& c, const uint8_t* record, size_t slot) {
    std::string& value = FTexts[slot];
    if (!c.GetField(kTextFields[slot], record, reinterpret_cast<uint8_t*>(value.data()))) return {};
    return {value.data(), strnlen(value.data(), value.size())};
  }

  bool SameName(const TDataCursor& c, const uint8_t* record, std::string_view name) {
    const std::string_view stored = Text(c, record, 0);
    // The names are ASCII: ignoring case is what the index's comparison
    // does with them.
    return stored.size() == name.size() &&
           strncasecmp(stored.data(), name.data(), name.size()) == 0;
  }

  // The record's memo, read whole; its handle is given back before this
  // returns.
  std::string_view Notes(TDataCursor& c, uint8_t* record) {
    uint32_t size = 0, read = 0;
    c.OpenBlob(kNotes, record, kBlobReadOnly, false, false, size);
    if (size > FNotes.size()) FNotes.resize(size);
    c.GetBlob(kNotes, record, 0, reinterpret_cast<uint8_t*>(FNotes.data()), size, read, false);
    c.FreeBlob(kNotes, record, false);
    if (read != size) throw std::runtime_error("a memo read came short");
    return {FNotes.data(), read};
  }

  void Fold(TDataCursor& c, uint8_t* record, TChecksum& sum) {
    const int32_t key = KeyOf(c, record);
    const std::string_view name = Text(c, record, 0), username = Text(c, record, 1),
                           password1 = Text(c, record, 2), password2 = Text(c, record, 3);
    sum.AddRecord(key, name, username, password1, password2, Notes(c, record));
  }

  // Folds up to count records after the cursor's current one, a block at a
  // time, each block read with its memos under one read lock; the count
  // folded.
  int64_t ReadBlocks(TDataCursor& c, int64_t count, TChecksum& sum) {
    const size_t size = c.RecordSize();
    int64_t rows = 0;
    while (rows < count) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlockRecords, count - rows));
      const uint16_t status = c.ReadTogether([&] {
        const uint16_t read = c.ReadNextRecordBlock(n, FBlock.data(), nullptr);
        for (int32_t i = 0; i < n; ++i) Fold(c, FBlock.data() + size * static_cast<size_t>(i), sum);
        return read;
      });
      rows += n;
      if (status != 0) break;
    }
    return rows;
  }

  int64_t Scan(TDataCursor& c, TChecksum& sum) {
    c.SetToBegin();
    return ReadBlocks(c, INT64_MAX, sum);
  }

  const TBenchSettings FSettings;
  const bool FEncrypted;
  const int FNotesCompression;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  TDataCursor* FKeys = nullptr;
  TDataCursor* FNames = nullptr;
  std::vector<uint8_t> FRecord, FNameRecord, FSearch, FBlock;
  std::array<std::string, std::size(kTextFields)> FTexts;
  std::string FValue;
  std::string FNotes;
};

}  // namespace

std::unique_ptr<TBenchAdapter> MakeCairnAdapter(const TBenchSettings& settings, bool encrypted,
                                                int notesCompression) {
  if (notesCompression < 0 || notesCompression > 9)
    throw std::invalid_argument("zlib levels are 0 to 9");
  return std::make_unique<TCairnAdapter>(settings, encrypted, notesCompression);
}

}  // namespace cairn::bench
