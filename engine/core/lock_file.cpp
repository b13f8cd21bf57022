#include "engine/core/lock_file.h"

#include <algorithm>
#include <random>

#include "engine/core/engine.h"
#include "engine/core/lock_file_list.h"
#include "engine/foundation/errors.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace cairn {

namespace {

// A uniform slot in 1 ... 65,534 (0 is drawn as 1).
uint16_t RandomSlot() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> distribution(0, kMaxLockSlot);
  return static_cast<uint16_t>(std::max(1, distribution(generator)));
}

}  // namespace

// Table locks -----------------------------------------------------------------

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, int32_t tableId,
                                 std::string tableName)
    : FOwner(owner), FTableID(tableId), FTableName(std::move(tableName)) {}

bool TDataTableLocks::ReadLock() {
  if (HoldsAny()) return false;
  const TDataEngine& engine = FOwner.Engine();
  if (!FOwner.TakeSlot(TableReadSlotLock(FOwner.Layout(), FTableID, 1).Offset,
                       engine.FReadLockRetries, engine.FReadLockWaitTime, FReadLockSlot))
    FOwner.RaiseLockError(CAIRN_READLOCK, FTableName);
  FLockStates |= lsReadLocked;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!Holds(lsReadLocked)) return;
  if (!FOwner.ReleaseRange(TableReadSlotLock(FOwner.Layout(), FTableID, FReadLockSlot)))
    FOwner.RaiseLockError(CAIRN_READUNLOCK, FTableName);
  FLockStates &= ~lsReadLocked;
}

bool TDataTableLocks::WriteLock(bool transLock) {
  if (Holds(lsWriteLocked)) return false;
  const TDataEngine& engine = FOwner.Engine();
  bool tookTransByte = false;
  if (transLock && !Holds(lsTransLocked)) {
    if (!FOwner.TakeRange(TableTransLock(FOwner.Layout(), FTableID), engine.FWriteLockRetries,
                          engine.FWriteLockWaitTime))
      FOwner.RaiseLockError(CAIRN_WRITELOCK, FTableName);
    FLockStates |= lsTransLocked;
    tookTransByte = true;
  }
  // A write range that is refused, or whose lock call fails, gives back the
  // transaction byte taken for it.
  const auto giveBack = [&] {
    if (!tookTransByte) return;
    FOwner.ReleaseRange(TableTransLock(FOwner.Layout(), FTableID));
    FLockStates &= ~lsTransLocked;
  };
  bool taken = false;
  try {
    taken = FOwner.TakeRange(TableWriteLock(FOwner.Layout(), FTableID), engine.FWriteLockRetries,
                             engine.FWriteLockWaitTime);
  } catch (...) {
    giveBack();
    throw;
  }
  if (!taken) {
    giveBack();
    FOwner.RaiseLockError(CAIRN_WRITELOCK, FTableName);
  }
  FLockStates |= lsWriteLocked;
  return tookTransByte;
}

void TDataTableLocks::WriteUnlock(bool transUnlock) {
  if (!Holds(lsWriteLocked)) return;
  if (!FOwner.ReleaseRange(TableWriteLock(FOwner.Layout(), FTableID)))
    FOwner.RaiseLockError(CAIRN_WRITEUNLOCK, FTableName);
  FLockStates &= ~lsWriteLocked;
  if (transUnlock && Holds(lsTransLocked)) TransUnlock();
}

bool TDataTableLocks::TransLock() {
  if (Holds(lsTransLocked)) return false;
  const TDataEngine& engine = FOwner.Engine();
  if (!FOwner.TakeRange(TableTransLock(FOwner.Layout(), FTableID), engine.FTransLockRetries,
                        engine.FTransLockWaitTime))
    FOwner.RaiseLockError(CAIRN_TRANSLOCK, FTableName);
  FLockStates |= lsTransLocked;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!Holds(lsTransLocked)) return;
  if (!FOwner.ReleaseRange(TableTransLock(FOwner.Layout(), FTableID)))
    FOwner.RaiseLockError(CAIRN_TRANSUNLOCK, FTableName);
  FLockStates &= ~lsTransLocked;
}

// Directory locks -------------------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(TLockFileDirectory& owner)
    : FDataDirectory(owner),
      FDataEngine(owner.DataEngine()),
      FFileName(owner.Directory() + FDataEngine.FLockFileName),
      FLockFile(FDataEngine) {
  FLockFile.FFileName = FFileName;
  FLockFile.FInMemory = owner.InMemory();
  FLockFile.FHidden = true;
}

TDataDirectoryLocks::~TDataDirectoryLocks() = default;

const TLockLayout& TDataDirectoryLocks::Layout() const {
  return FDataEngine.LockLayout();
}

void TDataDirectoryLocks::RaiseLockError(uint16_t code, std::string_view tableName) const {
  TErrorItems items;
  items.DatabaseName = FDataDirectory.ProperDataDirectoryName();
  items.TableName = tableName;
  RaiseError(code, items);
}

