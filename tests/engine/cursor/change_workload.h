// A fixed run of changes on one table, as a program makes them through
// cursors: the table created, records inserted, updated and deleted with
// memos, a column added and the password changed. The run is planned from
// a seed before it starts, so that what the table must hold after any
// number of completed steps is known; the fault-injection and the kill
// tests run it, stop it somewhere, and compare the table they find on disk
// with the plan.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/cursor_alter.h"
#include "engine/cursor/cursor_create.h"
#include "tests/engine/cursor/restructure_fixture.h"
#include "tests/support/table_check.h"

namespace cairn::test {

// A record as the run writes it, by its Id.
struct TEntry {
  std::string Name;
  std::string Notes;
  bool operator==(const TEntry&) const = default;
};

// What the table holds after some steps of the run.
struct TTableState {
  bool Exists = false;
  size_t FieldCount = 0;
  // Empty while the table is not encrypted.
  std::string Password;
  std::map<int32_t, TEntry> Records;
  bool operator==(const TTableState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TTableState& s) {
  if (!s.Exists) return out << "{no table}";
  out << "{" << s.FieldCount << " fields, " << (s.Password.empty() ? "plain" : "encrypted") << ", "
      << s.Records.size() << " records:";
  for (const auto& [id, e] : s.Records)
    out << " " << id << "='" << e.Name << "'/" << e.Notes.size() << "B";
  return out << "}";
}

enum class TStepKind { Create, Insert, Update, Delete, AddColumn, ChangePassword };

struct TStep {
  TStepKind Kind;
  int32_t Id = 0;
  TEntry Entry{};
  std::string Password{};  // ChangePassword: the new one
};

// The run and the state after each number of its steps: States[k] is the
// table after the first k steps (States[0]: no table).
struct TWorkloadPlan {
  std::vector<TStep> Steps;
  std::vector<TTableState> States;
  std::vector<std::string> Passwords;  // every password the run gives the table
};

// The table's state after the step.
inline TTableState Apply(TTableState s, const TStep& step) {
  switch (step.Kind) {
    case TStepKind::Create:
      s = TTableState{true, 3, "", {}};
      break;
    case TStepKind::Insert:
    case TStepKind::Update:
      s.Records[step.Id] = step.Entry;
      break;
    case TStepKind::Delete:
      s.Records.erase(step.Id);
      break;
    case TStepKind::AddColumn:
      ++s.FieldCount;
      break;
    case TStepKind::ChangePassword:
      s.Password = step.Password;
      break;
  }
  return s;
}

// Create, then rounds of record changes; after each round but the last
// one restructuring (a column added, the password changed, in turn).
// Memos are blank, one block or several blocks long.
inline TWorkloadPlan PlanWorkload(unsigned seed, int rounds, int changesPerRound) {
  std::mt19937 random(seed);
  TWorkloadPlan plan;
  plan.States.push_back({});
  int32_t nextId = 1;
  const auto add = [&](TStep step) {
    plan.States.push_back(Apply(plan.States.back(), step));
    plan.Steps.push_back(std::move(step));
  };
  const auto entry = [&] {
    static const char* const kWords[] = {"harbour", "lantern", "meadow", "quartz", "saddle",
                                         "thistle", "violet",  "willow", "zephyr", "bramble"};
    TEntry e;
    e.Name = std::string(kWords[random() % 10]) + " " + std::to_string(random() % 1000);
    const unsigned shape = random() % 4;
    const size_t words = shape == 0 ? 0 : shape == 1 ? 3 : 30 + random() % 60;
    for (size_t i = 0; i < words; ++i)
      e.Notes += std::string(i > 0 ? " " : "") + kWords[random() % 10];
    return e;
  };
  const auto pick = [&] {
    const auto& records = plan.States.back().Records;
    auto it = records.begin();
    std::advance(it, static_cast<ptrdiff_t>(random() % records.size()));
    return it->first;
  };
  add({TStepKind::Create});
  for (int round = 0; round < rounds; ++round) {
    for (int change = 0; change < changesPerRound; ++change) {
      const unsigned kind = random() % 10;
      if (plan.States.back().Records.size() < 3 || kind < 5) {
        add({TStepKind::Insert, nextId++, entry()});
      } else if (kind < 8) {
        add({TStepKind::Update, pick(), entry()});
      } else {
        add({TStepKind::Delete, pick()});
      }
    }
    if (round + 1 == rounds) break;
    if (round % 2 == 0) {
      add({TStepKind::AddColumn});
    } else {
      plan.Passwords.push_back("pass phrase " + std::to_string(plan.Passwords.size() + 1));
      add({TStepKind::ChangePassword, 0, {}, plan.Passwords.back()});
    }
  }
  return plan;
}

// An engine and a session of their own, as a program has them: what one
// run does is gone with them, whatever state it left.
struct TWorkloadEngine {
  TWorkloadEngine(const std::string& privateDirectory, const std::vector<std::string>& passwords) {
    Engine.Initialize("cairn.lck");
    Engine.FReadLockRetries = Engine.FWriteLockRetries = Engine.FTransLockRetries = 20;
    Session.FLockRetries = 2;
    Session.FLockWait = 5;
    Session.SetPrivateDirectory(privateDirectory);
    for (const std::string& password : passwords) Session.AddPassword(password);
  }
  TDataEngine Engine;
  TDataSession Session{Engine, "workload"};
};

class TChangeWorkloadTest : public TRestructureTest {
 protected:
  static constexpr const char* kTable = "ledger";
  static constexpr uint16_t kId = 1;
  static constexpr uint16_t kEntryName = 2;
  static constexpr uint16_t kNotes = 3;

