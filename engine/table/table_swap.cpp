#include "engine/table/table_swap.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/directory.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/errors.h"
#include "engine/foundation/md5.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/os_calls.h"
#include "platform/path.h"
#include "platform/sync.h"

namespace cairn {

namespace {

using TSwapFiles = TTableSwap::TSwapFiles;

// The markers whose own directory object passes them (AdmitOwnDirectory),
// by directory object and marker path.
std::mutex gAdmittedMutex;
std::set<std::pair<const TDataDirectory*, std::string>> gAdmitted;

bool Admitted(const TDataDirectory& directory, const std::string& markerName) {
  const std::lock_guard<std::mutex> lock(gAdmittedMutex);
  return gAdmitted.count({&directory, markerName}) > 0;
}

constexpr uint8_t kCopying = 1;
constexpr uint8_t kSwapping = 2;

// The marker's two record slots.
constexpr size_t kSlotSize = 8192;
constexpr uint32_t kMarkerMagic = 0x50575343;  // "CSWP"
// A slot: magic, sequence, content length, content, MD5 of all before it.
constexpr size_t kSlotHeader = 12;

std::string MarkerFileName(const TDataDirectory& directory, std::string_view tableName) {
  return directory.Directory() +
         TableFileName(tableName, directory.DataEngine().FDataExtension, kSwapMarkerExtension);
}

[[noreturn]] void RaiseFileError(int error, std::string_view name) {
  RaiseTableError(static_cast<uint16_t>(OSError(error)), FileNamePart(name));
}

void Check(int error, std::string_view name) {
  if (error != 0) RaiseFileError(error, name);
}

// Whether a regular file of that name is there. A look that fails for
// another reason than the name's absence raises: a file taken for absent
// would be left out of the swap, or moved where it does not belong.
bool Exists(const std::string& path) {
  if (path.empty()) return false;
  TFileStatus status;
  const int error = GetFileStatus(path, status);
  if (error == ENOENT || error == ENOTDIR) return false;
  Check(error, path);
  return status.Regular;
}

// Deletes a file that may be gone already.
void DeleteIfThere(const std::string& path) {
  if (!Exists(path)) return;
  const int error = DeleteDiskFile(path);
  if (error != ENOENT) Check(error, path);
}

// A rename that somebody holding the file refuses is asked again for a
// while: an open that found the marker held lets go of the file at once.
int RenameRetried(const std::string& from, const std::string& to) {
  int error = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    error = RenameDiskFile(from, to);
    if (error != kShareModeRefused) return error;
    SleepMilliseconds(10);
  }
  return error;
}

// ---- The record ----

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  uint8_t length[2];
  StoreLE<uint16_t>(length, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), length, length + 2);
  out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> EncodeFiles(const TSwapFiles& f) {
  std::vector<uint8_t> out{f.Phase, static_cast<uint8_t>(f.KeepAside ? 1 : 0)};
  for (const auto* list : {&f.Temporary, &f.Live, &f.Brought, &f.Aside})
    for (const std::string& name : *list) PutText(out, name);
  return out;
}

bool TakeText(const uint8_t*& p, const uint8_t* end, std::string& text) {
  if (end - p < 2) return false;
  const uint16_t length = LoadLE<uint16_t>(p);
  p += 2;
  if (end - p < length) return false;
  text.assign(reinterpret_cast<const char*>(p), length);
  p += length;
  return true;
}

// The record of one slot, when it is whole.
bool DecodeSlot(const uint8_t* slot, uint32_t& sequence, TSwapFiles& f) {
  if (LoadLE<uint32_t>(slot) != kMarkerMagic) return false;
  const uint32_t length = LoadLE<uint32_t>(slot + 8);
  if (length < 2 || length > kSlotSize - kSlotHeader - 16) return false;
  if (!(MD5Digest(slot, kSlotHeader + length) ==
        TMD5Digest::FromBytes(slot + kSlotHeader + length)))
    return false;
  sequence = LoadLE<uint32_t>(slot + 4);
  const uint8_t* p = slot + kSlotHeader;
  const uint8_t* end = p + length;
  f.Phase = *p++;
  f.KeepAside = *p++ != 0;
  for (auto* list : {&f.Temporary, &f.Live, &f.Brought, &f.Aside})
    for (std::string& name : *list)
      if (!TakeText(p, end, name)) return false;
  return f.Phase == kCopying || f.Phase == kSwapping;
}

