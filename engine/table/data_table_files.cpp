// The open table's files: opening, creating, closing, renaming, deleting,
// emptying, and the index backup of maintenance.
#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "engine/table/data_table.h"
#include "engine/table/table_swap.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace cairn {

namespace {

enum TFileKind { fkData, fkIndex, fkBlob };

// The extensions of one kind of table file name.
struct TExtensions {
  const std::string* Of[3];
};

TExtensions Normal(const TDataEngine& e) {
  return {{&e.FDataExtension, &e.FIndexExtension, &e.FBlobExtension}};
}
TExtensions TemporaryExtensions(const TDataEngine& e) {
  return {{&e.FDataTempExtension, &e.FIndexTempExtension, &e.FBlobTempExtension}};
}
TExtensions Backup(const TDataEngine& e) {
  return {{&e.FDataBackupExtension, &e.FIndexBackupExtension, &e.FBlobBackupExtension}};
}

// Raises a negative result of the engine's file entry points.
void Check(int32_t result, std::string_view name) {
  if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), name);
}

}  // namespace

std::string TDataTable::FileNameOf(const TDataDirectory& directory, std::string_view tableName,
                                   const std::string& extension) const {
  const TDataEngine& e = DataEngine();
  return directory.Directory() +
         TableFileName(tableName, FTemporary ? e.FDataTempExtension : e.FDataExtension, extension);
}

void TDataTable::AssignFile(TEngineFile& file, int kind) {
  const TExtensions ext = FTemporary ? TemporaryExtensions(DataEngine()) : Normal(DataEngine());
  file.FFileName = FileNameOf(FDataDirectory, FName, *ext.Of[kind]);
  file.FInMemory = FDataDirectory.InMemory();
  file.FExclusive = FExclusive;
  file.FReadOnly = FReadOnly;
  file.FTemporary = FTemporary;
}

void TDataTable::AssignTableParams() {
  AssignFile(FDataFile, fkData);
  AssignFile(FIndexFile, fkIndex);
  AssignFile(FBlobFile, fkBlob);
}

// ---- Opening ----

void TDataTable::OpenTable(bool systemOpen, bool doHeaderChecks) {
  if (!systemOpen) ++FUseCount;
  if (FIsOpen) return;
  try {
    FIsOpen = true;
    FMissingIndex = false;
    FReadOnly = FDataDirectory.ReadOnly() || FOpenReadOnly;
    AssignTableParams();
    OpenDataFile();
    OpenIndexFile();
    const bool blobs = BlobFieldCount() > 0;
    if (blobs) FBlobFile.OpenFile();
    FMarkedReadOnly = FDataFile.FMarkedReadOnly || FIndexFile.FMarkedReadOnly ||
                      (blobs && FBlobFile.FMarkedReadOnly);
    FReadOnly = FReadOnly || FMarkedReadOnly || FDataFile.FReadOnly || FIndexFile.FReadOnly ||
                (blobs && FBlobFile.FReadOnly);
    FLocks.emplace(*this, FDataFile, DataSession(), ProperTableName());
    if (!FExclusive && !FMarkedReadOnly)
      FLocks->SetDataTableLocks(&FDataDirectory.Locks().AddDataTable(FName));
    // The headers once more, now that no writer can be half-way through them.
    TDataTableLocks* entry = FLocks->DataTableLocks();
    const bool locked = entry != nullptr && entry->ReadLock();
    try {
      ReadHeaders();
      if (doHeaderChecks) CheckHeaders();
    } catch (...) {
      if (locked) entry->ReadUnlock();
      throw;
    }
    if (locked) entry->ReadUnlock();
  } catch (...) {
    CloseFiles();
    if (!systemOpen) DecUseCount();
    throw;
  }
}

void TDataTable::OpenDataFile() {
  // A swap left by a crash is finished or undone before any file of the
  // table is touched. One that begins while the data file is being opened
  // is seen once it is open: the open then starts again, and is refused
  // while the swap goes on.
  for (int attempt = 0;; ++attempt) {
    RecoverTableSwap(FDataDirectory, FName, ProperTableName());
    FDataFile.OpenFile();
    if (!TableSwapPending(FDataDirectory, FName)) return;
    FDataFile.CloseFile();
    if (attempt == 2) RaiseTableError(CAIRN_OSEACCES, ProperTableName());
  }
}

