// The harness program of Cairn (harness_main.h describes the command line):
// the table plain, and encrypted with the table's Blowfish cipher.
#include <string>
#include <vector>

#include "bench/harness/cairn_adapter.h"
#include "bench/harness/harness_main.h"

namespace {

using namespace cairn::bench;

TBenchConfiguration Configuration(std::string name, bool encrypted, std::string description) {
  TBenchConfiguration configuration;
  configuration.FName = std::move(name);
  configuration.FEngine = "cairn";
  configuration.FEncrypted = encrypted;
  configuration.FDescription = std::move(description);
  configuration.FMake = [encrypted](const TBenchSettings& settings) {
    return MakeCairnAdapter(settings, encrypted);
  };
  return configuration;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string memo =
      "cursors, notes compressed at zlib level " + std::to_string(kNotesCompression);
  return HarnessMain(argc, argv,
                     {Configuration("cairn", false, "Cairn, " + memo),
                      Configuration("cairn-encrypted", true, "Cairn, Blowfish-CBC, " + memo)});
}
