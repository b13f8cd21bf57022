#include "engine/table/database_backup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/core/directory.h"
#include "engine/core/engine.h"
#include "engine/core/engine_file.h"
#include "engine/foundation/byte_order.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/errors.h"
#include "engine/foundation/md5.h"
#include "engine/foundation/replacing_file.h"
#include "engine/table/table_swap.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace cairn {

namespace {

constexpr uint8_t kBackupVersion = 1;
constexpr size_t kFileKinds = 3;  // data, index, blob
constexpr uint8_t kMaxCompression = 9;
// A file's entry: the present flag, the size, the stored size, the digest.
constexpr size_t kFileEntrySize = 1 + 8 + 8 + 16;
// The signature, version, compression and date-time before the description.
constexpr size_t kFixedHeaderSize = 16 + 1 + 1 + 8;
constexpr size_t kMaxDescriptionLength = 65535;

// MD5 of the 12 characters "CAIRN_BACKUP".
const TMD5Digest& BackupSignature() {
  static const TMD5Digest digest = MD5Digest(std::string_view("CAIRN_BACKUP"));
  return digest;
}

struct TBackupFile {
  bool Present = false;
  int64_t Size = 0;
  int64_t Stored = 0;
  TMD5Digest Digest;
};

struct TBackupTable {
  std::string Name;
  std::array<TBackupFile, kFileKinds> Files;
};

struct TBackupHeader {
  TBackupInfo Info;
  std::vector<TBackupTable> Tables;
  // Where the first file's contents begin.
  int64_t Size = 0;
};

std::array<const std::string*, kFileKinds> Extensions(const TDataEngine& engine) {
  return {&engine.FDataExtension, &engine.FIndexExtension, &engine.FBlobExtension};
}

std::string TableFilePath(const TDataDirectory& directory, std::string_view tableName,
                          size_t kind) {
  const TDataEngine& engine = directory.DataEngine();
  return directory.Directory() +
         TableFileName(tableName, engine.FDataExtension, *Extensions(engine)[kind]);
}

[[noreturn]] void RaiseFileError(int error, const std::string& backupName) {
  RaiseTableError(static_cast<uint16_t>(OSError(error)), backupName);
}

[[noreturn]] void RaiseDamaged(const std::string& backupName) {
  RaiseTableError(CAIRN_BADSIGNATURE, backupName);
}

// ---- The header ----

void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + count);
}

template <class T>
void PutLE(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  StoreLE<T>(bytes, value);
  PutBytes(out, bytes, sizeof bytes);
}

void PutDigest(std::vector<uint8_t>& out, const TMD5Digest& digest) {
  uint8_t bytes[16];
  digest.ToBytes(bytes);
  PutBytes(out, bytes, sizeof bytes);
}

std::vector<uint8_t> EncodeHeader(const TBackupInfo& info,
                                  const std::vector<TBackupTable>& tables) {
  std::vector<uint8_t> out;
  PutDigest(out, BackupSignature());
  out.push_back(kBackupVersion);
  out.push_back(info.Compression);
  PutLE<double>(out, info.DateTime);
  PutLE<uint16_t>(out, static_cast<uint16_t>(info.Description.size()));
  PutBytes(out, info.Description.data(), info.Description.size());
  PutLE<uint16_t>(out, static_cast<uint16_t>(tables.size()));
  for (const TBackupTable& table : tables) {
    out.push_back(static_cast<uint8_t>(table.Name.size()));
    PutBytes(out, table.Name.data(), table.Name.size());
    for (const TBackupFile& file : table.Files) {
      out.push_back(file.Present ? 1 : 0);
      PutLE<int64_t>(out, file.Size);
      PutLE<int64_t>(out, file.Stored);
      PutDigest(out, file.Digest);
    }
  }
  PutDigest(out, MD5Digest(out.data(), out.size()));
  return out;
}

// Reads the header piece by piece from the start of the file, keeping what
// it read for the header's digest; a short read is a cut file.
class THeaderReader {
 public:
  THeaderReader(TPlatformFile& file, const std::string& backupName)
      : FFile(file), FBackupName(backupName) {}