bool TDataDirectoryLocks::TakeSlot(int64_t base, uint16_t retries, uint16_t wait,
                                   uint16_t& slot) {
  if (FReadOnly) return true;
  for (uint32_t refusals = 0;; ++refusals) {
    const uint16_t candidate = RandomSlot();
    if (FLockFile.LockRegion(base + candidate - 1, 1, true)) {
      slot = candidate;
      return true;
    }
    if (refusals >= retries) return false;
    SleepMilliseconds(wait);
  }
}

bool TDataDirectoryLocks::TakeRange(const TLockRange& range, uint16_t retries, uint16_t wait) {
  if (FReadOnly) return true;
  for (uint32_t refusals = 0;; ++refusals) {
    if (FLockFile.LockRegion(range.Offset, range.Length, true)) return true;
    if (refusals >= retries) return false;
    SleepMilliseconds(wait);
  }
}

bool TDataDirectoryLocks::ReleaseRange(const TLockRange& range) {
  return FReadOnly || FLockFile.LockRegion(range.Offset, range.Length, false);
}

// Opening -------------------------------------------------------------------

void TDataDirectoryLocks::Open() {
  if (!FLockFile.Exists()) CreateLockFile();
  for (int attempt = 0; attempt < kOpenAttempts && !FLockFile.IsOpen() && FLockFile.Exists();
       ++attempt) {
    if (!TryOpen()) SleepMilliseconds(kOpenRetryWait);
  }
  if (!FLockFile.IsOpen()) FReadOnly = true;
}

bool TDataDirectoryLocks::TryOpen() {
  try {
    FLockFile.OpenFile();
  } catch (const ECairnEngineError&) {
    return false;
  }
  // A lock file that could be opened for reading only cannot take the list.
  FReadOnly = FLockFile.FReadOnly;
  if (!FDataTableLocksList.empty() || FReadOnly) return true;
  const TDataEngine& engine = Engine();
  uint16_t slot = 0;
  if (!TakeSlot(DirectoryReadSlotLock(Layout(), 1).Offset, engine.FReadLockRetries,
                engine.FReadLockWaitTime, slot))
    RaiseLockError(CAIRN_LOCKREADLOCK, {});
  try {
    ReadList();
  } catch (...) {
    ReleaseRange(DirectoryReadSlotLock(Layout(), slot));
    throw;
  }
  if (!ReleaseRange(DirectoryReadSlotLock(Layout(), slot)))
    RaiseLockError(CAIRN_LOCKREADUNLOCK, {});
  return true;
}

void TDataDirectoryLocks::CreateLockFile() {
  // On disk the list is written under a temporary name and then renamed into
  // place, which never replaces a file: no other process ever sees a lock
  // file without its list, and a lock file that another process made first
  // is the one used. In memory the registry is this process's alone.
  TDataEngine& engine = FDataEngine;
  TEngineFile file(engine);
  file.FInMemory = FLockFile.FInMemory;
  file.FHidden = true;
  file.FFileName = file.FInMemory
                       ? FFileName
                       : engine.GetTempFileName(FDataDirectory.Directory(), ".tmp", false, true);
  try {
    std::vector<std::string> names = FDataDirectory.ListTableNames();
    names.resize(std::min(names.size(), static_cast<size_t>(kMaxLockFileTables)));
    const std::string image = EncodeLockFileList(1, names);
    file.CreateFile();
    file.Write(image.data(), static_cast<int32_t>(image.size()));
    file.Flush();
    file.CloseFile();
    if (!file.FInMemory) file.RenameFile(FFileName);
  } catch (const ECairnEngineError& e) {
    file.CloseFile();
    if (!file.FInMemory) engine.DeleteFile(file.FFileName, false);
    // Made meanwhile by another process, or impossible here (read-only).
    // Any other failure is reported: taken for a read-only directory, a
    // passing I/O error would refuse every change until the directory is
    // opened again.
    FReadOnly = !FLockFile.Exists();
    if (FReadOnly && e.ErrorCode() != CAIRN_OSEACCES) throw;
  }
}

// The list ------------------------------------------------------------------

