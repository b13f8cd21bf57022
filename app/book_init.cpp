#include "app/book_init.h"

#include <unistd.h>

#include <filesystem>

#include "app/entry_table.h"
#include "app/zarn_data.h"
#include "components/cairn_engine.h"
#include "platform/secret_input.h"
#include "toolkit/process_units.h"

namespace cairn {

namespace {

// Both copies of the password, wiped when the command ends.
struct TTypedPasswords {
  std::string First;
  std::string Second;
  ~TTypedPasswords() {
    WipeSecret(First);
    WipeSecret(Second);
  }
};

bool ReadPasswords(TTypedPasswords& typed) {
  if (IsTerminal(STDIN_FILENO)) {
    return AskTerminalSecret("Master password: ", typed.First) &&
           AskTerminalSecret("Repeat the master password: ", typed.Second);
  }
  return ReadSecretLine(STDIN_FILENO, typed.First) && ReadSecretLine(STDIN_FILENO, typed.Second);
}

}  // namespace

int InitPasswordBook(const std::string& dataDirectory, std::FILE* out, std::FILE* err) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(dataDirectory, error);
  std::string directory = absolute.lexically_normal().string();
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (error) {
    std::fprintf(err, "qevzarn: %s: %s\n", dataDirectory.c_str(), error.message().c_str());
    return 1;
  }
  RegisterComponentsUnit();
  TProcessUnitsScope units;
  TZarnData data(directory);
  const TBookFiles files = FindBookFiles(directory, TCairnEngineInstance::Get().Settings());
  if (files.Table.empty() && !files.Leftovers.empty()) {
    std::fprintf(err,
                 "qevzarn: %s holds no password book, only files that an interrupted change of "
                 "one left behind; nothing was created:\n",
                 directory.c_str());
    for (const std::string& name : files.Leftovers) std::fprintf(err, "  %s\n", name.c_str());
    return 1;
  }
  TTypedPasswords typed;
  if (!ReadPasswords(typed)) {
    std::fprintf(err, "qevzarn: no master password was given; nothing was created\n");
    return 1;
  }
  if (typed.First != typed.Second) {
    std::fprintf(err, "qevzarn: the two passwords differ; nothing was created\n");
    return 1;
  }
  try {
    CreatePasswordBook(data.Database(), typed.First);
  } catch (const std::exception& e) {
    std::fprintf(err, "%s\n", e.what());
    return 1;
  }
  std::fprintf(out, "%s\n", directory.c_str());
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace cairn
