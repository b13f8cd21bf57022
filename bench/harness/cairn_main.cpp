// The harness program of Cairn (harness_main.h describes the command line):
// the table plain, and encrypted with the table's Blowfish cipher, the notes
// compressed; and plain with the notes stored as they are, which shows what
// compressing them costs.
#include <string>
#include <vector>

#include "bench/harness/cairn_adapter.h"
#include "bench/harness/harness_main.h"

namespace {

using namespace cairn::bench;

TBenchConfiguration Configuration(std::string name, bool encrypted, int notesCompression,
                                  std::string description) {
  TBenchConfiguration configuration;
  configuration.FName = std::move(name);
  configuration.FEngine = "cairn";
  configuration.FEncrypted = encrypted;
  configuration.FDescription = std::move(description);
  configuration.FMake = [encrypted, notesCompression](const TBenchSettings& settings) {
    return MakeCairnAdapter(settings, encrypted, notesCompression);
  };
  return configuration;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string compressed =
      "cursors, notes compressed at zlib level " + std::to_string(kNotesCompression);
  return HarnessMain(
      argc, argv,
      {Configuration("cairn", false, kNotesCompression, "Cairn, " + compressed),
       Configuration("cairn-encrypted", true, kNotesCompression,
                     "Cairn, Blowfish-CBC, " + compressed),
       Configuration("cairn-uncompressed", false, 0, "Cairn, cursors, notes uncompressed")});
}
