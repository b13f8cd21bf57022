#include "engine/cursor/cursor_alter.h"

#include "engine/core/directory.h"
#include "engine/cursor/cursor_create.h"
#include "engine/cursor/cursor_indexes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_rebuild.h"
#include "platform/text.h"

namespace cairn {

namespace {

constexpr std::string_view kBuildPhase = "Building indexes";

enum class TAlteration { Rebuild, Indexes, Definitions };

// The directory of a restructuring's temporary files, opened through the
// session for the operation.
class TTemporaryDirectory {
 public:
  explicit TTemporaryDirectory(TDataCursor& cursor)
      : FSession(cursor.DataSession()), FDirectory(Open(cursor)) {}
  ~TTemporaryDirectory() { FSession.CloseDataDirectory(&FDirectory); }
  TTemporaryDirectory(const TTemporaryDirectory&) = delete;
  TTemporaryDirectory& operator=(const TTemporaryDirectory&) = delete;
  TDataDirectory& operator*() const { return FDirectory; }

 private:
  static TDataDirectory& Open(TDataCursor& cursor) {
    TDataDirectory& own = cursor.DataDirectory();
    TDataSession& session = cursor.DataSession();
    if (own.InMemory()) return session.OpenDataDirectory("Memory", "Temp", false, true);
    if (own.DataEngine().FTempTablesInDataDirectory)
      return session.OpenDataDirectory(own.Name(), own.Directory(), false, false);
    const std::string path = session.PrivateDirectory();
    return session.OpenDataDirectory(path, path, false, false);
  }

