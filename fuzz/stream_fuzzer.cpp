// Fuzz target: loading a table stream image into a table. The first byte
// picks the mode; the rest is the image, loaded into an in-memory table of
// an integer, a string, a memo, a date and a decimal, which is emptied again
// after every input. An engine error is an expected outcome (an invalid
// stream, a name the table lacks, a record gone in mode 2); anything else
// that escapes, a crash, a hang or a huge allocation is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/core/directory.h"
#include "engine/core/session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "engine/table/data_table.h"
#include "engine/table/table_description.h"

namespace {

struct TFixture {
  cairn::TDataEngine Engine;
  cairn::TDataSession Session{Engine, "fuzz"};
  cairn::TDataCursor* Cursor = nullptr;

  TFixture() {
    using namespace cairn;
    Engine.Initialize("cairn.lck");
    InstallDataTables();
    TDataDirectory& dir = Session.OpenDataDirectory("Memory", "", false, false);
    TTableDescription d;
    const struct {
      const char* Name;
      uint8_t Type;
      uint16_t Length;
      uint8_t SubType;
      uint8_t Decimals;
    } fields[] = {{"ID", dtInteger, 0, 0, 0},
                  {"Name", dtString, 10, 0, 0},
                  {"M", dtBlob, 0, stMemo, 0},
                  {"Day", dtDate, 0, 0, 0},
                  {"Price", dtBCD, 0, 0, 2}};
    for (const auto& s : fields) {
      TFieldDefinition f;
      f.FieldNum = static_cast<uint16_t>(d.Fields.size() + 1);
      f.FieldName = s.Name;
      f.DataType = s.Type;
      f.Length = s.Length;
      f.SubType = s.SubType;
      f.Decimals = s.Decimals;
      d.Fields.push_back(f);
    }
    d.Indexes[kFullTextIndexPos] = TIndexDefinition::FullText();
    ApplyTableDescriptionRules(d, "t");
    TDataTable& t = AsDataTable(dir.CreateDataTable(
        "t", false, [&](TDirectoryTable& x) { AsDataTable(x).CreateTable(d); }));
    dir.CloseDataTable(t, false, false, false, false);
    Cursor = &TDataCursor::Create(dir);
    Cursor->SetTableName("t");
    Cursor->FExclusive = true;
    Cursor->OpenCursor();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cairn;
  static TFixture fixture;
  if (size == 0) return 0;
  try {
    fixture.Cursor->LoadFromStream(std::span<const uint8_t>(data + 1, size - 1), data[0] % 3);
  } catch (const ECairnEngineError&) {
  }
  fixture.Cursor->DataTable().EmptyTable();
  return 0;
}