  // Id (primary), Name (ixName, not unique), Notes (a memo in the
  // full-text index); small pages and blocks, so that trees grow levels
  // and memos span blocks.
  static TTableDescription WorkloadTable() {
    TTableDescription d =
        Describe({{"Id", dtInteger}, {"Name", dtString, 30}, {"Notes", dtBlob, 0, stMemo}});
    d.Indexes[0] = IndexOn("", {kId}, true);
    AddSecondary(d, "ixName", {kEntryName}, false);
    d.Indexes[kFullTextIndexPos].KeyFields[0] = kNotes;
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 64;
    return d;
  }

  // Carries out the steps of a plan on the table in one directory of a
  // session: record changes through a shared cursor (so that each one
  // reaches the files when it is done), restructuring through a cursor
  // set for exclusive use.
  class TRunner {
   public:
    TRunner(TDataSession& session, std::string directory)
        : FSession(session), FDirectory(std::move(directory)) {}
    ~TRunner() { Release(); }
    TRunner(const TRunner&) = delete;
    TRunner& operator=(const TRunner&) = delete;

    void Run(const TStep& step) {
      switch (step.Kind) {
        case TStepKind::Create:
          WithExclusive([](TDataCursor& c) { CreateTable(c, WorkloadTable(), false, false); });
          break;
        case TStepKind::Insert:
          Edit([&](TDataCursor& c, TBytes& r) {
            c.InitRecord(r.data());
            SetInt(c, r, kId, step.Id);
            Fill(c, r, step.Entry);
            c.AppendRecord(r.data());
          });
          break;
        case TStepKind::Update:
          Edit([&](TDataCursor& c, TBytes& r) {
            Seek(c, r, step.Id);
            if (c.GetCurrentRecord(r.data(), true) != 0) RaiseError(CAIRN_RECNOTFOUND);
            Fill(c, r, step.Entry);
            c.ModifyRecord(r.data());
          });
          break;
        case TStepKind::Delete:
          Edit([&](TDataCursor& c, TBytes& r) {
            Seek(c, r, step.Id);
            c.DeleteRecord(r.data());
          });
          break;
        case TStepKind::AddColumn:
          Alter([](TTableDescription& d) {
            TFieldDefinition f = d.Fields[0];
            f.FieldName = "Extra" + std::to_string(d.Fields.size());
            f.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
            d.Fields.push_back(f);
          });
          break;
        case TStepKind::ChangePassword:
          Alter([&](TTableDescription& d) {
            d.Encrypted = true;
            d.Password = step.Password;
          });
          break;
      }
    }

    // Frees the shared cursor and closes the directory, as a program
    // that starts over after a failure does. A failure to close is what
    // the run leaves behind, not an error of the run.
    void Release() {
      try {
        if (FCursor != nullptr) std::exchange(FCursor, nullptr)->Free();
      } catch (const ECairnEngineError&) {
      }
      try {
        if (FDir != nullptr) FSession.CloseDataDirectory(std::exchange(FDir, nullptr));
      } catch (const ECairnEngineError&) {
      }
    }

   private:
    TDataCursor& Shared() {
      if (FCursor != nullptr) return *FCursor;
      TDataCursor& c = TDataCursor::Create(Dir());
      c.SetTableName(kTable);
      try {
        c.OpenCursor();
      } catch (...) {
        c.Free();
        throw;
      }
      return *(FCursor = &c);
    }

    template <class F>
    void Edit(F&& change) {
      TDataCursor& c = Shared();
      TBytes r = Buffer(c);
      try {
        change(c, r);
      } catch (...) {
        c.CancelRecord();
        c.FreeAllBlobs(true);
        throw;
      }
      c.FreeAllBlobs(true);
    }

    template <class F>
    void WithExclusive(F&& work) {
      if (FCursor != nullptr) std::exchange(FCursor, nullptr)->Free();
      TDataCursor& c = TDataCursor::Create(Dir());
      c.SetTableName(kTable);
      c.FExclusive = true;
      try {
        work(c);
      } catch (...) {
        c.Free();
        throw;
      }
      c.Free();
    }