  const uint8_t* Take(size_t count) {
    const size_t at = FBytes.size();
    FBytes.resize(at + count);
    size_t done = 0;
    if (const int error = FFile.Read(static_cast<int64_t>(at), FBytes.data() + at, count, done))
      RaiseFileError(error, FBackupName);
    if (done != count) RaiseDamaged(FBackupName);
    return FBytes.data() + at;
  }
  template <class T>
  T TakeLE() {
    return LoadLE<T>(Take(sizeof(T)));
  }
  std::string TakeText(size_t length) {
    const uint8_t* p = Take(length);
    return std::string(reinterpret_cast<const char*>(p), length);
  }
  TMD5Digest TakeDigest() { return TMD5Digest::FromBytes(Take(16)); }
  // The digest of everything read so far.
  TMD5Digest Digest() const { return MD5Digest(FBytes.data(), FBytes.size()); }
  int64_t Position() const { return static_cast<int64_t>(FBytes.size()); }

 private:
  TPlatformFile& FFile;
  const std::string& FBackupName;
  std::vector<uint8_t> FBytes;
};

// A name a table can have in the backup: a file name of the database's
// directory, never a path that would lead a restore elsewhere.
bool PlainTableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         Trim(name) == name;
}

TBackupHeader ReadHeader(TPlatformFile& file, const std::string& backupName) {
  THeaderReader reader(file, backupName);
  TBackupHeader header;
  if (!(reader.TakeDigest() == BackupSignature()) || reader.TakeLE<uint8_t>() != kBackupVersion)
    RaiseDamaged(backupName);
  header.Info.Compression = reader.TakeLE<uint8_t>();
  header.Info.DateTime = reader.TakeLE<double>();
  header.Info.Description = reader.TakeText(reader.TakeLE<uint16_t>());
  const uint16_t count = reader.TakeLE<uint16_t>();
  for (uint16_t i = 0; i < count; ++i) {
    TBackupTable& table = header.Tables.emplace_back();
    table.Name = reader.TakeText(reader.TakeLE<uint8_t>());
    if (!PlainTableName(table.Name) ||
        std::any_of(header.Tables.begin(), header.Tables.end() - 1,
                    [&](const TBackupTable& other) { return SameText(other.Name, table.Name); }))
      RaiseDamaged(backupName);
    for (TBackupFile& entry : table.Files) {
      entry.Present = reader.TakeLE<uint8_t>() != 0;
      entry.Size = reader.TakeLE<int64_t>();
      entry.Stored = reader.TakeLE<int64_t>();
      entry.Digest = reader.TakeDigest();
    }
  }
  const TMD5Digest digest = reader.Digest();
  if (!(reader.TakeDigest() == digest) || header.Info.Compression > kMaxCompression)
    RaiseDamaged(backupName);
  header.Size = reader.Position();
  // The files' contents fill the rest of the file exactly: less is a cut
  // backup.
  int64_t size = 0;
  if (const int error = file.Size(size)) RaiseFileError(error, backupName);
  int64_t end = header.Size;
  for (const TBackupTable& table : header.Tables)
    for (const TBackupFile& entry : table.Files) {
      if (entry.Size < 0 || entry.Stored < 0 || entry.Stored > size - end ||
          (!entry.Present && entry.Stored != 0))
        RaiseDamaged(backupName);
      end += entry.Stored;
    }
  if (size != end) RaiseDamaged(backupName);
  for (TBackupTable& table : header.Tables) header.Info.Tables.push_back(table.Name);
  return header;
}

std::unique_ptr<TPlatformFile> OpenBackup(const std::string& backupName) {
  std::unique_ptr<TPlatformFile> file;
  const int error = TPlatformFile::Open(backupName, true, false, file);
  if (error == ENOENT) RaiseTableError(CAIRN_OSENOENT, backupName);
  if (error != 0) RaiseFileError(error, backupName);
  return file;
}

// ---- Progress ----

// One table's step: a percentage of its bytes once it is at least the last
// one reported plus the session's step, and 100 at the end.
class TTableProgress {
 public:
  TTableProgress(const TDataDirectory& directory, std::string step, int64_t total)
      : FDirectory(directory),
        FStep(std::move(step)),
        FTotal(total),
        FPercentStep(directory.ProgressPercent()) {}

