// The index file of a table: a 512-byte header, 32 index definitions of 768
// bytes, then pages of IndexPageSize bytes (page n at 25088 + (n - 1) *
// IndexPageSize). Every index of the table is a B+-tree in this one page
// space, which has one free-page chain.
//
// TIndexFile is a buffered file whose unit is one page, and the page store
// the trees work on. Like the blob file it takes its page size and whether
// the table is encrypted from the table's data file, and enciphers through
// the owner: when the table is encrypted the header, the definitions (as one
// run) and every page are enciphered in the file.
//
// The header image of the buffered file is the header itself; the accessors
// below read and write its fields in place and mark it dirty on a change.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/core/buffered_file.h"
#include "engine/core/session.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_fields.h"
#include "engine/storage/data_file_owner.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_page_store.h"

namespace cairn {

// The type of a field as SQL declares it ("VARCHAR(20)", "MEMO", ...), as
// the repair messages name it.
std::string FieldTypeSqlText(const TFieldDefinition& field);

class TIndexFile : public TBufferedFile, public TIndexPageStore {
 public:
  // The data file is opened (or its header set up) first.
  TIndexFile(TTableFileOwner& owner, const TDataFile& dataFile, TDataEngine& engine = Engine());
  ~TIndexFile() override;

  std::string ProperFileName() const override { return FTableOwner.FTableName; }

  // The cursor on whose behalf pages are fetched (for the cache-miss read
  // lock); null outside cursor operations.
  TCursorContext* FCursor = nullptr;

  int32_t IOBlockSize() const override { return FDataFile.IndexPageSize(); }
  int32_t BufferSize() const override { return IOBlockSize() - kPageHeaderSize; }
  int64_t HeaderSize() const override { return kIndexFileHeaderSize; }

  // A new file: zero header and definitions, version 6, the engine's
  // signature, no pages; header and definitions dirty; the cache sized.
  void CreateFile() override;
  // Reads and checks the header (12035, 12036, 8961) and the definitions.
  void OpenFile() override;
  // Clears the definitions in memory and closes.
  void CloseFile() override;
  // Empties every index: no pages, all roots 0. Definitions stay.
  void ClearHeader() override;

  // The header fields.
  int32_t GetRootPageNumber(int indexPos) const override;
  void SetRootPageNumber(int indexPos, int32_t number) override;
  int32_t GetDataRootPageNumber(int indexPos) const override;
  void SetDataRootPageNumber(int indexPos, int32_t number) override;
  int32_t NextFreePage() const override;
  void SetNextFreePageNumber(int32_t number) override;
  int32_t NextEndingPage() const override;
  int IndexCount() const;
  void SetIndexCount(int count);

  // The definitions: slots 0 (primary), 1..IndexCount and 31 are read and
  // written; the others stay zero.
  void ReadIndexDefinitions();
  // Writes them when changed or forced; true when written.
  bool WriteIndexDefinitions(bool force);
  const TIndexDefinition& GetIndexDefinition(int indexPos) const override;
  // Installs a definition whose tree the caller rebuilds: the root becomes 0.
  void SetIndexDefinition(int indexPos, const TIndexDefinition& definition);
  // Takes only the name, key fields and descending flags (renumbered fields,
  // renamed index); the tree stays.
  void UpdateIndexDefinition(int indexPos, const TIndexDefinition& definition);
  // Whether a secondary or primary index has the name (trimmed, any case).
  bool IndexExists(std::string_view name) const;
  bool AutoPrimaryIndex() const { return FDefinitions[0].IsAutoPrimary(); }
  // Replaces the automatic primary index: 9993, 9487, 12292.
  void AddPrimaryIndex(const TIndexDefinition& definition, const TFieldDefinitions& fields);
  // Appends a secondary index: 9487, 10010, 10022 (also for a name longer
  // than 60 bytes, which the file could not hold), 10027, 12292.
  void AddSecondaryIndex(const TIndexDefinition& definition, const TFieldDefinitions& fields);
  // Removes a secondary index (moving the later ones down when adjust), or
  // empties a tree; a removed primary index becomes the automatic one. The
  // caller frees the pages of the removed tree.
  void DeleteIndex(int indexPos, bool adjustIndexDefinitions);

  // The header consistency check at open: raises 8961.
  void CheckHeader(const TFieldDefinitions& fields);
  // The header repair of table verification: walks the checks of
  // CheckHeader over the table's fields, logs one message per finding and,
  // unless verifyOnly, fixes it: names, key field lists, key sizes and
  // counts, the full-text definition; an index whose key cannot fit is
  // removed (the primary then becomes the automatic one). Page pointers are
  // only reported: the index rebuild that follows a repair renews the page
  // space. True when nothing was found.
  bool RepairHeader(const TFieldDefinitions& fields, TCallback<pLogCallback> log, bool verifyOnly);

  const std::string& TableName() const override { return FTableOwner.FTableName; }

 protected:
  std::unique_ptr<TBuffer> CreateBuffer() override;
  void DecipherHeader(THeaderImage& header) override;
  void EncipherHeader(THeaderImage& header) const override;
  TPage* AcquirePage(int indexPos, int32_t number) override;
  void ReleasePage(TPage* page, bool changed) override;

 private:
  class TPageBuffer;
  friend class TPageBuffer;

  class TRepairLog;

  [[noreturn]] void Raise(uint16_t code) const;
  void RepairSecondaryName(int indexPos, TRepairLog& log);
  void RepairKeyFields(TIndexDefinition& definition, bool fullText, const TFieldDefinitions& fields,
                       TRepairLog& log, int& dataSize, int& count) const;
  void RepairPagePointers(int indexPos, int32_t pages, TRepairLog& log) const;
  void CheckNewIndex(const TIndexDefinition& definition, const TFieldDefinitions& fields,
                     std::string_view indexName) const;

  bool Encrypted() const { return FDataFile.Encrypted(); }

  TTableFileOwner& FTableOwner;
  const TDataFile& FDataFile;
  std::array<TIndexDefinition, kIndexPositions> FDefinitions;
  bool FDefinitionsDirty = false;
};

}  // namespace cairn