// The newer whole record of the two slots; false when neither is whole
// (the marker was only just created). A marker that cannot be read raises:
// it stays for another try.
bool ReadFiles(TPlatformFile& marker, const std::string& markerName, TSwapFiles& files) {
  std::vector<uint8_t> slots(2 * kSlotSize, 0);
  size_t done = 0;
  Check(marker.Read(0, slots.data(), slots.size(), done), markerName);
  bool found = false;
  uint32_t newest = 0;
  for (size_t i = 0; i < 2; ++i) {
    uint32_t sequence = 0;
    TSwapFiles f;
    if (!DecodeSlot(slots.data() + i * kSlotSize, sequence, f)) continue;
    if (found && sequence < newest) continue;
    found = true;
    newest = sequence;
    files = std::move(f);
  }
  return found;
}

// ---- Moving the files (names in the table's directory) ----

bool AllNewInPlace(const std::string& dir, const TSwapFiles& f) {
  for (size_t k = 0; k < 3; ++k)
    if (!f.Brought[k].empty() && Exists(dir + f.Brought[k])) return false;
  return true;
}

// Undoes the renames of a swap in the reverse order: every new file in
// place goes back to its brought-in name, then every old file set aside
// back to its own.
void MoveBack(const std::string& dir, const TSwapFiles& f) {
  for (size_t k = 0; k < 3; ++k) {
    if (f.Brought[k].empty() || Exists(dir + f.Brought[k]) || !Exists(dir + f.Live[k])) continue;
    Check(RenameRetried(dir + f.Live[k], dir + f.Brought[k]), f.Live[k]);
  }
  for (size_t k = 0; k < 3; ++k) {
    if (f.Aside[k].empty() || !Exists(dir + f.Aside[k]) || Exists(dir + f.Live[k])) continue;
    Check(RenameRetried(dir + f.Aside[k], dir + f.Live[k]), f.Aside[k]);
  }
}

void DeleteAside(const std::string& dir, const TSwapFiles& f) {
  if (f.KeepAside) return;
  for (const std::string& name : f.Aside)
    if (!name.empty()) DeleteIfThere(dir + name);
}

void DeleteBrought(const std::string& dir, const TSwapFiles& f) {
  for (const std::string& name : f.Brought)
    if (!name.empty()) DeleteIfThere(dir + name);
}

// The temporary table lives in a directory other sessions may use too: a
// file that cannot be deleted (somebody holds a file of that name) is left.
void DeleteTemporary(const TSwapFiles& f) {
  for (const std::string& path : f.Temporary)
    if (Exists(path)) DeleteDiskFile(path);
}

// Puts everything back as it was before the swap: the old files in place,
// nothing of the new table left.
void Undo(const std::string& dir, const TSwapFiles& f) {
  if (f.Phase == kSwapping) MoveBack(dir, f);
  DeleteBrought(dir, f);
  DeleteTemporary(f);
}

// Brings the state a crash left to a whole table: the swap finished when
// every new file is in place, undone otherwise; then nothing of it is left
// but the marker.
void Resolve(const std::string& dir, const TSwapFiles& f) {
  if (f.Phase == kSwapping && AllNewInPlace(dir, f)) {
    DeleteAside(dir, f);
    DeleteTemporary(f);
  } else {
    Undo(dir, f);
  }
}

}  // namespace

// ---- The swap ----

TTableSwap::TTableSwap(TDataDirectory& dataDirectory, std::string_view tableName)
    : FDirectory(dataDirectory), FTableName(tableName), FInMemory(dataDirectory.InMemory()) {
  if (FInMemory) return;
  FMarkerName = MarkerFileName(FDirectory, FTableName);
  const int error = TPlatformFile::Create(FMarkerName, TPlatformFile::TCreateMode::New, FMarker);
  if (error == EEXIST) RaiseTableError(CAIRN_OSEACCES, FTableName);
  Check(error, FMarkerName);
  FFiles.Phase = kCopying;
  try {
    WriteRecord();
    Check(SyncDirectory(FDirectory.Directory()), FMarkerName);
  } catch (...) {
    // A marker left here names nothing, and the next open removes it.
    try {
      RemoveMarker();
    } catch (...) {
      // The first error is the one to know.
    }
    throw;
  }
}

