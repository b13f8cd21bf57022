#include "engine/storage/index_file.h"

#include <cstring>
#include <vector>

#include "engine/foundation/errors.h"
#include "engine/storage/index_definition_rules.h"
#include "engine/storage/key.h"
#include "platform/text.h"

namespace cairn {

namespace {


// Walks the key fields of a definition: they must be consecutive from the
// first, each an existing field that is no blob, or a system field. Gives the
// key data size and the number walked; false when an entry is invalid.
bool WalkKeyFields(const TIndexDefinition& d, const TFieldDefinitions& fields, int& dataSize,
                   int& count) {
  dataSize = 0;
  count = 0;
  for (int k = 0; k < kMaxKeyFields; ++k) {
    uint16_t number = d.KeyFields[k];
    if (number == 0) {
      for (int rest = k + 1; rest < kMaxKeyFields; ++rest) {
        if (d.KeyFields[rest] != 0) return false;
      }
      return true;
    }
    const TFieldDefinition* field = FindKeyField(fields, number);
    if (field == nullptr || field->DataType == dtBlob) return false;
    dataSize += KeyPartSize(*field);
    ++count;
  }
  return true;
}

}  // namespace

// A page of an encrypted table keeps the stored bytes it was last read or
// written as, with their plain form: each page is enciphered on its own from
// a zero chaining value, so a page that changed only from some block on (an
// internal page whose lower-key counts moved) is enciphered again from that
// block, with the same bytes as a whole encipherment would give.
class TIndexFile::TPageBuffer : public TBuffer, public TPage {
 public:
  explicit TPageBuffer(TIndexFile& file)
      : TBuffer(file),
        TPage(file.IOBlockSize()),
        FFile(file),
        FScratch(static_cast<size_t>(file.IOBlockSize())) {}

  void Initialize(int32_t definitionPos) override {
    TBuffer::Initialize(definitionPos);
    TPage::Initialize(TPageFormat::Of(FFile.GetIndexDefinition(definitionPos)));
    FValid = true;
    FStoredKnown = false;
  }

  void Copy(const TBuffer& other) override {
    TBuffer::Copy(other);
    const auto& page = static_cast<const TPageBuffer&>(other);
    CopyFrom(page);
    FValid = page.FValid;
    FStoredKnown = false;
  }

  void Decode(const uint8_t* unit) override {
    std::memcpy(FScratch.data(), unit, FScratch.size());
    if (FFile.Encrypted()) {
      FStored.assign(unit, unit + FScratch.size());
      FFile.FTableOwner.Decrypt(FScratch.data(), FScratch.size());
      FStoredKnown = true;
    }
    FValid = Unpack(FScratch.data());
  }

  void Encode(uint8_t* unit) const override {
    Pack(unit);
    if (!FFile.Encrypted()) return;
    const size_t size = FScratch.size();
    // The blocks before the first one that changed keep their stored bytes.
    size_t from = 0;
    if (FStoredKnown) {
      const size_t blocks = size - size % kCipherBlockSize;
      while (from < blocks &&
             std::memcmp(unit + from, FScratch.data() + from, kCipherBlockSize) == 0)
        from += kCipherBlockSize;
    }
    std::memcpy(FScratch.data(), unit, size);
    bool done = false;
    if (from > 0) {
      std::memcpy(unit, FStored.data(), from);
      done = FFile.FTableOwner.EncryptFrom(unit, size, from);
      if (!done) std::memcpy(unit, FScratch.data(), from);
    }
    if (!done) FFile.FTableOwner.Encrypt(unit, size);
    FStored.assign(unit, unit + size);
    FStoredKnown = true;
  }

  TIndexFile& FFile;
  // The plain page as last decoded or encoded (the work area of Decode).
  mutable std::vector<uint8_t> FScratch;
  // Encrypted tables: the stored bytes of that plain page.
  mutable std::vector<uint8_t> FStored;
  mutable bool FStoredKnown = false;
  bool FValid = true;  // the stored page was within bounds
};

TIndexFile::TIndexFile(TTableFileOwner& owner, const TDataFile& dataFile, TDataEngine& engine)
    : TBufferedFile(owner, TUnitFileKind::Index, engine), FTableOwner(owner), FDataFile(dataFile) {}

TIndexFile::~TIndexFile() = default;

void TIndexFile::Raise(uint16_t code) const {
  RaiseTableError(code, FTableOwner.FTableName);
}

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
  return std::make_unique<TPageBuffer>(*this);
}

