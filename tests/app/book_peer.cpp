// book_peer DIRECTORY edit|change|hold|transact NAME: another process on a
// password book, for the tests that need one. The master password is the
// first line of standard input; a book it does not open prints 10498. "edit" tries to edit the
// entry NAME once and prints 0, or the engine's error code when the edit is refused; "change" sets
// its user name to "changed by peer" and prints 0; "hold" edits it (so it holds the entry's record
// lock) and "transact" starts a transaction on the table (so nobody else writes it); both print
// "locked" and keep their lock until standard input ends. "rekey" changes the master password to
// the second line of standard input through the book's own change (RunAlterPassword) and prints
// "ready" just before it starts, 0 when it is done (NAME is not used).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/new_password_dialog.h"
#include "app/zarn_data.h"
#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_query.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "engine/foundation/errors.h"
#include "platform/secret_input.h"
#include "toolkit/process_units.h"
#include "toolkit/string_fields.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: book_peer DIRECTORY edit|change|hold|transact|rekey NAME\n");
    return 2;
  }
  const std::string mode = argv[2];
  std::string password;
  if (!cairn::ReadSecretLine(STDIN_FILENO, password)) return 2;
  cairn::RegisterComponentsUnit();
  cairn::TProcessUnitsScope units;
  cairn::TZarnData data(argv[1]);
  // One quick try, so that a refusal comes at once.
  data.Session().SetLockRetryCount(1);
  data.Session().SetLockWaitTime(1);
  // The password is offered once: a book it does not open fails with 10498.
  bool offered = false;
  data.Session().OnPassword = [&password, &offered](cairn::TComponent& session, bool& goOn) {
    goOn = !offered;
    if (goOn) static_cast<cairn::TCairnSession&>(session).AddPassword(password);
    offered = true;
  };
  if (mode == "rekey") {
    std::string newPassword;
    if (!cairn::ReadSecretLine(STDIN_FILENO, newPassword)) return 2;
    cairn::TComponent owner(nullptr);
    auto* query = cairn::TComponent::Create<cairn::TCairnQuery>(&owner);
    query->SetDatabaseName("dbZarn");
    query->SetSessionName("isZarn");
    std::printf("ready\n");
    std::fflush(stdout);
    try {
      cairn::RunAlterPassword(*query, newPassword);
    } catch (const cairn::ECairnEngineError& e) {
      std::printf("%u\n", e.ErrorCode());
      return 0;
    }
    std::printf("0\n");
    return 0;
  }
  cairn::TCairnTable& table = data.Table();
  try {
    table.Open();
    if (!table.Locate("Name", cairn::TValue(std::string(argv[3])), {})) return 3;
    if (mode == "transact") {
      data.Database().StartTransaction({"itzarn"});
    } else {
      table.Edit();
    }
    if (mode == "change") {
      data.Username().SetAsString("changed by peer");
      table.Post();
    }
  } catch (const cairn::ECairnEngineError& e) {
    std::printf("%u\n", e.ErrorCode());
    return 0;
  }
  if (mode == "hold" || mode == "transact") {
    std::printf("locked\n");
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
    }
  } else {
    std::printf("0\n");
  }
  if (mode == "transact") {
    data.Database().Rollback();
  } else if (mode != "change") {
    table.Cancel();
  }
  return 0;
}
