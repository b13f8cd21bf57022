// The harness program of SQLite, and the one of SQLCipher: the same source
// linked with either library, offering the configurations that the linked
// library supports (harness_main.h describes the command line).
#include <string>
#include <vector>

#include "bench/harness/harness_main.h"
#include "bench/harness/sqlite_adapter.h"

namespace {

using namespace cairn::bench;

TBenchConfiguration Configuration(std::string name, std::string engine, std::string description,
                                  TSqliteCipher cipher) {
  TBenchConfiguration configuration;
  configuration.FName = std::move(name);
  configuration.FEngine = std::move(engine);
  configuration.FEncrypted = cipher != TSqliteCipher::kNone;
  configuration.FDescription = std::move(description);
  configuration.FMake = [cipher](const TBenchSettings& settings) {
    return MakeSqliteAdapter(settings, cipher);
  };
  return configuration;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string version = SqliteLibraryVersion() + ", WAL, 4096-byte pages";
  std::vector<TBenchConfiguration> configurations;
  if (SqliteCanEncrypt()) {
    const std::string cipher = version + ", raw 256-bit key";
    configurations.push_back(
        Configuration("sqlcipher-hmac", "sqlcipher", cipher + ", HMAC on", TSqliteCipher::kHmac));
    configurations.push_back(Configuration("sqlcipher-nohmac", "sqlcipher", cipher + ", HMAC off",
                                           TSqliteCipher::kNoHmac));
  } else {
    configurations.push_back(Configuration("sqlite", "sqlite", version, TSqliteCipher::kNone));
  }
  return HarnessMain(argc, argv, configurations);
}