void TIndexFile::DecipherHeader(THeaderImage& header) {
  if (Encrypted()) FTableOwner.Decrypt(header.Data(), THeaderImage::Size());
}

void TIndexFile::EncipherHeader(THeaderImage& header) const {
  if (Encrypted()) FTableOwner.Encrypt(header.Data(), THeaderImage::Size());
}

TPage* TIndexFile::AcquirePage(int indexPos, int32_t number) {
  TBuffer* buffer;
  if (number == NextEndingPage()) {
    buffer = AppendBuffer(indexPos);
  } else {
    buffer = GetBuffer(FCursor, indexPos, number);
  }
  auto* page = static_cast<TPageBuffer*>(buffer);
  if (!page->FValid) {
    PutBuffer(buffer);
    BuffersCorrupt();
  }
  page->TPage::FNumber = number;
  return page;
}

void TIndexFile::ReleasePage(TPage* page, bool changed) {
  auto* buffer = static_cast<TPageBuffer*>(page);
  if (changed) buffer->SetDirty();
  PutBuffer(buffer);
}

// ---- Header ----

int32_t TIndexFile::GetRootPageNumber(int pos) const {
  return Header().Int32(kIhRootPages + 4 * pos);
}

void TIndexFile::SetRootPageNumber(int pos, int32_t number) {
  if (number == GetRootPageNumber(pos)) return;
  Header().SetInt32(kIhRootPages + 4 * pos, number);
  SetHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(int pos) const {
  return Header().Int32(kIhDataRootPages + 4 * pos);
}

void TIndexFile::SetDataRootPageNumber(int pos, int32_t number) {
  if (number == GetDataRootPageNumber(pos)) return;
  Header().SetInt32(kIhDataRootPages + 4 * pos, number);
  SetHeaderDirty();
}

int32_t TIndexFile::NextFreePage() const {
  return Header().NextFree();
}

void TIndexFile::SetNextFreePageNumber(int32_t number) {
  if (number == NextFreePage()) return;
  Header().SetNextFree(number);
  SetHeaderDirty();
}

int32_t TIndexFile::NextEndingPage() const {
  return Header().NextEnding();
}

int TIndexFile::IndexCount() const {
  return Header().UInt8(kIhIndexCount);
}

void TIndexFile::SetIndexCount(int count) {
  if (count == IndexCount()) return;
  Header().SetUInt8(kIhIndexCount, static_cast<uint8_t>(count));
  SetHeaderDirty();
}

void TIndexFile::CreateFile() {
  TBufferedFile::CreateFile();
  Header().InitializeNew(DataEngine().SignatureDigest());
  FDefinitions.fill(TIndexDefinition{});
  SetHeaderDirty();
  FDefinitionsDirty = true;
  InitializeBuffers();
}

void TIndexFile::OpenFile() {
  TBufferedFile::OpenFile();
  FDefinitions.fill(TIndexDefinition{});
  ReadHeader();
  Header().CheckVersion(DataEngine(), FTableOwner.FTableName);
  if (IndexCount() > kMaxSecondaryIndexes) Raise(CAIRN_HEADERCORRUPT);
  ReadIndexDefinitions();
  InitializeBuffers();
}

void TIndexFile::CloseFile() {
  FDefinitions.fill(TIndexDefinition{});
  FDefinitionsDirty = false;
  TBufferedFile::CloseFile();
}

void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  for (int i = 0; i < kIndexPositions; ++i) {
    Header().SetInt32(kIhRootPages + 4 * i, 0);
    Header().SetInt32(kIhDataRootPages + 4 * i, 0);
  }
}

// ---- Definitions ----

void TIndexFile::ReadIndexDefinitions() {
  std::vector<uint8_t> run(kIndexDefinitionsSize);
  ReadAt(kIndexHeaderSize, run.data(), kIndexDefinitionsSize);
  if (Encrypted()) FTableOwner.Decrypt(run.data(), run.size());
  FDefinitions.fill(TIndexDefinition{});
  for (int i = 0; i < kIndexPositions; ++i) {
    if (i <= IndexCount() || i == kFullTextIndexPos) {
      FDefinitions[i].Load(run.data() + i * kIndexDefinitionSize);
    }
  }
  FDefinitionsDirty = false;
}