    template <class F>
    void Alter(F&& change) {
      WithExclusive([&](TDataCursor& c) {
        c.OpenCursor();
        TTableDescription d = DescribeOpenTable(c.DataTable());
        c.CloseCursor();
        change(d);
        AlterTable(c, d);
      });
    }

    static void Fill(TDataCursor& c, TBytes& r, const TEntry& e) {
      SetText(c, r, kEntryName, e.Name);
      WriteBlob(c, r, kNotes, e.Notes);
    }

    static void Seek(TDataCursor& c, TBytes& r, int32_t id) {
      c.InitRecord(r.data());
      SetInt(c, r, kId, id);
      if (!c.Find(false, r.data(), 1, false, 0, r.data())) RaiseError(CAIRN_RECNOTFOUND);
    }

    // The directory, opened at the first step that needs it.
    TDataDirectory& Dir() {
      if (FDir == nullptr) FDir = &FSession.OpenDataDirectory("db", FDirectory, false, false);
      return *FDir;
    }

    TDataSession& FSession;
    std::string FDirectory;
    TDataDirectory* FDir = nullptr;
    TDataCursor* FCursor = nullptr;
  };

  // The table as a new program finds it on disk, read slot by slot through
  // the open table (so that a damaged index hides nothing), with what the
  // structural check reports. A memo that cannot be read is noted in its
  // record's notes as "<memo error CODE>".
  struct TStoredTable {
    int OpenError = 0;  // the engine error that kept the table from opening or reading
    std::string OpenMessage;
    TTableState State;
    std::vector<std::string> Problems;
  };

  static TStoredTable ReadStored(const std::string& directory, const std::string& privateDirectory,
                                 const std::vector<std::string>& passwords) {
    TStoredTable stored;
    TWorkloadEngine world(privateDirectory, passwords);
    try {
      TDataDirectory& dir = world.Session.OpenDataDirectory("db", directory, false, false);
      TDataTable& t = Open(dir, kTable);
      TTableState& s = stored.State;
      s.Exists = true;
      s.FieldCount = t.FieldDefinitions().size();
      if (t.Encrypted()) s.Password = t.GetPassword();
      const TFieldDefinition& notes = FieldOf(t, "Notes");
      TBytes r(t.RecordLength());
      for (int32_t n = 1; n <= t.Statistics().Data.UnitsUsed; ++n) {
        if (!t.ReadRecord(n, r.data())) continue;
        TEntry e{GetText(t, r, "Name"), {}};
        try {
          TBlobBuffer blob;
          blob.FFieldDefinition = notes;
          t.LoadBlob(notes, r.data(), blob);
          e.Notes.assign(blob.FBuffer.begin(), blob.FBuffer.end());
        } catch (const ECairnEngineError& error) {
          e.Notes = "<memo error " + std::to_string(error.ErrorCode()) + ">";
        }
        s.Records[GetInt(t, r, "Id")] = e;
      }
      stored.Problems = TableProblems(t);
      Close(dir, t);
    } catch (const ECairnEngineError& error) {
      stored.OpenError = error.ErrorCode();
      stored.OpenMessage = error.what();
    }
    return stored;
  }

  // Whether the stored table is the plan's state after `done` steps, or,
  // for the one record or property the next step touches, after done + 1:
  // every completed step is there, the step under way is there or not.
  static ::testing::AssertionResult HoldsCompletedSteps(const TWorkloadPlan& plan, size_t done,
                                                        const TTableState& stored) {
    const TTableState& before = plan.States[done];
    if (stored == before) return ::testing::AssertionSuccess();
    if (done + 1 < plan.States.size() && stored == plan.States[done + 1])
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after " << done << " completed steps the table holds "
                                         << stored << ", expected " << before;
  }

  // Every completed step is in the stored table, whatever became of the
  // step under way: the records it does not touch are as completed, and
  // the table's shape is as before or after it.
  static ::testing::AssertionResult KeepsCompletedSteps(const TWorkloadPlan& plan, size_t done,
                                                        const TTableState& stored) {
    const TTableState& before = plan.States[done];
    const TTableState& after = plan.States[std::min(done + 1, plan.States.size() - 1)];
    const auto either = [&](auto member) {
      return stored.*member == before.*member || stored.*member == after.*member;
    };
    const int32_t touched = done < plan.Steps.size() ? plan.Steps[done].Id : 0;
    const auto untouched = [&](std::map<int32_t, TEntry> records) {
      records.erase(touched);
      return records;
    };
    if (either(&TTableState::FieldCount) && either(&TTableState::Password) &&
        untouched(stored.Records) == untouched(before.Records))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after " << done << " completed steps the table holds "
                                         << stored << ", expected " << before;
  }
};

}  // namespace cairn::test
