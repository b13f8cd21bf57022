#include "bench/harness/sqlite_adapter.h"

#include <sqlite3.h>
#include <string.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cairn::bench {

namespace {

constexpr std::string_view kPlainHeader{"SQLite format 3\0", 16};

const char* const kSchema =
    "CREATE TABLE itzarn (PassID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Username TEXT, "
    "Password1 TEXT, Password2 TEXT, Notes TEXT);"
    "CREATE INDEX ixName ON itzarn (Name COLLATE NOCASE);";

// A query of every column, in the order TChecksum::AddRecord folds them.
std::string Select(std::string_view rest) {
  return "SELECT PassID, Name, Username, Password1, Password2, Notes FROM itzarn " +
         std::string(rest);
}

const char* const kInsert =
    "INSERT INTO itzarn (PassID, Name, Username, Password1, Password2, Notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
const char* const kByNameWhere = "WHERE Name = ?1 COLLATE NOCASE";
const char* const kScanNameOrder = "ORDER BY Name COLLATE NOCASE";
const char* const kNotes = "SELECT Notes FROM itzarn WHERE PassID = ?1";
const char* const kUpdatePassword1 = "UPDATE itzarn SET Password1 = ?2 WHERE PassID = ?1";
const char* const kUpdateName = "UPDATE itzarn SET Name = ?2 WHERE PassID = ?1";
const char* const kUpdateNotes = "UPDATE itzarn SET Notes = ?2 WHERE PassID = ?1";
const char* const kDelete = "DELETE FROM itzarn WHERE PassID = ?1";

struct TFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

std::string_view Text(sqlite3_stmt* statement, int column) {
  // The pointer first: sqlite3_column_bytes then gives the length of that text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(statement, column))};
}

void FoldRecord(sqlite3_stmt* statement, TChecksum& sum) {
  sum.AddRecord(sqlite3_column_int(statement, 0), Text(statement, 1), Text(statement, 2),
                Text(statement, 3), Text(statement, 4), Text(statement, 5));
}

// Opens a connection to an in-memory database, for asking the library about
// itself; closed with the object.
class TProbe {
 public:
  TProbe() {
    if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) {
      sqlite3_close(FDb);
      throw std::runtime_error("SQLite cannot open an in-memory database");
    }
  }
  ~TProbe() { sqlite3_close(FDb); }
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;

  // SQLCipher's version; empty for SQLite, which ignores the pragma.
  std::string CipherVersion() const {
    sqlite3_stmt* statement = nullptr;
    std::string version;
    if (sqlite3_prepare_v2(FDb, "PRAGMA cipher_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      version = Text(statement, 0);
    sqlite3_finalize(statement);
    return version;
  }

 private:
  sqlite3* FDb = nullptr;
};

class TSqliteAdapter final : public TBenchAdapter {
 public:
  TSqliteAdapter(const TBenchSettings& settings, TSqliteCipher cipher)
      : FSettings(settings), FCipher(cipher), FPath(settings.FDirectory + "/itzarn.db") {}
  ~TSqliteAdapter() override { Disconnect(); }
  TSqliteAdapter(const TSqliteAdapter&) = delete;
  TSqliteAdapter& operator=(const TSqliteAdapter&) = delete;

  void Create() override {
    Connect();
    Check(sqlite3_exec(FDb, kSchema, nullptr, nullptr, nullptr), "creating the table");
    PrepareStatements();
  }
  void Open() override {
    Connect();
    PrepareStatements();
  }
  void Close() override {
    const bool closed = Disconnect();
    if (!closed) throw std::runtime_error("closing " + FPath + " failed");
    if (FCipher != TSqliteCipher::kNone) CheckStoredEnciphered();
  }

  void Begin() override { Change(FBegin.get(), "beginning a transaction", false); }
  void Commit() override { Change(FCommit.get(), "committing", false); }

  void Insert(const TBenchRecord& record) override {
    sqlite3_stmt* s = FInsert.get();
    sqlite3_bind_int(s, 1, record.FKey);
    BindText(s, 2, record.FName);
    BindText(s, 3, record.FUsername);
    BindText(s, 4, record.FPassword1);
    BindText(s, 5, record.FPassword2);
    BindText(s, 6, record.FNotes);
    Change(s, "inserting", true);
  }
  void UpdatePassword1(int32_t key, std::string_view password1) override {
    ChangeText(FUpdatePassword1.get(), key, password1, "updating Password1");
  }
  void UpdateName(int32_t key, std::string_view name) override {
    ChangeText(FUpdateName.get(), key, name, "updating Name");
  }
  void UpdateNotes(int32_t key, std::string_view notes) override {
    ChangeText(FUpdateNotes.get(), key, notes, "updating Notes");
  }
  void Delete(int32_t key) override {
    sqlite3_bind_int(FDelete.get(), 1, key);
    Change(FDelete.get(), "deleting", true);
  }

  bool ReadByKey(int32_t key, TChecksum& sum) override {
    sqlite3_bind_int(FByKey.get(), 1, key);
    return FoldRows(FByKey.get(), sum, "reading by key") == 1;
  }
  int64_t ReadByName(std::string_view name, TChecksum& sum) override {
    BindText(FByName.get(), 1, name);
    return FoldRows(FByName.get(), sum, "reading by name");
  }
  int64_t ScanByKey(TChecksum& sum) override {
    return FoldRows(FScanKey.get(), sum, "scanning in key order");
  }
  int64_t ScanByName(TChecksum& sum) override {
    return FoldRows(FScanName.get(), sum, "scanning in name order");
  }
  int64_t ReadRange(int32_t firstKey, int64_t count, TChecksum& sum) override {
    sqlite3_bind_int(FRange.get(), 1, firstKey);
    sqlite3_bind_int64(FRange.get(), 2, count);
    return FoldRows(FRange.get(), sum, "reading a range");
  }
  bool ReadNotes(int32_t key, TChecksum& sum) override {
    sqlite3_stmt* s = FNotes.get();
    sqlite3_bind_int(s, 1, key);
    int64_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      sum.AddNotes(key, Text(s, 0));
      ++rows;
    }
    Finish(s, rc, "reading Notes");
    return rows == 1;
  }

 private:
  void Check(int rc, std::string_view what) const {
    if (rc != SQLITE_OK)
      throw std::runtime_error(std::string(what) + ": " +
                               (FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc)));
  }

