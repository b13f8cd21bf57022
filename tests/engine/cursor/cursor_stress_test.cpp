// Several processes change one shared table at once, through cursors, as
// several programs on one database would: random inserts, updates and
// deletes of records of their own, and increments of counters that all of
// them share. Each process keeps a ledger of what it was told succeeded.
// Afterwards every acknowledged change is in the table, nothing else is, and
// the table's three files hold together.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kChangesPerProcess = 2000;
// Records 1 ... kCounters belong to nobody: every process increments them.
constexpr int32_t kCounters = 4;
// A change refused this many times in a row is given up (and not
// acknowledged).
constexpr int kMostAttempts = 200;
// A worker that has not finished by then is stuck.
constexpr unsigned kWorkerSeconds = 240;

struct TExpected {
  std::string Code;
  std::string Name;
  std::string Notes;
  int32_t Count = 0;
  bool operator==(const TExpected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TExpected& e) {
  return out << "{code " << e.Code << ", name '" << e.Name << "', count " << e.Count << ", "
             << e.Notes.size() << " bytes of notes}";
}

// What one process was told, and how often it was refused on the way.
struct TLedger {
  // Its own records as they must be now, by Id.
  std::map<int32_t, TExpected> Records;
  // The acknowledged increments of each counter.
  std::array<int64_t, kCounters + 1> Increments{};
  int Acknowledged = 0;
  int LockRefusals = 0;  // attempts refused for a read, write or record lock
  int Conflicts = 0;     // attempts on a counter that another process changed meanwhile
  int Duplicates = 0;    // changes refused for a duplicate code
  int GivenUp = 0;
  std::string Failure;

  // One line per fact; notes last, as they hold blanks.
  void Save(const std::string& path) const {
    std::ofstream out(path);
    for (const auto& [id, e] : Records)
      out << "R\t" << id << '\t' << e.Code << '\t' << e.Name << '\t' << e.Count << '\t' << e.Notes
          << '\n';
    for (int32_t c = 1; c <= kCounters; ++c) out << "I\t" << c << '\t' << Increments[c] << '\n';
    out << "S\t" << Acknowledged << '\t' << LockRefusals << '\t' << Conflicts << '\t' << Duplicates
        << '\t' << GivenUp << '\n';
    if (!Failure.empty()) out << "F\t" << Failure << '\n';
  }
  static TLedger Load(const std::string& path) {
    TLedger ledger;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> parts;
      std::istringstream fields(line);
      for (std::string part; std::getline(fields, part, '\t');) parts.push_back(part);
      if (parts.empty()) continue;
      if (parts[0] == "R" && parts.size() >= 5) {
        TExpected& e = ledger.Records[std::stoi(parts[1])];
        e.Code = parts[2];
        e.Name = parts[3];
        e.Count = std::stoi(parts[4]);
        e.Notes = parts.size() > 5 ? parts[5] : "";
      } else if (parts[0] == "I" && parts.size() == 3) {
        ledger.Increments[std::stoi(parts[1])] = std::stoll(parts[2]);
      } else if (parts[0] == "S" && parts.size() == 6) {
        ledger.Acknowledged = std::stoi(parts[1]);
        ledger.LockRefusals = std::stoi(parts[2]);
        ledger.Conflicts = std::stoi(parts[3]);
        ledger.Duplicates = std::stoi(parts[4]);
        ledger.GivenUp = std::stoi(parts[5]);
      } else if (parts[0] == "F") {
        ledger.Failure = line.substr(2);
      }
    }
    return ledger;
  }
};

class CursorStress : public TCursorTest {
 protected:
  // Fields of the table (kName hides the fixture's own).
  static constexpr uint16_t kId = 1;
  static constexpr uint16_t kOwner = 2;
  static constexpr uint16_t kCode = 3;
  static constexpr uint16_t kName = 4;
  static constexpr uint16_t kCount = 5;
  static constexpr uint16_t kNotes = 6;

