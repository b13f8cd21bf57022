#include "engine/table/closed_table_header.h"

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/foundation/errors.h"
#include "engine/storage/data_file.h"
#include "engine/table/table_swap.h"

namespace cairn {

void FindSessionPassword(TDataSession& session, const TMD5Digest& storedDigest, TDataPassword& into,
                         std::string_view tableName) {
  if (into.Initialized() && into.CompareDigest(storedDigest)) return;
  for (;;) {
    if (const TDataPassword* password = session.FindPasswordForDigest(storedDigest)) {
      into.Copy(*password);
      return;
    }
    if (!session.AskForPassword()) RaiseTableError(CAIRN_NOTSUFFTABLERIGHTS, tableName);
  }
}

namespace {

// The owner of a data file opened for its header only.
class THeaderOwner final : public TTableFileOwner {
 public:
  explicit THeaderOwner(TDataSession& session) : FSession(session) {}
  void VerifyDigest(const TMD5Digest& storedDigest) override {
    FindSessionPassword(FSession, storedDigest, FDataPassword, FTableName);
  }

 private:
  TDataSession& FSession;
};

}  // namespace

TDataHeader ReadClosedDataHeader(TDataDirectory& directory, std::string_view tableName,
                                 std::string& password) {
  RecoverTableSwap(directory, tableName, tableName);
  TDataEngine& engine = directory.DataEngine();
  THeaderOwner owner(directory.DataSession());
  owner.FTableName = std::string(tableName);
  TDataFile file(owner, engine);
  file.FFileName = directory.Directory() +
                   TableFileName(tableName, engine.FDataExtension, engine.FDataExtension);
  file.FInMemory = directory.InMemory();
  file.FReadOnly = true;
  file.OpenFile();
  const TDataHeader header = file.GetHeader();
  file.CloseFile();
  password = header.Encrypted ? owner.FDataPassword.Password() : std::string();
  return header;
}

}  // namespace cairn