  void Exec(const char* sql) { Check(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), sql); }

  // The first column of the first row a pragma returns; empty when none.
  std::string PragmaValue(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    Check(sqlite3_prepare_v2(FDb, sql, -1, &raw, nullptr), sql);
    TStatement statement(raw);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) return std::string(Text(raw, 0));
    if (rc != SQLITE_DONE) Check(rc, sql);
    return {};
  }

  void Connect() {
    const int rc =
        sqlite3_open_v2(FPath.c_str(), &FDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      const std::string message = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
      Disconnect();
      throw std::runtime_error("opening " + FPath + ": " + message);
    }
    if (FCipher != TSqliteCipher::kNone) {
      if (PragmaValue("PRAGMA cipher_version").empty())
        throw std::runtime_error("the linked SQLite library cannot encrypt");
      SetKey();
      Exec("PRAGMA cipher_page_size = 4096");
      Exec(FCipher == TSqliteCipher::kHmac ? "PRAGMA cipher_use_hmac = ON"
                                           : "PRAGMA cipher_use_hmac = OFF");
    } else {
      Exec("PRAGMA page_size = 4096");
    }
    // Before the journal mode: in exclusive mode the WAL needs no shared
    // memory index.
    Exec(FSettings.FAccess == TAccess::kExclusive ? "PRAGMA locking_mode = EXCLUSIVE"
                                                  : "PRAGMA locking_mode = NORMAL");
    if (PragmaValue("PRAGMA journal_mode = WAL") != "wal")
      throw std::runtime_error(FPath + " cannot use a write-ahead log");
    Exec(FSettings.FDurability == TDurability::kFull ? "PRAGMA synchronous = FULL"
                                                     : "PRAGMA synchronous = NORMAL");
    // A negative cache size is in KiB.
    Exec(("PRAGMA cache_size = -" + std::to_string(FSettings.FCacheBytes / 1024)).c_str());
    Exec("PRAGMA mmap_size = 0");
  }

  // The raw key: hexadecimal in x'...', which SQLCipher uses as the key
  // itself, without deriving one. The statement text is wiped after use.
  void SetKey() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string sql = "PRAGMA key = \"x'";
    for (uint8_t byte : FSettings.FKey) {
      sql += kDigits[byte >> 4];
      sql += kDigits[byte & 15];
    }
    sql += "'\"";
    const int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr);
    explicit_bzero(sql.data(), sql.size());
    Check(rc, "setting the key");
  }

  TStatement Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), sql);
    return TStatement(statement);
  }

  // Throws unless SQLite plans to read sql through the index "ixName" in
  // its order, without sorting.
  void ExpectNameIndex(const std::string& sql) {
    TStatement plan = Prepare("EXPLAIN QUERY PLAN " + sql);
    std::string details;
    int rc;
    while ((rc = sqlite3_step(plan.get())) == SQLITE_ROW) {
      details += Text(plan.get(), 3);
      details += "; ";
    }
    if (rc != SQLITE_DONE) Check(rc, "planning");
    if (details.find("INDEX ixName") == std::string::npos ||
        details.find("TEMP B-TREE") != std::string::npos)
      throw std::runtime_error("SQLite does not use ixName for " + sql + ": " + details);
  }

  void PrepareStatements() {
    FBegin = Prepare("BEGIN IMMEDIATE");
    FCommit = Prepare("COMMIT");
    FInsert = Prepare(kInsert);
    FByKey = Prepare(Select("WHERE PassID = ?1"));
    FByName = Prepare(Select(kByNameWhere));
    FScanKey = Prepare(Select("ORDER BY PassID"));
    FScanName = Prepare(Select(kScanNameOrder));
    FRange = Prepare(Select("WHERE PassID >= ?1 ORDER BY PassID LIMIT ?2"));
    FNotes = Prepare(kNotes);
    FUpdatePassword1 = Prepare(kUpdatePassword1);
    FUpdateName = Prepare(kUpdateName);
    FUpdateNotes = Prepare(kUpdateNotes);
    FDelete = Prepare(kDelete);
    ExpectNameIndex(Select(kByNameWhere));
    ExpectNameIndex(Select(kScanNameOrder));
  }

  // Finalizes every statement and closes the connection; false when SQLite
  // could not close it.
  bool Disconnect() {
    for (TStatement* statement :
         {&FBegin, &FCommit, &FInsert, &FByKey, &FByName, &FScanKey, &FScanName, &FRange, &FNotes,
          &FUpdatePassword1, &FUpdateName, &FUpdateNotes, &FDelete})
      statement->reset();
    const int rc = sqlite3_close(FDb);
    FDb = nullptr;
    return rc == SQLITE_OK;
  }

  // A table that is meant to be encrypted must not begin with the header of
  // a plain database.
  void CheckStoredEnciphered() const {
    std::array<char, kPlainHeader.size()> head{};
    std::ifstream file(FPath, std::ios::binary);
    if (!file.read(head.data(), head.size()))
      throw std::runtime_error("cannot read the header of " + FPath);
    if (std::string_view(head.data(), head.size()) == kPlainHeader)
      throw std::runtime_error(FPath + " was stored unencrypted");
  }

  static void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // Static: the text outlives the step that uses it.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }

  // Checks a finished step and resets the statement, which also ends the
  // read transaction of a statement outside Begin/Commit.
  void Finish(sqlite3_stmt* statement, int rc, std::string_view what) const {
    if (rc != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(FDb);
      sqlite3_reset(statement);
      throw std::runtime_error(std::string(what) + ": " + message);
    }
    sqlite3_reset(statement);
  }

  int64_t FoldRows(sqlite3_stmt* statement, TChecksum& sum, std::string_view what) const {
    int64_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      FoldRecord(statement, sum);
      ++rows;
    }
    Finish(statement, rc, what);
    return rows;
  }

  // Runs a statement that returns no rows; oneRecord: it must have changed
  // exactly one record.
  void Change(sqlite3_stmt* statement, std::string_view what, bool oneRecord) const {
    Finish(statement, sqlite3_step(statement), what);
    if (oneRecord && sqlite3_changes(FDb) != 1)
      throw std::runtime_error(std::string(what) + ": no record with the key");
  }

  void ChangeText(sqlite3_stmt* statement, int32_t key, std::string_view text,
                  std::string_view what) const {
    sqlite3_bind_int(statement, 1, key);
    BindText(statement, 2, text);
    Change(statement, what, true);
  }

  const TBenchSettings FSettings;
  const TSqliteCipher FCipher;
  const std::string FPath;
  sqlite3* FDb = nullptr;
  TStatement FBegin, FCommit, FInsert, FByKey, FByName, FScanKey, FScanName, FRange, FNotes,
      FUpdatePassword1, FUpdateName, FUpdateNotes, FDelete;
};

}  // namespace

std::unique_ptr<TBenchAdapter> MakeSqliteAdapter(const TBenchSettings& settings,
                                                 TSqliteCipher cipher) {
  return std::make_unique<TSqliteAdapter>(settings, cipher);
}

bool SqliteCanEncrypt() {
  return !TProbe().CipherVersion().empty();
}

std::string SqliteLibraryVersion() {
  const std::string sqlite = std::string("SQLite ") + sqlite3_libversion();
  const std::string cipher = TProbe().CipherVersion();
  return cipher.empty() ? sqlite : "SQLCipher " + cipher + " (" + sqlite + ")";
}

}  // namespace cairn::bench