bool TIndexFile::WriteIndexDefinitions(bool force) {
  if (!force && !FDefinitionsDirty) return false;
  std::vector<uint8_t> run(kIndexDefinitionsSize, 0);
  for (int i = 0; i < kIndexPositions; ++i) {
    if (i <= IndexCount() || i == kFullTextIndexPos) {
      FDefinitions[i].Store(run.data() + i * kIndexDefinitionSize);
    }
  }
  if (Encrypted()) FTableOwner.Encrypt(run.data(), run.size());
  WriteAt(kIndexHeaderSize, run.data(), kIndexDefinitionsSize);
  Owner().FWrittenTo = true;
  if (Owner().ForceBufferFlush()) Flush();
  FDefinitionsDirty = false;
  return true;
}

const TIndexDefinition& TIndexFile::GetIndexDefinition(int pos) const {
  return FDefinitions[pos];
}

void TIndexFile::SetIndexDefinition(int pos, const TIndexDefinition& d) {
  TIndexDefinition& t = FDefinitions[pos];
  t = TIndexDefinition{};
  t.IndexName = d.IndexName;
  t.KeySize = d.KeySize;
  t.KeyDescending = d.KeyDescending;
  t.KeyCaseInsensitive = d.KeyCaseInsensitive;
  t.KeyUnique = d.KeyUnique;
  t.KeyCompressionType = d.KeyCompressionType;
  t.NoKeyStatistics = d.NoKeyStatistics;
  t.KeyFieldCount = d.KeyFieldCount;
  t.KeyFields = d.KeyFields;
  t.KeyDescendingFields = d.KeyDescendingFields;
  SetRootPageNumber(pos, 0);
  SetHeaderDirty();
  FDefinitionsDirty = true;
}

void TIndexFile::UpdateIndexDefinition(int pos, const TIndexDefinition& d) {
  FDefinitions[pos].IndexName = d.IndexName;
  FDefinitions[pos].KeyFields = d.KeyFields;
  FDefinitions[pos].KeyDescendingFields = d.KeyDescendingFields;
  FDefinitionsDirty = true;
}

bool TIndexFile::IndexExists(std::string_view name) const {
  for (int i = 0; i <= IndexCount(); ++i) {
    if (SameName(FDefinitions[i].IndexName, name)) return true;
  }
  return false;
}