  void Advance(size_t bytes) {
    FDone += static_cast<int64_t>(bytes);
    if (FTotal <= 0) return;
    const auto percent = static_cast<uint16_t>(FDone >= FTotal ? 100 : FDone * 100 / FTotal);
    if (percent < FLast + FPercentStep) return;
    Report(percent);
  }
  void Finish() {
    if (FLast != 100) Report(100);
  }

 private:
  void Report(uint16_t percent) {
    FLast = percent;
    FDirectory.DoSteppedProgress(FStep, percent);
  }

  const TDataDirectory& FDirectory;
  std::string FStep;
  int64_t FTotal;
  uint16_t FPercentStep;
  int64_t FDone = 0;
  uint16_t FLast = 0;
};

// ---- Copying ----

// Reads a table file through its own position, digesting what the copy
// keeps of it: the bytes of the last read count only once the next read
// shows that they were not stepped back over.
class TTableFileSource final : public TCopySource {
 public:
  TTableFileSource(TEngineFile& file, TTableProgress& progress)
      : FFile(file), FProgress(progress) {}

  size_t Read(void* buffer, size_t count) override {
    Settle();
    const int32_t done = FFile.ReadAt(FPosition, buffer, static_cast<int32_t>(count), true);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    FLast.assign(bytes, bytes + done);
    FPosition += done;
    FProgress.Advance(static_cast<size_t>(done));
    return static_cast<size_t>(done);
  }
  void Unread(size_t count) override {
    FPosition -= static_cast<int64_t>(count);
    FLast.resize(FLast.size() - count);
  }
  TMD5Digest Digest() {
    Settle();
    return FDigest.Digest();
  }

 private:
  void Settle() {
    FDigest.Update(FLast.data(), FLast.size());
    FLast.clear();
  }

  TEngineFile& FFile;
  TTableProgress& FProgress;
  int64_t FPosition = 0;
  std::vector<uint8_t> FLast;
  TMD5Context FDigest;
};

// Appends to the backup file at its end, counting the bytes written.
class TBackupSink final : public TCopySink {
 public:
  TBackupSink(TPlatformFile& file, int64_t position, const std::string& backupName)
      : FFile(file), FPosition(position), FBackupName(backupName) {}

  void Write(const void* buffer, size_t count) override {
    size_t done = 0;
    if (const int error = FFile.Write(FPosition, buffer, count, done))
      RaiseFileError(error, FBackupName);
    FPosition += static_cast<int64_t>(done);
    FWritten += static_cast<int64_t>(done);
  }
  int64_t Position() const { return FPosition; }
  int64_t Written() const { return FWritten; }

 private:
  TPlatformFile& FFile;
  int64_t FPosition;
  const std::string& FBackupName;
  int64_t FWritten = 0;
};

// Reads one file's stored bytes from the backup, never past them.
class TBackupSource final : public TCopySource {
 public:
  TBackupSource(TPlatformFile& file, int64_t start, int64_t stored, const std::string& backupName)
      : FFile(file), FPosition(start), FEnd(start + stored), FBackupName(backupName) {}

  size_t Read(void* buffer, size_t count) override {
    const auto wanted = static_cast<size_t>(std::min<int64_t>(FEnd - FPosition, count));
    size_t done = 0;
    if (const int error = FFile.Read(FPosition, buffer, wanted, done))
      RaiseFileError(error, FBackupName);
    FPosition += static_cast<int64_t>(done);
    return done;
  }
  void Unread(size_t count) override { FPosition -= static_cast<int64_t>(count); }

 private:
  TPlatformFile& FFile;
  int64_t FPosition;
  int64_t FEnd;
  const std::string& FBackupName;
};

// Writes a restored table file, digesting what it writes.
class TTableFileSink final : public TCopySink {
 public:
  TTableFileSink(TEngineFile& file, TTableProgress& progress) : FFile(file), FProgress(progress) {}

  void Write(const void* buffer, size_t count) override {
    FFile.WriteAt(FPosition, buffer, static_cast<int32_t>(count));
    FDigest.Update(buffer, count);
    FPosition += static_cast<int64_t>(count);
    FProgress.Advance(count);
  }
  TMD5Digest Digest() { return FDigest.Digest(); }

 private:
  TEngineFile& FFile;
  TTableProgress& FProgress;
  int64_t FPosition = 0;
  TMD5Context FDigest;
};

