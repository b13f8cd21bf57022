// Putting a rebuilt table in the place of the table it replaces, so that
// the table is never lost, and finishing or undoing that after a crash.
//
// A full rebuild copies a table into a new one in a temporary directory,
// often on another file system, and then moves the new files in. Three
// renames have no single atomic point, and a kill between them would leave
// a data file under one password beside an index or blob file under the
// other. The swap marker, "<table>.swp" beside the table, makes the whole
// step recoverable. It holds a record of the files involved and is held
// open (its share lock) by the process doing the swap from before the old
// table is let go until the swap is over:
//
// 1. While the old table is still held exclusively, the marker is created.
//    It names the temporary table before that is reserved (created
//    exclusively, the next name taken when one is in use).
// 2. When the copy is whole and closed, the marker names the temporary
//    names in the data directory that the new files come under, and they
//    are brought there durably (synced; copied when the move crosses file
//    systems).
// 3. The marker then names, for the data, index and blob file, the live
//    name, the new file and where the old file goes (its backup name, or a
//    temporary name when backups are suppressed; older backups are deleted
//    first), and is synced together with the directory.
// 4. The old files are renamed aside, then the new ones into place, and the
//    directory is synced. From here on recovery finishes the swap, so the
//    files set aside only for the swap may go; then the marker goes.
// 5. Any failure in between puts the old files back.
//
// Every open of a table looks for its marker first (RecoverTableSwap),
// before it touches any table file: a marker somebody holds refuses the
// open (11013), so no other user comes between; a marker nobody holds is
// left by a crash. Recovery then finishes the swap when every new file is
// in place and undoes it otherwise, deletes the temporary table and the
// files brought in, and only then removes the marker, so a crash during
// recovery leaves it to the next open. So at every moment, and after a kill
// at any point, the table opens whole with its old files or its new ones.
//
// The marker keeps two copies of its record, written in turn with a
// sequence number and a digest, so that a torn write leaves the older copy.
//
// Tables of the in-memory database die with the process: their swap
// deletes the old table and renames the new one in, without a marker.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cairn {

class TDataDirectory;
class TPlatformFile;

// The extension of a table's swap marker.
constexpr std::string_view kSwapMarkerExtension = ".swp";

class TTableSwap {
 public:
  // Creates and holds the marker of the table; the table must be held
  // exclusively by the caller. 11013 when the table has a marker already.
  TTableSwap(TDataDirectory& dataDirectory, std::string_view tableName);
  // A swap that was neither committed nor abandoned is abandoned.
  ~TTableSwap();
  TTableSwap(const TTableSwap&) = delete;
  TTableSwap& operator=(const TTableSwap&) = delete;

  // A name for the new table in tempDirectory, recorded in the marker and
  // then reserved by creating its data file exclusively (the next name is
  // taken when a file of that name appears meanwhile).
  std::string ReserveTemporaryTable(TDataDirectory& tempDirectory);
  // Puts the temporary table in place of the table; both must be closed.
  // The old files become the table's backup files when keepBackups, and
  // are deleted otherwise. On failure the old files are back in place (or,
  // when even that failed, the marker stays for the next open to recover)
  // and the error passes on.
  void Commit(bool keepBackups);
  // Deletes the temporary table and whatever was brought in, and removes
  // the marker. Never raises: what cannot be deleted is left to the next
  // open's recovery (the marker then stays).
  void Abandon() noexcept;
  // While the marker is held, the renames and deletions of this directory
  // object pass it (every other open, also of this process, is still
  // refused): a deletion or rename that creates the marker as its guard
  // keeps everybody out from its check to its change, and abandons the
  // swap at the end.
  void AdmitOwnDirectory();

  // The files of a swap, by kind (data, index, blob); empty where none.
  struct TSwapFiles {
    uint8_t Phase = 0;  // 1: copying, 2: swapping
    bool KeepAside = false;
    // The temporary table's files, with their paths.
    std::array<std::string, 3> Temporary;
    // File names in the table's directory: the table's own, the new files
    // brought in, the old files set aside.
    std::array<std::string, 3> Live;
    std::array<std::string, 3> Brought;
    std::array<std::string, 3> Aside;
  };

 private:
  void WriteRecord();
  void RemoveMarker();
  void Unadmit() noexcept;

  TDataDirectory& FDirectory;
  std::string FTableName;
  bool FInMemory;
  std::string FMarkerName;
  std::unique_ptr<TPlatformFile> FMarker;
  uint32_t FSequence = 0;
  TSwapFiles FFiles;
  bool FDone = false;
  bool FAdmitted = false;
};

// Finishes or undoes the swap a crash left behind for the table (nothing
// when it has no marker); 11013 while somebody else holds the marker. Run
// before a table's files are touched.
void RecoverTableSwap(TDataDirectory& directory, std::string_view tableName,
                      std::string_view errorTableName);

// The table has a marker (a swap is going on, or was left by a crash).
bool TableSwapPending(const TDataDirectory& directory, std::string_view tableName);

}  // namespace cairn