TTableSwap::~TTableSwap() {
  Abandon();
}

void TTableSwap::WriteRecord() {
  const std::vector<uint8_t> content = EncodeFiles(FFiles);
  if (kSlotHeader + content.size() + 16 > kSlotSize)
    RaiseTableError(CAIRN_INTERNALLIMIT, FTableName);
  ++FSequence;
  std::vector<uint8_t> slot(kSlotSize, 0);
  StoreLE<uint32_t>(slot.data(), kMarkerMagic);
  StoreLE<uint32_t>(slot.data() + 4, FSequence);
  StoreLE<uint32_t>(slot.data() + 8, static_cast<uint32_t>(content.size()));
  std::memcpy(slot.data() + kSlotHeader, content.data(), content.size());
  MD5Digest(slot.data(), kSlotHeader + content.size())
      .ToBytes(slot.data() + kSlotHeader + content.size());
  size_t done = 0;
  Check(FMarker->Write((FSequence % 2) * kSlotSize, slot.data(), slot.size(), done), FMarkerName);
  Check(FMarker->Flush(), FMarkerName);
}

void TTableSwap::AdmitOwnDirectory() {
  if (FInMemory || FAdmitted) return;
  const std::lock_guard<std::mutex> lock(gAdmittedMutex);
  gAdmitted.insert({&FDirectory, FMarkerName});
  FAdmitted = true;
}

void TTableSwap::Unadmit() noexcept {
  if (!FAdmitted) return;
  const std::lock_guard<std::mutex> lock(gAdmittedMutex);
  gAdmitted.erase({&FDirectory, FMarkerName});
  FAdmitted = false;
}

void TTableSwap::RemoveMarker() {
  Unadmit();
  // The marker is unlinked while still held: whoever opens it meanwhile is
  // refused, and after the unlink nobody finds it.
  if (OSCalls().Unlink(FMarkerName.c_str()) != 0 && errno != ENOENT)
    RaiseFileError(errno, FMarkerName);
  FMarker.reset();
  Check(SyncDirectory(FDirectory.Directory()), FMarkerName);
}

std::string TTableSwap::ReserveTemporaryTable(TDataDirectory& tempDirectory) {
  const TDataEngine& engine = FDirectory.DataEngine();
  const std::string* extensions[3] = {&engine.FDataExtension, &engine.FIndexExtension,
                                      &engine.FBlobExtension};
  for (int attempt = 0;; ++attempt) {
    std::string name = tempDirectory.GetTempDataTableName();
    for (size_t k = 0; k < 3; ++k)
      FFiles.Temporary[k] =
          tempDirectory.Directory() + TableFileName(name, engine.FDataExtension, *extensions[k]);
    if (FInMemory) return name;
    WriteRecord();
    const int error = CreateNewFile(FFiles.Temporary[0]);
    if (error == 0) return name;
    // Another user took the name between the look and the creation.
    if (error != EEXIST || attempt == 100) RaiseFileError(error, FFiles.Temporary[0]);
  }
}