  // Id (primary), Owner, Code (unique ixCode), Name (ixName, not unique,
  // case-insensitive), Count, Notes (a memo, in the full-text index).
  // Small pages and blocks, so that trees grow levels and memos span
  // blocks.
  static TTableDescription Table() {
    TTableDescription d = Describe({{"Id", dtInteger},
                                    {"Owner", dtInteger},
                                    {"Code", dtString, 12},
                                    {"Name", dtString, 40},
                                    {"Count", dtInteger},
                                    {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {kId}, true);
    AddSecondary(d, "ixCode", {kCode}, true);
    AddSecondary(d, "ixName", {kName}, false);
    d.Indexes[d.IndexCount].KeyCaseInsensitive = true;
    d.Indexes[kFullTextIndexPos].KeyFields[0] = kNotes;
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 128;
    return d;
  }

  static std::string Text(TDataCursor& c, const TBytes& r, uint16_t field) {
    std::string value(c.GetFieldDefinition(field).DataSize, '\0');
    if (!c.GetField(field, r.data(), reinterpret_cast<uint8_t*>(value.data()))) return {};
    return value.c_str();
  }
  static int32_t Int(TDataCursor& c, const TBytes& r, uint16_t field) {
    uint8_t bytes[4] = {};
    c.GetField(field, r.data(), bytes);
    return LoadLE<int32_t>(bytes);
  }
  static TExpected Stored(TDataCursor& c, const TBytes& r) {
    return {Text(c, r, kCode), Text(c, r, kName), ReadBlob(c, r, kNotes), Int(c, r, kCount)};
  }

  // One process's share of the work, on a cursor of its own engine and
  // session (made in the child, never freed: the child ends with _exit).
  class TWorker {
   public:
    TWorker(int process, const std::string& directory, TLedger& ledger)
        : FProcess(process), FRng(7919u * static_cast<uint32_t>(process)), FLedger(ledger) {
      auto* engine = new TDataEngine;
      engine->Initialize("cairn.lck");
      // Short lock waits, so that refusals happen and are retried.
      engine->FReadLockRetries = engine->FWriteLockRetries = 60;
      engine->FReadLockWaitTime = engine->FWriteLockWaitTime = 1;
      auto* session = new TDataSession(*engine, "worker");
      // Both protocols, both detection modes.
      session->FLockProtocol = process % 2 == 1 ? lpPessimistic : lpOptimistic;
      session->FStrictChangeDetection = process >= 3;
      session->FLockRetries = 3;
      session->FLockWait = 2;
      TDataDirectory& dir = session->OpenDataDirectory("db", directory, false, false);
      FCursor = &TDataCursor::Create(dir);
      FCursor->SetTableName("stress");
      FCursor->OpenCursor();
    }

    void Run() {
      for (int change = 0; change < kChangesPerProcess; ++change) {
        const unsigned kind = FRng() % 100;
        if (FLedger.Records.empty() || kind < 35) {
          const int32_t id = FProcess * 1000000 + change + 1;
          const TExpected e{Code(), Name(), Notes(), 0};
          Attempt(false, [&] { Insert(id, e); });
        } else if (kind < 60) {
          const int32_t id = PickOwn();
          TExpected e = FLedger.Records.at(id);
          const unsigned what = FRng() % 4;  // the name, the code, the notes only, all
          if (what == 0 || what == 3) e.Name = Name();
          if (what == 1 || what == 3) e.Code = Code();
          if (what >= 2) e.Notes = Notes();
          Attempt(false, [&] { Update(id, e); });
        } else if (kind < 75) {
          const int32_t id = PickOwn();
          Attempt(false, [&] { Delete(id); });
        } else {
          const int32_t counter = 1 + static_cast<int32_t>(FRng() % kCounters);
          Attempt(true, [&] { Increment(counter); });
        }
      }
    }

   private:
    // Runs a change until it is done or refused for good. A refusal of a
    // lock, or a counter changed by another process meanwhile, is retried
    // from a fresh read; a duplicate code refuses the change. Nobody else
    // changes a process's own records, so a conflict there is a fault.
    template <class F>
    void Attempt(bool onCounter, F&& change) {
      for (int attempt = 1;; ++attempt) {
        try {
          change();
          ++FLedger.Acknowledged;
          return;
        } catch (const ECairnEngineError& e) {
          TDataCursor& c = *FCursor;
          c.CancelRecord();
          c.FreeAllBlobs(true);
          switch (e.ErrorCode()) {
            case CAIRN_READLOCK:
            case CAIRN_WRITELOCK:
            case CAIRN_RECLOCKFAILED:
              ++FLedger.LockRefusals;
              break;
            case CAIRN_KEYORRECDELETED:
              if (!onCounter) throw;
              ++FLedger.Conflicts;
              break;
            case CAIRN_KEYVIOL:
              ++FLedger.Duplicates;
              return;
            default:
              throw;
          }
          if (attempt == kMostAttempts) {
            ++FLedger.GivenUp;
            return;
          }
        }
      }
    }

    int32_t PickOwn() {
      auto it = FLedger.Records.begin();
      std::advance(it, static_cast<ptrdiff_t>(FRng() % FLedger.Records.size()));
      return it->first;
    }

    std::string Code() { return "C" + std::to_string(FRng() % 6000); }
    std::string Name() {
      static const char* const kWords[] = {"bank", "Mail", "forum", "SHOP", "work", "Home"};
      std::string name = kWords[FRng() % 6];
      name += " " + std::to_string(FRng() % 500);
      return name;
    }
    // Mostly a few hundred bytes, sometimes none, sometimes many blocks.
    std::string Notes() {
      static const char* const kWords[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                           "foxtrot", "golf",  "hotel",   "india", "juliet"};
      const unsigned shape = FRng() % 10;
      const size_t words = shape == 0 ? 0 : shape == 1 ? 400 + FRng() % 600 : 10 + FRng() % 60;
      std::string notes;
      for (size_t i = 0; i < words; ++i) {
        if (i > 0) notes += ' ';
        notes += kWords[FRng() % 10];
      }
      return notes;
    }

    // The record with that Id made current and read into r; false when
    // there is none.
    bool Seek(int32_t id, TBytes& r) {
      TDataCursor& c = *FCursor;
      r.assign(c.RecordSize(), 0);
      c.InitRecord(r.data());
      SetInt(c, r, kId, id);
      return c.Find(false, r.data(), 1, false, 0, r.data());
    }

    // An own record, found by its Id and compared with the ledger.
    TBytes ReadOwn(int32_t id) {
      TDataCursor& c = *FCursor;
      TBytes r;
      const std::string what =
          "process " + std::to_string(FProcess) + ", record " + std::to_string(id);
      if (!Seek(id, r)) throw std::runtime_error(what + ": acknowledged, but not found");
      if (!(Stored(c, r) == FLedger.Records.at(id))) {
        std::ostringstream message;
        message << what << ": stored " << Stored(c, r) << ", acknowledged "
                << FLedger.Records.at(id);
        throw std::runtime_error(message.str());
      }
      return r;
    }

    void Insert(int32_t id, const TExpected& e) {
      TDataCursor& c = *FCursor;
      TBytes r = Buffer(c);
      c.InitRecord(r.data());
      SetInt(c, r, kId, id);
      SetInt(c, r, kOwner, FProcess);
      SetText(c, r, kCode, e.Code);
      SetText(c, r, kName, e.Name);
      SetInt(c, r, kCount, 0);
      if (!e.Notes.empty()) WriteBlob(c, r, kNotes, e.Notes);
      c.AppendRecord(r.data());
      c.FreeAllBlobs(true);
      FLedger.Records[id] = e;
    }

    // Writes only what differs from the stored record, so that a change of
    // the notes alone leaves the keys alone.
    void Update(int32_t id, const TExpected& e) {
      TDataCursor& c = *FCursor;
      TBytes r = ReadOwn(id);
      const TExpected& was = FLedger.Records.at(id);
      RequireRecord(c.GetCurrentRecord(r.data(), true));
      if (e.Name != was.Name) SetText(c, r, kName, e.Name);
      if (e.Code != was.Code) SetText(c, r, kCode, e.Code);
      if (e.Notes != was.Notes) WriteBlob(c, r, kNotes, e.Notes);
      c.ModifyRecord(r.data());
      c.FreeAllBlobs(true);
      FLedger.Records[id] = e;
    }

    void Delete(int32_t id) {
      TDataCursor& c = *FCursor;
      TBytes r = ReadOwn(id);
      c.DeleteRecord(r.data());
      FLedger.Records.erase(id);
    }

    void Increment(int32_t counter) {
      TDataCursor& c = *FCursor;
      TBytes r;
      if (!Seek(counter, r))
        throw std::runtime_error("counter " + std::to_string(counter) + " gone");
      RequireRecord(c.GetCurrentRecord(r.data(), true));
      SetInt(c, r, kCount, Int(c, r, kCount) + 1);
      c.ModifyRecord(r.data());
      ++FLedger.Increments[counter];
    }

    static void RequireRecord(uint16_t result) {
      if (result != 0) throw std::runtime_error("read for an edit: " + std::to_string(result));
    }

    int FProcess;
    std::mt19937 FRng;
    TLedger& FLedger;
    TDataCursor* FCursor = nullptr;
  };

  // Runs a worker in a child process that starts once the write end of the
  // start pipe is closed; its ledger goes to a file.
  pid_t StartWorker(int process, const int (&start)[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(start[1]);
    alarm(kWorkerSeconds);
    TLedger ledger;
    int status = 0;
    try {
      TWorker worker(process, FDir.Path(), ledger);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(3);
      worker.Run();
    } catch (const std::exception& e) {
      ledger.Failure = e.what();
      status = 1;
    }
    ledger.Save(FDir.File("ledger-" + std::to_string(process)));
    _exit(status);
  }
};

TEST_F(CursorStress, FourProcessesKeepEveryAcknowledgedChangeAndNothingElse) {
  {
    TDataDirectory& dir = Dir();
    TDataTable& t = Create(dir, "stress", Table());
    for (int32_t id = 1; id <= kCounters; ++id) {
      TBytes r = NewRecord(t);
      PutInt(t, r, "Id", id);
      PutText(t, r, "Code", "counter" + std::to_string(id));
      PutText(t, r, "Name", "Counter");
      Insert(t, r);
    }
    Close(dir, t);
    FSession.CloseDataDirectory(&dir);
  }

  // Nothing of the table is open here while the workers run.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> workers;
  for (int p = 1; p <= kProcesses; ++p) workers.push_back(StartWorker(p, start));
  close(start[0]);
  close(start[1]);
  for (size_t i = 0; i < workers.size(); ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(workers[i], &status, 0), workers[i]);
    EXPECT_TRUE(WIFEXITED(status)) << "worker " << i + 1 << " ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }

  std::vector<TLedger> ledgers;
  std::array<int64_t, kCounters + 1> increments{};
  for (int p = 1; p <= kProcesses; ++p) {
    ledgers.push_back(TLedger::Load(FDir.File("ledger-" + std::to_string(p))));
    const TLedger& l = ledgers.back();
    EXPECT_EQ(l.Failure, "") << "worker " << p;
    EXPECT_GT(l.Acknowledged, kChangesPerProcess / 2) << "worker " << p;
    for (int32_t c = 1; c <= kCounters; ++c) increments[c] += l.Increments[c];
    std::printf(
        "worker %d: %d acknowledged, %d lock refusals, %d conflicts, %d duplicates, "
        "%d given up, %zu records\n",
        p, l.Acknowledged, l.LockRefusals, l.Conflicts, l.Duplicates, l.GivenUp, l.Records.size());
  }

  TDataCursor& c = OpenCursor("stress");
  std::map<int32_t, TExpected> stored;
  TBytes r = Buffer(c);
  c.SetToBegin();
  while (c.GetNextRecord(r.data()) == 0) {
    const int32_t id = Int(c, r, kId);
    const int32_t owner = Int(c, r, kOwner);
    if (owner == 0) {
      ASSERT_LE(id, kCounters);
      EXPECT_EQ(Int(c, r, kCount), increments[id]) << "counter " << id;
      continue;
    }
    ASSERT_TRUE(owner >= 1 && owner <= kProcesses) << "record " << id;
    EXPECT_EQ(id / 1000000, owner) << "record " << id;
    stored[id] = Stored(c, r);
  }
  std::map<int32_t, TExpected> acknowledged;
  for (const TLedger& l : ledgers) acknowledged.insert(l.Records.begin(), l.Records.end());
  for (const auto& [id, e] : acknowledged) {
    const auto it = stored.find(id);
    if (it == stored.end())
      ADD_FAILURE() << "record " << id << " was acknowledged but is missing";
    else
      EXPECT_EQ(it->second, e) << "record " << id;
  }
  for (const auto& [id, e] : stored)
    EXPECT_TRUE(acknowledged.contains(id)) << "record " << id << " is there unacknowledged";
  EXPECT_EQ(c.TotalRecordCount(), static_cast<int32_t>(acknowledged.size()) + kCounters);
  EXPECT_TRUE(TableIsSound(c.DataTable()));
}

}  // namespace
}  // namespace cairn::test