void TDataTable::OpenIndexFile() {
  // The index file is named in its errors, whatever the error.
  const std::string shown = ProperTableName() + DataEngine().FIndexExtension;
  // Missing only when the name is not there: a look that fails (an I/O
  // error) must not have the index file made anew over the real one.
  const auto missing = [&] {
    if (FIndexFile.Exists()) return false;
    if (FIndexFile.FInMemory) return true;
    TFileStatus status;
    const int error = GetFileStatus(FIndexFile.FFileName, status);
    if (error != 0 && error != ENOENT && error != ENOTDIR)
      RaiseTableError(static_cast<uint16_t>(OSError(error)), shown);
    return error != 0;
  };
  if (missing()) {
    // Recreated only when nobody else can be using the table: two users
    // would each recreate it, wiping what the other had rebuilt. The data
    // file's share lock tells, also for other processes that hold no lock
    // between their operations.
    FSoleUse = !FReadOnly && !FExclusive && FDataFile.HoldAlone(true);
    if (FReadOnly || (!FExclusive && !FSoleUse)) RaiseTableError(CAIRN_OSENOENT, shown);
    TIndexDefinitions indexes{};
    indexes[0] = TIndexDefinition::AutoPrimary();
    indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
    FIndexFile.CreateFile();
    WriteIndexStructure(indexes, 0, TTextIndexParams::Defaults());
    FIndexFile.CloseFile();
    FMissingIndex = true;
  }
  try {
    FIndexFile.OpenFile();
  } catch (const ECairnEngineError& e) {
    RaiseTableError(e.ErrorCode(), shown);
  }
}

void TDataTable::WriteIndexStructure(const TIndexDefinitions& indexes, int indexCount,
                                     const TTextIndexParams& params) {
  TIndexFile& index = FIndexFile;
  index.SetIndexDefinition(0, TIndexDefinition::AutoPrimary());
  if (!indexes[0].IsAutoPrimary()) index.AddPrimaryIndex(indexes[0], FieldDefinitions());
  for (int pos = 1; pos <= indexCount; ++pos)
    index.AddSecondaryIndex(indexes[pos], FieldDefinitions());
  index.SetIndexDefinition(kFullTextIndexPos, indexes[kFullTextIndexPos]);
  if (!(params == TTextIndexParams::Defaults())) {
    WriteTextIndexParams(index, params);
    index.FlushBuffers();
  }
  index.WriteHeader(true);
  index.WriteIndexDefinitions(true);
}

// ---- Closing ----