void TTableSwap::Commit(bool keepBackups) {
  TDataEngine& engine = FDirectory.DataEngine();
  const std::string& dir = FDirectory.Directory();
  const std::string* extensions[3] = {&engine.FDataExtension, &engine.FIndexExtension,
                                      &engine.FBlobExtension};
  const std::string* backups[3] = {&engine.FDataBackupExtension, &engine.FIndexBackupExtension,
                                   &engine.FBlobBackupExtension};
  for (size_t k = 0; k < 3; ++k)
    FFiles.Live[k] = TableFileName(FTableName, engine.FDataExtension, *extensions[k]);

  if (FInMemory) {
    // In memory nothing survives the process: the old table goes, the new
    // one takes its names.
    const auto check = [](int32_t result, std::string_view name) {
      if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), FileNamePart(name));
    };
    for (size_t k = 0; k < 3; ++k)
      if (engine.FileExists(dir + FFiles.Live[k], true, false))
        check(engine.DeleteFile(dir + FFiles.Live[k], true), FFiles.Live[k]);
    for (size_t k = 0; k < 3; ++k)
      if (engine.FileExists(FFiles.Temporary[k], true, false))
        check(engine.RenameFile(FFiles.Temporary[k], true, dir + FFiles.Live[k]), FFiles.Live[k]);
    FDone = true;
    return;
  }

  // The names the new files come under, and where the old ones go: free
  // names, taken exclusively (a move never replaces a file).
  std::array<bool, 3> old{};
  for (size_t k = 0; k < 3; ++k) old[k] = Exists(dir + FFiles.Live[k]);
  for (int n = 0;; ++n) {
    bool free = true;
    for (size_t k = 0; k < 3; ++k) {
      const std::string suffix = std::to_string(n);
      FFiles.Brought[k] = Exists(FFiles.Temporary[k]) ? FFiles.Live[k] + ".new" + suffix : "";
      FFiles.Aside[k] = !old[k] ? ""
                        : keepBackups
                            ? TableFileName(FTableName, engine.FDataExtension, *backups[k])
                            : FFiles.Live[k] + ".old" + suffix;
      free = free && !Exists(dir + FFiles.Brought[k]) &&
             (keepBackups || !Exists(dir + FFiles.Aside[k]));
    }
    if (free) break;
  }
  WriteRecord();
  for (size_t k = 0; k < 3; ++k)
    if (!FFiles.Brought[k].empty())
      Check(MoveDiskFile(FFiles.Temporary[k], dir + FFiles.Brought[k]), FFiles.Brought[k]);
  // Older backups make room; the table itself is still untouched.
  if (keepBackups)
    for (const std::string* backup : backups)
      DeleteIfThere(dir + TableFileName(FTableName, engine.FDataExtension, *backup));
  FFiles.Phase = kSwapping;
  FFiles.KeepAside = keepBackups;
  WriteRecord();
  Check(SyncDirectory(dir), FMarkerName);

  try {
    for (size_t k = 0; k < 3; ++k)
      if (old[k]) Check(RenameRetried(dir + FFiles.Live[k], dir + FFiles.Aside[k]), FFiles.Live[k]);
    for (size_t k = 0; k < 3; ++k)
      if (!FFiles.Brought[k].empty())
        Check(RenameRetried(dir + FFiles.Brought[k], dir + FFiles.Live[k]), FFiles.Brought[k]);
    Check(SyncDirectory(dir), FMarkerName);
  } catch (...) {
    try {
      Undo(dir, FFiles);
      RemoveMarker();
    } catch (...) {
      // The marker stays: the next open puts the files back.
    }
    FMarker.reset();
    FDone = true;
    throw;
  }
  // Every new file is in place: from here on recovery would finish the
  // swap too, so what was set aside only for it may go before the marker.
  DeleteAside(dir, FFiles);
  RemoveMarker();
  FDone = true;
}

void TTableSwap::Abandon() noexcept {
  if (FDone) return;
  FDone = true;
  try {
    if (FInMemory) {
      TDataEngine& engine = FDirectory.DataEngine();
      for (const std::string& path : FFiles.Temporary)
        if (!path.empty() && engine.FileExists(path, true, false)) engine.DeleteFile(path, true);
      return;
    }
    Undo(FDirectory.Directory(), FFiles);
    RemoveMarker();
  } catch (...) {
    // Left to the next open's recovery.
  }
  Unadmit();
  FMarker.reset();
}

// ---- Recovery ----

bool TableSwapPending(const TDataDirectory& directory, std::string_view tableName) {
  return !directory.InMemory() && Exists(MarkerFileName(directory, tableName));
}

void RecoverTableSwap(TDataDirectory& directory, std::string_view tableName,
                      std::string_view errorTableName) {
  if (!TableSwapPending(directory, tableName)) return;
  const std::string markerName = MarkerFileName(directory, tableName);
  if (Admitted(directory, markerName)) return;
  std::unique_ptr<TPlatformFile> marker;
  const int error = TPlatformFile::Open(markerName, false, true, marker);
  if (error == ENOENT) return;  // the swap ended meanwhile
  if (error == kShareModeRefused) RaiseTableError(CAIRN_OSEACCES, errorTableName);
  Check(error, markerName);
  TSwapFiles files;
  if (ReadFiles(*marker, markerName, files)) Resolve(directory.Directory(), files);
  if (OSCalls().Unlink(markerName.c_str()) != 0 && errno != ENOENT)
    RaiseFileError(errno, markerName);
  marker.reset();
  Check(SyncDirectory(directory.Directory()), markerName);
}

}  // namespace cairn