void TDataDirectoryLocks::ReadList() {
  if (FReadOnly) return;
  TSectionGuard io(FLockFile.BaseFile()->FFileSection);
  const auto corrupt = [&] { RaiseTableError(CAIRN_HEADERCORRUPT, FFileName); };
  const int64_t fileSize = FLockFile.GetSize();
  std::string header(kLockFileHeaderSize, '\0');
  if (FLockFile.ReadAt(0, header.data(), kLockFileHeaderSize, true) != kLockFileHeaderSize)
    corrupt();
  const int32_t updateCount = DecodeUpdateCount(header);
  if (FListRead && updateCount == FUpdateCount) return;
  const int32_t listSize = DecodeListSize(header);
  if (!ValidLockFileListSize(listSize, fileSize)) corrupt();
  std::string entries(static_cast<size_t>(listSize - 4), '\0');
  const auto entryBytes = static_cast<int32_t>(entries.size());
  if (FLockFile.ReadAt(kLockFileHeaderSize, entries.data(), entryBytes, true) != entryBytes)
    corrupt();
  std::vector<std::string> names;
  if (!DecodeLockFileEntries(entries, names) || names.size() < FDataTableLocksList.size())
    corrupt();
  FUpdateCount = updateCount;
  FListRead = true;
  for (size_t i = FDataTableLocksList.size(); i < names.size(); ++i) {
    FDataTableLocksList.push_back(
        std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(i + 1), names[i]));
    FDataTableLocksList.back()->FLockStates = FDirectoryStates;
  }
}

void TDataDirectoryLocks::WriteList() {
  if (FReadOnly) return;
  TSectionGuard io(FLockFile.BaseFile()->FFileSection);
  std::vector<std::string> names;
  for (const auto& entry : FDataTableLocksList) names.push_back(entry->TableName());
  const int32_t updateCount = NextUpdateCount(FUpdateCount);
  const std::string image = EncodeLockFileList(updateCount, names);
  // The entries go first and the count and size words only once they are
  // stored: a write that fails (a full disk) leaves the old list whole.
  const auto header = static_cast<int32_t>(kLockFileHeaderSize);
  FLockFile.WriteAt(header, image.data() + header, static_cast<int32_t>(image.size()) - header);
  FLockFile.Flush();
  FLockFile.WriteAt(0, image.data(), header);
  FLockFile.Flush();
  FUpdateCount = updateCount;
}

int32_t TDataDirectoryLocks::FindDataTable(std::string_view tableName) const {
  for (size_t i = 0; i < FDataTableLocksList.size(); ++i)
    if (SameName(FDataTableLocksList[i]->TableName(), tableName)) return static_cast<int32_t>(i);
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (FDataTableLocksList.size() >= static_cast<size_t>(kMaxLockFileTables)) {
    TErrorItems items;
    items.DatabaseName = FDataDirectory.ProperDataDirectoryName();
    RaiseError(CAIRN_DATABASEFULL, items);
  }
}

TDataTableLocks& TDataDirectoryLocks::AddDataTable(std::string_view tableName) {
  const TDataEngine& engine = Engine();
  const TLockRange writeLock = DirectoryWriteLock(Layout());
  if (!TakeRange(writeLock, engine.FWriteLockRetries, engine.FWriteLockWaitTime))
    RaiseLockError(CAIRN_LOCKWRITELOCK, {});
  TDataTableLocks* entry = nullptr;
  try {
    ReadList();
    const int32_t pos = FindDataTable(tableName);
    if (pos >= 0) {
      entry = FDataTableLocksList[static_cast<size_t>(pos)].get();
    } else {
      CheckTableLimit();
      FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
          *this, static_cast<int32_t>(FDataTableLocksList.size() + 1), std::string(Trim(tableName))));
      FDataTableLocksList.back()->FLockStates = FDirectoryStates;
      try {
        WriteList();
      } catch (...) {
        // Not in the file, so not this table's identifier.
        FDataTableLocksList.pop_back();
        throw;
      }
      entry = FDataTableLocksList.back().get();
    }
  } catch (...) {
    ReleaseRange(writeLock);
    throw;
  }
  if (!ReleaseRange(writeLock)) RaiseLockError(CAIRN_LOCKWRITEUNLOCK, {});
  return *entry;
}

// Directory-wide transaction locks ------------------------------------------

void TDataDirectoryLocks::TransLockDataDirectory() {
  const TDataEngine& engine = Engine();
  if (!TakeRange(DirectoryTransLock(Layout()), engine.FTransLockRetries, engine.FTransLockWaitTime))
    RaiseLockError(CAIRN_TRANSLOCK, {});
  FDirectoryStates |= lsTransLocked;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates |= lsTransLocked;
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  if (!ReleaseRange(DirectoryTransLock(Layout()))) RaiseLockError(CAIRN_TRANSUNLOCK, {});
  FDirectoryStates &= ~lsTransLocked;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates &= ~lsTransLocked;
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  const TDataEngine& engine = Engine();
  if (!TakeRange(DirectoryTransWriteLock(Layout()), engine.FWriteLockRetries,
                 engine.FWriteLockWaitTime))
    RaiseLockError(CAIRN_TRANSLOCK, {});
  FDirectoryStates |= lsWriteLocked;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates |= lsWriteLocked;
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  if (!ReleaseRange(DirectoryTransWriteLock(Layout()))) RaiseLockError(CAIRN_TRANSUNLOCK, {});
  FDirectoryStates &= ~lsWriteLocked;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates &= ~lsWriteLocked;
}

}  // namespace cairn