void TDataTable::CloseTable(bool freeIfTemporary, bool systemOpen) {
  if (!FIsOpen) return;
  if (!systemOpen) DecUseCount();
  if (FUseCount > 0 || FInTransaction) return;
  std::exception_ptr failure;
  try {
    if (FExclusive && !FReadOnly) {
      if (FTemporary && freeIfTemporary) {
        FreeBuffers(false, false, false);
      } else {
        FlushBuffers(true, false, false, false, false);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (FLocks) FLocks->ReleaseAll();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!failure && FDataDirectory.FKeepTablesOpen && !systemOpen && !FExclusive) return;
  CloseFiles();
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::CloseFiles() {
  for (auto& tree : FTrees) tree.reset();
  FIndexFile.CloseFile();
  FBlobFile.CloseFile();
  FDataFile.CloseFile();
  FLocks.reset();
  FTextIndexParams.reset();
  FDataPassword = TDataPassword{};
  FMissingIndex = false;
  FSoleUse = false;
  FWrittenTo = false;
  FIsOpen = false;
  ++FIndexGeneration;
}

// ---- Creating ----

void TDataTable::CreateTable(const TTableDescription& description) {
  // An idle table that a directory kept open is closed for good first.
  if (FIsOpen) CloseTable(false, true);
  RecoverTableSwap(FDataDirectory, FName, ProperTableName());
  ++FUseCount;
  TDataEngine& engine = DataEngine();
  // The files this call made: the only ones a failure may delete. A file
  // that did not exist counts as made once its making starts, since the
  // making can fail after the file is there (the cut or the lock).
  std::vector<std::string> made;
  const auto create = [&](TEngineFile& file) {
    const bool existed = file.Exists();
    if (!existed) made.push_back(file.FFileName);
    file.CreateFile();
    if (existed) made.push_back(file.FFileName);
  };
  try {
    FIsOpen = true;
    FReadOnly = false;
    FMarkedReadOnly = false;
    FMissingIndex = false;
    FDataPassword = TDataPassword{};
    AssignTableParams();
    // A blob file left by an earlier table of the name would be taken for
    // this one's.
    const bool blobs = std::any_of(description.Fields.begin(), description.Fields.end(),
                                   [](const TFieldDefinition& f) { return f.DataType == dtBlob; });
    if (!blobs && FBlobFile.Exists()) FBlobFile.DeleteFile();
    create(FDataFile);
    TMD5Digest digest;
    if (description.Encrypted) {
      TDataSession& session = DataSession();
      session.AddPassword(description.Password);
      FDataPassword.Copy(*session.GetDataPassword(description.Password));
      digest = FDataPassword.EncipheredDigest();
    }
    FDataFile.SetFieldDefinitions(description.Fields);
    FDataFile.UpdateHeader(description.LocaleID, description.UserMajorVersion,
                           description.UserMinorVersion, description.Encrypted, digest,
                           description.Description, description.IndexPageSize,
                           description.BlobBlockSize, description.LastAutoIncID);
    FDataFile.WriteHeader(true);
    FDataFile.WriteFieldDefinitions();
    create(FIndexFile);
    WriteIndexStructure(description.Indexes, description.IndexCount, description.TextIndexParams);
    if (BlobFieldCount() > 0) {
      create(FBlobFile);
      FBlobFile.WriteHeader(true);
    }
    FLocks.emplace(*this, FDataFile, DataSession(), ProperTableName());
    if (!FExclusive) FLocks->SetDataTableLocks(&FDataDirectory.Locks().AddDataTable(FName));
    BuildTrees();
  } catch (...) {
    CloseFiles();
    for (const std::string& name : made) engine.DeleteFile(name, FDataDirectory.InMemory());
    DecUseCount();
    throw;
  }
}

// ---- Renaming and deleting ----

void TDataTable::RenameTable(TDataDirectory& newDirectory, std::string_view newTableName,
                             bool backupExtensions) {
  RecoverTableSwap(FDataDirectory, FName, ProperTableName());
  TDataEngine& engine = DataEngine();
  const bool memory = FDataDirectory.InMemory();
  const TExtensions from = FTemporary ? TemporaryExtensions(engine) : Normal(engine);
  const TExtensions to = backupExtensions ? Backup(engine) : Normal(engine);
  const std::string_view targetName = FileNamePart(newTableName);
  struct TMove {
    std::string From;
    std::string To;
  };
  std::vector<TMove> moves;
  for (const TFileKind kind : {fkData, fkIndex, fkBlob}) {
    TMove move{
        FileNameOf(FDataDirectory, FName, *from.Of[kind]),
        newDirectory.Directory() + TableFileName(targetName, engine.FDataExtension, *to.Of[kind])};
    if (engine.FileExists(move.From, memory, false)) {
      moves.push_back(std::move(move));
    } else if (kind == fkData) {
      RaiseTableError(CAIRN_OSENOENT, ProperTableName());
    }
  }
  // Every target is checked before anything moves: a table is never left
  // with some files under each name.
  for (const TMove& move : moves) {
    if (!engine.FileExists(move.To, newDirectory.InMemory(), false)) continue;
    if (!backupExtensions) RaiseTableError(CAIRN_OSEACCES, FileNamePart(move.To));
  }
  if (backupExtensions) {
    for (const TMove& move : moves)
      if (engine.FileExists(move.To, newDirectory.InMemory(), false))
        Check(engine.DeleteFile(move.To, newDirectory.InMemory()), FileNamePart(move.To));
  }
  size_t moved = 0;
  try {
    for (; moved < moves.size(); ++moved)
      Check(engine.RenameFile(moves[moved].From, memory, moves[moved].To),
            FileNamePart(moves[moved].From));
  } catch (...) {
    while (moved > 0) {
      --moved;
      engine.RenameFile(moves[moved].To, memory, moves[moved].From);
    }
    throw;
  }
}

void TDataTable::DeleteTable() {
  RecoverTableSwap(FDataDirectory, FName, ProperTableName());
  TDataEngine& engine = DataEngine();
  const bool memory = FDataDirectory.InMemory();
  const TExtensions ext = FTemporary ? TemporaryExtensions(engine) : Normal(engine);
  const std::string data = FileNameOf(FDataDirectory, FName, *ext.Of[fkData]);
  if (!engine.FileExists(data, memory, false)) RaiseTableError(CAIRN_OSENOENT, ProperTableName());
  Check(engine.DeleteFile(data, memory), ProperTableName());
  for (const TFileKind kind : {fkIndex, fkBlob}) {
    const std::string name = FileNameOf(FDataDirectory, FName, *ext.Of[kind]);
    if (engine.FileExists(name, memory, false))
      Check(engine.DeleteFile(name, memory), FileNamePart(name));
  }
}

// ---- Emptying ----

void TDataTable::EmptyIndexFile() {
  // The full-text parameters live in the index file's pages: they are kept.
  const bool stored = FIndexFile.GetDataRootPageNumber(kFullTextIndexPos) != 0;
  const TTextIndexParams params = stored ? TextIndexParams() : TTextIndexParams::Defaults();
  FIndexFile.ClearHeader();
  if (stored) WriteTextIndexParams(FIndexFile, params);
  ++FIndexGeneration;
}

void TDataTable::EmptyTable() {
  FDataFile.ClearHeader();
  EmptyIndexFile();
  if (BlobFieldCount() > 0) FBlobFile.ClearHeader();
  FlushBuffers(false, true, true, BlobFieldCount() > 0, false);
}

void TDataTable::EmptyIndex() {
  EmptyIndexFile();
  FlushBuffers(false, true, true, false, false);
}

// ---- Index backup ----

std::string TDataTable::InternalBackupIndex(TDataDirectory& tempDirectory) {
  TDataEngine& engine = DataEngine();
  const bool memory = tempDirectory.InMemory();
  FlushBuffers(false, false, false, false, false);
  const std::string copy = engine.GetTempFileName(tempDirectory.Directory(),
                                                  engine.FIndexBackupExtension, memory, false);
  try {
    FIndexFile.CopyToFile(copy, 0, nullptr, nullptr, 0);
  } catch (...) {
    engine.DeleteFile(copy, memory);
    throw;
  }
  return copy;
}

void TDataTable::InternalRestoreIndex(TDataDirectory& tempDirectory, const std::string& copy,
                                      bool removeOnly, bool removeBackup) {
  TDataEngine& engine = DataEngine();
  const bool memory = tempDirectory.InMemory();
  if (!removeOnly) {
    FIndexFile.CopyFromFile(copy, nullptr, nullptr, 0);
    FIndexFile.FreeBuffers();
    FIndexFile.ReadHeader();
    FIndexFile.ReadIndexDefinitions();
    FTextIndexParams.reset();
    BuildTrees();
    ++FIndexGeneration;
  }
  if (!removeBackup) {
    // The copy becomes the backup beside the table, in place of an older one.
    const std::string backup = FileNameOf(FDataDirectory, FName, engine.FIndexBackupExtension);
    if (engine.FileExists(backup, FDataDirectory.InMemory(), false))
      Check(engine.DeleteFile(backup, FDataDirectory.InMemory()), FileNamePart(backup));
    Check(engine.RenameFile(copy, memory, backup), FileNamePart(backup));
    return;
  }
  Check(engine.DeleteFile(copy, memory), FileNamePart(copy));
}

}  // namespace cairn