// A table file through the engine's registry, so that it shares the share
// modes of the table's own files.
std::unique_ptr<TEngineFile> TableFile(TDataDirectory& directory, std::string path) {
  auto file = std::make_unique<TEngineFile>(directory.DataEngine());
  file->FInMemory = directory.InMemory();
  file->FFileName = std::move(path);
  return file;
}

// The tables asked for (none: every table of the database), each once,
// under the names their files have.
std::vector<std::string> TablesToBackUp(const TDataDirectory& directory,
                                        const std::vector<std::string>& tables) {
  const std::vector<std::string> present = directory.ListTableNames();
  std::vector<std::string> names;
  for (const std::string& asked : tables.empty() ? present : tables) {
    const std::string_view name = Trim(asked);
    const auto found = std::find_if(present.begin(), present.end(),
                                    [&](const std::string& p) { return SameText(p, name); });
    if (found == present.end()) RaiseTableError(CAIRN_OSENOENT, name);
    if (std::find(names.begin(), names.end(), *found) == names.end()) names.push_back(*found);
  }
  return names;
}

int64_t PresentFileBytes(TDataDirectory& directory, const std::string& name) {
  int64_t total = 0;
  for (size_t kind = 0; kind < kFileKinds; ++kind) {
    auto file = TableFile(directory, TableFilePath(directory, name, kind));
    if (!file->Exists()) continue;
    file->FReadOnly = true;
    file->OpenFile();
    total += file->GetSize();
  }
  return total;
}

// Copies one table's files into the backup under its read lock.
void BackupTable(TDataDirectory& directory, TBackupTable& table, TBackupSink& sink,
                 uint8_t compression) {
  RecoverTableSwap(directory, table.Name, table.Name);
  TDataTableLocks& locks = directory.Locks().AddDataTable(table.Name);
  const bool locked = locks.ReadLock();
  try {
    TTableProgress progress(directory, "Backing up table '" + table.Name + "'",
                            PresentFileBytes(directory, table.Name));
    for (size_t kind = 0; kind < kFileKinds; ++kind) {
      auto file = TableFile(directory, TableFilePath(directory, table.Name, kind));
      // Without a data file there is no table; the others may be missing.
      if (kind != 0 && !file->Exists()) continue;
      file->FReadOnly = true;
      file->OpenFile();
      TTableFileSource source(*file, progress);
      const int64_t before = sink.Written();
      TBackupFile& entry = table.Files[kind];
      entry.Present = true;
      entry.Size = static_cast<int64_t>(WriteFileCopy(source, sink, compression));
      entry.Stored = sink.Written() - before;
      entry.Digest = source.Digest();
    }
    progress.Finish();
  } catch (...) {
    if (locked) locks.ReadUnlock();
    throw;
  }
  if (locked) locks.ReadUnlock();
}

// ---- Restoring ----

// A table being restored: its swap, begun while the table was held
// exclusively, and the temporary table its files were written into.
struct TPendingRestore {
  const TBackupTable* Table = nullptr;
  std::unique_ptr<TTableSwap> Swap;
};

// Writes one table from the backup into a temporary table and checks it.
TPendingRestore PrepareRestore(TDataDirectory& directory, const TBackupTable& table,
                               TPlatformFile& backup, int64_t start,
                               const std::string& backupName) {
  RecoverTableSwap(directory, table.Name, table.Name);
  TPendingRestore pending{&table, nullptr};
  {
    // Nobody may have the table open while its swap begins; afterwards
    // its marker refuses every open.
    auto hold = TableFile(directory, TableFilePath(directory, table.Name, 0));
    hold->FExclusive = true;
    if (hold->Exists()) hold->OpenFile();
    pending.Swap = std::make_unique<TTableSwap>(directory, table.Name);
  }
  const std::string temporary = pending.Swap->ReserveTemporaryTable(directory);
  int64_t total = 0;
  for (const TBackupFile& entry : table.Files) total += entry.Size;
  TTableProgress progress(directory, "Restoring table '" + table.Name + "'", total);
  int64_t at = start;
  for (size_t kind = 0; kind < kFileKinds; ++kind) {
    const TBackupFile& entry = table.Files[kind];
    if (!entry.Present) continue;
    auto file = TableFile(directory, TableFilePath(directory, temporary, kind));
    file->CreateFile();
    TBackupSource source(backup, at, entry.Stored, backupName);
    TTableFileSink sink(*file, progress);
    uint64_t written = 0;
    try {
      written = ReadFileCopy(source, sink, static_cast<uint64_t>(entry.Size));
    } catch (const ECairnEngineError& e) {
      // A compressed piece that does not inflate.
      if (e.ErrorCode() != CAIRN_UNCOMPRESS) throw;
      RaiseDamaged(backupName);
    }
    if (written != static_cast<uint64_t>(entry.Size) || !(sink.Digest() == entry.Digest))
      RaiseDamaged(backupName);
    file->Flush();
    file->CloseFile();
    at += entry.Stored;
  }
  progress.Finish();
  return pending;
}

}  // namespace