  TDataSession& FSession;
  TDataDirectory& FDirectory;
};

bool FieldsDiffer(const TFieldDefinition& old, const TFieldDefinition& now) {
  return old.FieldNum != now.FieldNum || old.DataType != now.DataType ||
         old.DataSize != now.DataSize || old.DataDecimals != now.DataDecimals ||
         old.Required != now.Required || old.CharCase != now.CharCase ||
         old.Compression != now.Compression ||
         (now.SubType == stAutoInc && old.SubType == stNone) ||
         !SameText(old.Default, now.Default) || !SameText(old.Minimum, now.Minimum) ||
         !SameText(old.Maximum, now.Maximum);
}

// Without a full rebuild every field keeps its number and definition, so
// the key fields compare by number alone.
bool IndexesDiffer(const TIndexDefinition& old, const TIndexDefinition& now) {
  if (old.KeySize != now.KeySize || old.KeyFieldCount != now.KeyFieldCount ||
      old.KeyCaseInsensitive != now.KeyCaseInsensitive || old.KeyUnique != now.KeyUnique ||
      old.KeyCompressionType != now.KeyCompressionType ||
      old.NoKeyStatistics != now.NoKeyStatistics)
    return true;
  for (int k = 0; k < old.KeyFieldCount && k < kMaxKeyFields; ++k)
    if (old.KeyFields[k] != now.KeyFields[k] ||
        old.KeyDescendingFields[k] != now.KeyDescendingFields[k])
      return true;
  return false;
}

// Stop words compare as the full-text index uses them: ignoring case.
bool TextParamsDiffer(const TTextIndexParams& old, const TTextIndexParams& now) {
  if (old.SpaceChars != now.SpaceChars || old.IncludeChars != now.IncludeChars ||
      old.StopWords.size() != now.StopWords.size())
    return true;
  for (size_t i = 0; i < old.StopWords.size(); ++i)
    if (!SameText(old.StopWords[i], now.StopWords[i])) return true;
  return false;
}

TAlteration Decide(TDataTable& table, const TTableDescription& d) {
  const TFieldDefinitions& fields = table.FieldDefinitions();
  bool rebuild =
      table.Encrypted() != d.Encrypted || (d.Encrypted && table.GetPassword() != d.Password) ||
      table.IndexPageSize() != d.IndexPageSize || table.BlobBlockSize() != d.BlobBlockSize ||
      table.LocaleID() != d.LocaleID || fields.size() != d.Fields.size();
  for (size_t i = 0; !rebuild && i < fields.size(); ++i)
    rebuild = FieldsDiffer(fields[i], d.Fields[i]);
  if (rebuild) return TAlteration::Rebuild;
  bool indexes =
      table.IndexCount() != d.IndexCount ||
      TextParamsDiffer(table.TextIndexParams(), d.TextIndexParams) ||
      IndexesDiffer(table.GetIndexDefinition(kFullTextIndexPos), d.Indexes[kFullTextIndexPos]);
  for (int pos = 0; !indexes && pos <= d.IndexCount; ++pos)
    indexes = IndexesDiffer(table.GetIndexDefinition(pos), d.Indexes[pos]);
  return indexes ? TAlteration::Indexes : TAlteration::Definitions;
}

// The values of the description that stand for the table's own.
void ResolveCurrent(TDataTable& table, TTableDescription& d, const TAlterTableOptions& options) {
  if (d.LastAutoIncID == -1) d.LastAutoIncID = table.LastAutoIncID();
  const TTextIndexParams& current = table.TextIndexParams();
  if (options.KeepStopWords) d.TextIndexParams.StopWords = current.StopWords;
  if (d.TextIndexParams.SpaceChars == TCharSet{}) d.TextIndexParams.SpaceChars = current.SpaceChars;
  if (d.TextIndexParams.IncludeChars == TCharSet{})
    d.TextIndexParams.IncludeChars = current.IncludeChars;
}

void UpdateDefinitions(TDataTable& table, const TTableDescription& d) {
  for (size_t i = 0; i < d.Fields.size(); ++i)
    table.UpdateFieldDefinitionByPos(static_cast<uint16_t>(i + 1), d.Fields[i]);
  for (int pos = 0; pos <= d.IndexCount; ++pos) table.UpdateIndexDefinition(pos, d.Indexes[pos]);
  table.UpdateDataHeader(d.LocaleID, d.UserMajorVersion, d.UserMinorVersion, d.Encrypted,
                         d.Password, d.Description, d.IndexPageSize, d.BlobBlockSize,
                         d.LastAutoIncID);
}

// The slots that differ are emptied and given their new definitions; the
// positions to fill again.
TIndexPositions ChangeDefinitions(TDataTable& table, const TTableDescription& d) {
  TIndexPositions changed;
  for (int pos = table.IndexCount(); pos > d.IndexCount; --pos) table.DeleteIndex(pos, true);
  for (int pos = 0; pos <= table.IndexCount(); ++pos) {
    if (!IndexesDiffer(table.GetIndexDefinition(pos), d.Indexes[pos])) continue;
    table.DeleteIndex(pos, false);
    table.SetIndexDefinition(pos, d.Indexes[pos]);
    changed.set(pos);
  }
  for (int pos = table.IndexCount() + 1; pos <= d.IndexCount; ++pos) {
    table.AddSecondaryIndex(d.Indexes[pos]);
    changed.set(pos);
  }
  // The full-text keys depend on the parameters too.
  const TIndexDefinition& text = d.Indexes[kFullTextIndexPos];
  if (TextParamsDiffer(table.TextIndexParams(), d.TextIndexParams) ||
      IndexesDiffer(table.GetIndexDefinition(kFullTextIndexPos), text)) {
    table.DeleteIndex(kFullTextIndexPos, false);
    table.SetIndexDefinition(kFullTextIndexPos, text);
    table.SetTextIndexParams(d.TextIndexParams);
    changed.set(kFullTextIndexPos);
  }
  return changed;
}

}  // namespace

TRestructureResult AlterTable(TDataCursor& cursor, TTableDescription description,
                              const TAlterTableOptions& options) {
  CheckStructureChange(cursor);
  cursor.CheckNotOpen();
  ApplyTableDescriptionRules(description, cursor.ProperTableName());
  TTemporaryDirectory temporary(cursor);
  TRestructureResult result;
  cursor.FAlteringStructure = true;
  try {
    cursor.OpenCursor();
    cursor.CheckNotReadOnly();
    TDataTable& table = cursor.DataTable();
    ResolveCurrent(table, description, options);
    switch (Decide(table, description)) {
      case TAlteration::Rebuild:
        result = RebuildTable(cursor, *temporary, description, options.SuppressBackups);
        break;
      case TAlteration::Indexes: {
        TRestructureFeedback feedback(cursor, kBuildPhase);
        if (ChangeIndexes(cursor, *temporary, !options.SuppressBackups, false, feedback,
                          [&] { return ChangeDefinitions(table, description); }))
          UpdateDefinitions(table, description);
        feedback.Finish();
        result = feedback.Result();
        break;
      }
      case TAlteration::Definitions:
        UpdateDefinitions(table, description);
        break;
    }
  } catch (...) {
    cursor.CloseCursor();
    cursor.FAlteringStructure = false;
    throw;
  }
  cursor.CloseCursor();
  cursor.FAlteringStructure = false;
  return result;
}

}  // namespace cairn