void TIndexFile::CheckNewIndex(const TIndexDefinition& d, const TFieldDefinitions& fields,
                               std::string_view indexName) const {
  if (d.KeyFieldCount > kMaxKeyFields) Raise(CAIRN_INDEXLIMIT);
  for (int k = 0; k < d.KeyFieldCount; ++k) {
    const TFieldDefinition* field = FindKeyField(fields, d.KeyFields[k]);
    if (field != nullptr && field->DataType == dtBlob) {
      TErrorItems items;
      items.TableName = FTableOwner.FTableName;
      items.FieldName = field->FieldName;
      items.IndexName = std::string(indexName);
      RaiseError(CAIRN_SEARCHCOLREQD, items);
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& d, const TFieldDefinitions& fields) {
  if (!AutoPrimaryIndex()) Raise(CAIRN_PRIMARYKEYREDEFINE);
  CheckNewIndex(d, fields, "Primary");
  TIndexDefinition primary = d;
  primary.IndexName.clear();
  primary.KeyUnique = true;
  SetIndexDefinition(0, primary);
  SetDataRootPageNumber(0, 0);
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& d, const TFieldDefinitions& fields) {
  if (IndexCount() >= kMaxSecondaryIndexes) Raise(CAIRN_INDEXLIMIT);
  std::string_view name = Trim(d.IndexName);
  TErrorItems items;
  items.TableName = FTableOwner.FTableName;
  items.IndexName = std::string(name);
  if (name.empty()) RaiseError(CAIRN_INDEXNAMEREQUIRED, items);
  if (!ValidFieldNameStart(name) || name.size() > kMaxIndexNameLength)
    RaiseError(CAIRN_INVALIDINDEXNAME, items);
  for (int i = 1; i <= IndexCount(); ++i) {
    if (SameName(FDefinitions[i].IndexName, name)) RaiseError(CAIRN_INDEXEXISTS, items);
  }
  CheckNewIndex(d, fields, name);
  int pos = IndexCount() + 1;
  SetIndexCount(pos);
  TIndexDefinition secondary = d;
  secondary.IndexName = std::string(name);
  SetIndexDefinition(pos, secondary);
  SetDataRootPageNumber(pos, 0);
}

void TIndexFile::DeleteIndex(int pos, bool adjust) {
  if (pos >= 1 && pos <= IndexCount() && adjust) {
    for (int i = pos; i < kMaxSecondaryIndexes; ++i) {
      FDefinitions[i] = FDefinitions[i + 1];
      SetRootPageNumber(i, GetRootPageNumber(i + 1));
      SetDataRootPageNumber(i, GetDataRootPageNumber(i + 1));
    }
    FDefinitions[kMaxSecondaryIndexes] = TIndexDefinition{};
    SetRootPageNumber(kMaxSecondaryIndexes, 0);
    SetDataRootPageNumber(kMaxSecondaryIndexes, 0);
    SetIndexCount(IndexCount() - 1);
  } else {
    SetRootPageNumber(pos, 0);
    // Also over a damaged definition that merely starts with the record
    // identifier.
    if (pos == 0) FDefinitions[0] = TIndexDefinition::AutoPrimary();
  }
  SetHeaderDirty();
  FDefinitionsDirty = true;
}

// ---- Header check ----

void TIndexFile::CheckHeader(const TFieldDefinitions& fields) {
  const int64_t size = GetSize();
  const int64_t pagesBytes = size - kIndexFileHeaderSize;
  // The file holds the NextEndingPage - 1 whole pages the header counts.
  // Beyond them may lie what a change wrote before it could count it (it
  // failed, or the program was killed, before the header): no tree refers
  // to it, and the next page appended goes over it.
  if (pagesBytes < 0 || NextEndingPage() < 1 || NextEndingPage() - 1 > pagesBytes / IOBlockSize())
    Raise(CAIRN_HEADERCORRUPT);
  const int32_t pages = NextEndingPage() - 1;
  auto validPage = [&](int32_t n) { return n >= 0 && n <= pages; };
  if (!validPage(NextFreePage())) Raise(CAIRN_HEADERCORRUPT);
  const int maxKeyData = MaxKeyDataSize(IOBlockSize());
  for (int i = 0; i <= IndexCount(); ++i) {
    const TIndexDefinition& d = FDefinitions[i];
    if (i == 0) {
      if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) Raise(CAIRN_HEADERCORRUPT);
    } else {
      bool duplicate = false;
      for (int j = 1; j <= IndexCount(); ++j) {
        duplicate = duplicate || (j != i && SameName(FDefinitions[j].IndexName, d.IndexName));
      }
      std::string_view name = Trim(d.IndexName);
      if (!ValidFieldNameStart(name) || name.size() > kMaxIndexNameLength || duplicate) {
        Raise(CAIRN_HEADERCORRUPT);
      }
    }
    int dataSize = 0, count = 0;
    if (d.KeyFieldCount < 1 || d.KeyFieldCount > kMaxKeyFields ||
        !WalkKeyFields(d, fields, dataSize, count) || count != d.KeyFieldCount || dataSize < 1 ||
        dataSize > maxKeyData || d.KeySize != dataSize + (d.KeyUnique ? 0 : 4) ||
        !validPage(GetRootPageNumber(i)) || !validPage(GetDataRootPageNumber(i))) {
      Raise(CAIRN_HEADERCORRUPT);
    }
  }
  const TIndexDefinition& t = FDefinitions[kFullTextIndexPos];
  bool textFieldsValid = t.KeyFieldCount <= kMaxKeyFields;
  for (int k = 0; k < t.KeyFieldCount && textFieldsValid; ++k) {
    const TFieldDefinition* field = FindKeyField(fields, t.KeyFields[k]);
    textFieldsValid =
        field != nullptr && !field->IsSystemField() &&
        (field->DataType == dtString || (field->DataType == dtBlob && field->SubType == stMemo));
  }
  if (!SameText(t.IndexName, kFullTextIndexName) || t.KeySize != kFullTextKeySize ||
      t.KeyCompressionType != icFull || !t.NoKeyStatistics || !textFieldsValid ||
      !validPage(GetRootPageNumber(kFullTextIndexPos)) ||
      !validPage(GetDataRootPageNumber(kFullTextIndexPos))) {
    Raise(CAIRN_HEADERCORRUPT);
  }
}

}  // namespace cairn
