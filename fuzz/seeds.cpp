// Writes the seeds of the fuzz targets whose inputs are binary into the
// corpus directory given: the sample table, plain and encrypted, whole for
// the table target and file by file for the targets of one file; lock files
// with a table list; a compressed buffer and compressed copies; backups of
// the sample tables, stored and compressed. Seeds that
// exist are kept, so that the committed corpus does not change with the
// time of writing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/lock_file_list.h"
#include "engine/foundation/compression.h"
#include "engine/table/data_table.h"
#include "engine/table/database_backup.h"
#include "fuzz/memory_files.h"
#include "fuzz/table_image.h"
#include "platform/system.h"

namespace {

using cairn::fuzz::TBytes;

void WriteSeed(const std::filesystem::path& path, const TBytes& bytes) {
  if (std::filesystem::exists(path)) return;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

TBytes BytesOf(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

class TBytesSource : public cairn::TCopySource {
 public:
  explicit TBytesSource(const TBytes& bytes) : FBytes(bytes) {}
  size_t Read(void* buffer, size_t count) override {
    const size_t n = std::min(count, FBytes.size() - FPos);
    std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos), n,
                static_cast<uint8_t*>(buffer));
    FPos += n;
    return n;
  }
  void Unread(size_t count) override { FPos -= count; }

 private:
  const TBytes& FBytes;
  size_t FPos = 0;
};

class TBytesSink : public cairn::TCopySink {
 public:
  void Write(const void* buffer, size_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    FBytes.insert(FBytes.end(), bytes, bytes + count);
  }
  TBytes FBytes;
};

TBytes CompressedCopy(const TBytes& source, uint8_t level) {
  TBytesSource in(source);
  TBytesSink out;
  cairn::WriteFileCopy(in, out, level);
  return out.FBytes;
}

void WriteTableSeeds(const std::filesystem::path& corpus) {
  using namespace cairn::fuzz;
  for (const bool encrypted : {false, true}) {
    const TTableImage image = MakeSampleTable(FuzzEngine(), encrypted);
    const std::string name = encrypted ? "sample-encrypted" : "sample-plain";
    WriteSeed(corpus / "table" / name, JoinTableInput(image));
    WriteSeed(corpus / "table_data" / name, image.Data);
    // The targets of one file read it beside the plain table's other files.
    if (encrypted) continue;
    WriteSeed(corpus / "table_index" / name, image.Index);
    WriteSeed(corpus / "table_blob" / name, image.Blob);
  }
}

void WriteLockFileSeeds(const std::filesystem::path& corpus) {
  WriteSeed(corpus / "lock_file" / "empty-list", BytesOf(cairn::EncodeLockFileList(1, {})));
  WriteSeed(corpus / "lock_file" / "three-tables",
            BytesOf(cairn::EncodeLockFileList(7, {"itzarn", "sample", "fuzzed"})));
}

void WriteCompressionSeeds(const std::filesystem::path& corpus) {
  const cairn::fuzz::TTableImage& table = cairn::fuzz::PlainSampleTable();
  TBytes buffer;
  cairn::Compress(table.Index.data(), table.Index.size(), 6, buffer);
  WriteSeed(corpus / "compression" / "buffer", buffer);
  // Two pieces, the second a short one.
  TBytes source = table.Index;
  source.insert(source.end(), table.Index.begin(), table.Index.end());
  source.insert(source.end(), table.Data.begin(), table.Data.end());
  WriteSeed(corpus / "compression" / "copy-two-pieces", CompressedCopy(source, 9));
  WriteSeed(corpus / "compression" / "copy-empty", CompressedCopy({}, 1));
  WriteSeed(corpus / "compression" / "plain-copy", table.Blob);
}

// Backups of the plain and the encrypted sample table together, as they
// stand and compressed.
void WriteBackupSeeds(const std::filesystem::path& corpus) {
  using namespace cairn;
  TDataEngine& engine = fuzz::FuzzEngine();
  InstallDataTables();
  const fuzz::TTableImage plain = fuzz::MakeSampleTable(engine, false);
  const fuzz::TTableImage encrypted = fuzz::MakeSampleTable(engine, true);
  const std::string path = GetTempDirectory() + "/backup.seed";
  for (const uint8_t level : {0, 6}) {
    {
      const fuzz::TMemoryFiles removal(engine, {"plain.dat", "plain.idx", "plain.blb", "secret.dat",
                                                "secret.idx", "secret.blb", engine.FLockFileName});
      for (const auto& [name, image] :
           {std::pair{"plain", &plain}, std::pair{"secret", &encrypted}}) {
        fuzz::WriteMemoryFile(engine, std::string(name) + ".dat", image->Data);
        fuzz::WriteMemoryFile(engine, std::string(name) + ".idx", image->Index);
        fuzz::WriteMemoryFile(engine, std::string(name) + ".blb", image->Blob);
      }
      TDataSession session(engine, "seed");
      TDataDirectory& dir = session.OpenDataDirectory("Memory", "", false, false);
      BackupDatabase(dir, path, "seed", level, {});
      session.CloseDataDirectory(&dir);
    }
    std::ifstream in(path, std::ios::binary);
    const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteSeed(corpus / "backup" / (level == 0 ? "stored" : "compressed"), bytes);
    std::filesystem::remove(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  WriteTableSeeds(corpus);
  WriteLockFileSeeds(corpus);
  WriteCompressionSeeds(corpus);
  WriteBackupSeeds(corpus);
  return 0;
}