bool BackupDatabase(TDataDirectory& directory, const std::string& backupName,
                    std::string_view description, uint8_t compression,
                    const std::vector<std::string>& tables) {
  // The backup replaces the file of its name: never a table's file.
  const TDataEngine& engine = directory.DataEngine();
  const std::string_view extension = FileExtension(backupName);
  for (const std::string* own :
       {&engine.FDataExtension, &engine.FIndexExtension, &engine.FBlobExtension,
        &engine.FDataBackupExtension, &engine.FIndexBackupExtension, &engine.FBlobBackupExtension})
    if (SameText(extension, *own)) RaiseTableError(CAIRN_OSEACCES, backupName);
  const std::vector<std::string> names = TablesToBackUp(directory, tables);
  if (names.empty()) return false;
  TBackupInfo info;
  info.Description = std::string(description);
  TruncateUtf8(info.Description, kMaxDescriptionLength);
  const TLocalDateTime now = LocalDateTime();
  info.DateTime = EncodeTimestamp(EncodeDate(now.Year, now.Month, now.Day),
                                  EncodeTime(now.Hour, now.Minute, now.Second, now.Millisecond));
  info.Compression = std::min(compression, kMaxCompression);
  std::vector<TBackupTable> entries;
  for (const std::string& name : names) entries.push_back({name, {}});
  TReplacingFile writer(backupName);
  // The header's size does not depend on the figures it is written with
  // again at the end.
  const std::vector<uint8_t> placeholder = EncodeHeader(info, entries);
  writer.WriteAt(0, placeholder.data(), placeholder.size());
  TBackupSink sink(writer.File(), static_cast<int64_t>(placeholder.size()), backupName);
  for (TBackupTable& entry : entries) {
    BackupTable(directory, entry, sink, info.Compression);
    directory.DoLog("Backed up table '" + entry.Name + "'");
  }
  const std::vector<uint8_t> header = EncodeHeader(info, entries);
  writer.WriteAt(0, header.data(), header.size());
  writer.Commit();
  return true;
}

TBackupInfo ReadBackupInfo(const std::string& backupName) {
  return ReadHeader(*OpenBackup(backupName), backupName).Info;
}

bool RestoreDatabase(TDataDirectory& directory, const std::string& backupName,
                     const std::vector<std::string>& tables) {
  const std::unique_ptr<TPlatformFile> backup = OpenBackup(backupName);
  const TBackupHeader header = ReadHeader(*backup, backupName);
  directory.CheckTransaction();
  std::vector<TPendingRestore> pending;
  int64_t start = header.Size;
  for (const TBackupTable& table : header.Tables) {
    const bool wanted =
        tables.empty() || std::any_of(tables.begin(), tables.end(), [&](const std::string& name) {
          return SameText(Trim(name), table.Name);
        });
    if (wanted) {
      directory.CheckNotReadOnly(table.Name);
      pending.push_back(PrepareRestore(directory, table, *backup, start, backupName));
    }
    for (const TBackupFile& entry : table.Files) start += entry.Stored;
  }
  if (pending.empty()) return false;
  const bool keepBackups = !directory.InMemory();
  for (TPendingRestore& restore : pending) {
    restore.Swap->Commit(keepBackups);
    directory.DoLog("Restored table '" + restore.Table->Name + "'");
  }
  return true;
}

}  // namespace cairn
