#include "bench/harness/harness_main.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/harness/workload.h"

namespace cairn::bench {

namespace {

struct TCommandLine {
  bool FList = false;
  std::string FConfig;
  int64_t FRows = 0;
  int64_t FBatch = kChanges;
  TBenchSettings FSettings;
};

int64_t Number(std::string_view option, const std::string& text) {
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < 0)
    throw std::invalid_argument(std::string(option) + " wants a number, not \"" + text + "\"");
  return value;
}

TCommandLine Parse(int argc, char** argv) {
  TCommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--list") {
      line.FList = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " wants a value");
    const std::string value = argv[++i];
    if (option == "--config") {
      line.FConfig = value;
    } else if (option == "--rows") {
      line.FRows = Number(option, value);
    } else if (option == "--dir") {
      line.FSettings.FDirectory = value;
    } else if (option == "--sync" && (value == "normal" || value == "full")) {
      line.FSettings.FDurability = value == "full" ? TDurability::kFull : TDurability::kNormal;
    } else if (option == "--access" && (value == "shared" || value == "exclusive")) {
      line.FSettings.FAccess = value == "exclusive" ? TAccess::kExclusive : TAccess::kShared;
    } else if (option == "--cache-bytes") {
      line.FSettings.FCacheBytes = Number(option, value);
    } else if (option == "--batch") {
      line.FBatch = Number(option, value);
    } else {
      throw std::invalid_argument("unknown option or value: " + std::string(option) + " " + value);
    }
  }
  if (!line.FList && (line.FConfig.empty() || line.FRows == 0 || line.FSettings.FDirectory.empty()))
    throw std::invalid_argument("--config, --rows and --dir are required");
  return line;
}

const TBenchConfiguration& Find(const std::vector<TBenchConfiguration>& configurations,
                                const std::string& name) {
  for (const TBenchConfiguration& configuration : configurations)
    if (configuration.FName == name) return configuration;
  throw std::invalid_argument("no configuration \"" + name + "\" (--list shows them)");
}

void PrintConfiguration(const TBenchConfiguration& c) {
  std::printf("config\t%s\t%s\t%d\t%s\n", c.FName.c_str(), c.FEngine.c_str(), c.FEncrypted ? 1 : 0,
              c.FDescription.c_str());
}

// The directory must be new or empty: the harness never touches files it did
// not make.
void PrepareDirectory(const std::string& directory) {
  std::filesystem::create_directories(directory);
  if (!std::filesystem::is_empty(directory))
    throw std::runtime_error("the directory " + directory + " is not empty");
}

std::array<uint8_t, 32> RandomKey() {
  std::random_device device;
  std::array<uint8_t, 32> key;
  for (uint8_t& byte : key) byte = static_cast<uint8_t>(device());
  return key;
}

int Run(const TCommandLine& line, const TBenchConfiguration& configuration) {
  TBenchSettings settings = line.FSettings;
  settings.FKey = RandomKey();
  TWorkload workload(static_cast<int32_t>(std::min<int64_t>(line.FRows, kMaxKey)), line.FBatch);
  PrepareDirectory(settings.FDirectory);
  PrintConfiguration(configuration);
  std::fflush(stdout);

  const char* sync = settings.FDurability == TDurability::kFull ? "full" : "normal";
  const char* access = settings.FAccess == TAccess::kExclusive ? "exclusive" : "shared";
  std::unique_ptr<TBenchAdapter> adapter = configuration.FMake(settings);
  workload.Run(*adapter, [&](const TOperationResult& result) {
    char checksum[19] = "-";
    if (result.FChecksum)
      std::snprintf(checksum, sizeof checksum, "%016" PRIx64, *result.FChecksum);
    std::printf("result\t%s\t%s\t%d\t%s\t%s\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%.*s\t%" PRId64
                "\t%.9f\t%s\n",
                configuration.FName.c_str(), configuration.FEngine.c_str(),
                configuration.FEncrypted ? 1 : 0, sync, access, settings.FCacheBytes, line.FBatch,
                line.FRows, static_cast<int>(result.FName.size()), result.FName.data(),
                result.FCount, result.FSeconds, checksum);
    std::fflush(stdout);
  });
  return 0;
}

}  // namespace

int HarnessMain(int argc, char** argv, const std::vector<TBenchConfiguration>& configurations) {
  const char* program = argc > 0 ? argv[0] : "harness";
  TCommandLine line;
  const TBenchConfiguration* configuration = nullptr;
  try {
    line = Parse(argc, argv);
    if (line.FList) {
      for (const TBenchConfiguration& c : configurations) PrintConfiguration(c);
      return 0;
    }
    configuration = &Find(configurations, line.FConfig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 2;
  }
  try {
    return Run(line, *configuration);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", program, configuration->FName.c_str(), e.what());
    return 1;
  }
}

}  // namespace cairn::bench
