// The table datasets: TCairnDBDataSet binds a dataset to a session and a
// database by name; TCairnTable presents one table of that database.
//
// Holding the database. A dataset holds its database for reasons (its
// cursor is open, its field definitions are being read, ...). The first
// reason opens it through the session's OpenDatabase, which activates the
// session and connects the database, and registers the dataset with it;
// the last one released closes it through CloseDatabase, after which a
// database without KeepConnection disconnects.
//
// Opening a table: the database is held, "Missing table name" without a
// name, a cursor is made on the database's directory with the table name
// and Exclusive, and opened. An encrypted table whose password the session
// lacks prompts here (TCairnSession::GetPassword); a refused prompt is engine
// error 10498 and leaves no cursor and no database use behind. The cursor
// then takes IndexName (or the index that IndexFieldNames names).
//
// The password book's entry table: a TCairnTable "taZarn" with TableName
// "itzarn", IndexName "ixName", SessionName "isZarn" and DatabaseName
// "dbZarn", where the database component "dbZarn" of session "isZarn"
// names the data directory.
//
// Keys and ranges. SetKey and EditKey enter dsSetKey on the lookup key
// (EditKey keeping its values); field writes then go into the key, and
// Post keeps it, Cancel restores it. FindKey and FindNearest assign their
// values to the index fields in order ("Field index out of range" past the
// index's fields, "No fields defined for the current index" without any,
// "Cannot access index field '%s'" for an index field the dataset lacks)
// and search. Ranges work the same on their start and end keys; ApplyRange
// with unchanged bounds does nothing.
//
// Master and detail. With MasterSource and MasterFields the table shows the
// range of its current index whose leading fields equal the master's link
// fields, following the master's active record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/cairn_dataset.h"
#include "components/cairn_table_defs.h"
#include "engine/table/table_description.h"
#include "toolkit/data_links.h"
#include "toolkit/small_set.h"

namespace cairn {

class TCairnDatabase;
class TCairnSession;
class TStream;

// Why a dataset holds its database.
enum TDBFlag { dbfOpened, dbfPrepared, dbfExecuting, dbfFieldList, dbfIndexList, dbfProvider };
using TDBFlags = TSmallSet<TDBFlag>;

class TCairnDBDataSet : public TCairnDataSet {
 public:
  explicit TCairnDBDataSet(TComponent* owner) : TCairnDataSet(owner) {}

  // Require a closed dataset.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  // The database while it is held; null otherwise.
  TCairnDatabase* Database() const { return FDatabase; }
  TDBFlags DBFlags() const { return FDBFlags; }

  // The database is disconnecting: the dataset closes and lets go of
  // whatever it keeps in the database's directory.
  virtual void DatabaseClosing() { Close(); }

  // Delimited text and the stream image of the dataset's records, through
  // the cursor the dataset names for them (a table: its open cursor or one
  // opened shared for the call; a query: its open result); an open dataset
  // is brought to browse mode first, and is brought up to date afterwards,
  // also after a failure. The field lists name the fields in the order of
  // the text's columns (empty: every field in order); an import leaves a
  // column of a name the cursor lacks unread, an export refuses such a
  // name (9985). More than 1024 names raise 9492. Returns the number of
  // records read or written.
  int32_t ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                      const std::vector<std::string>& fieldsToImport = {},
                      const std::string& dateFormat = "yyyy-mm-dd",
                      const std::string& timeFormat = "hh:mm:ss.zzz ampm", char decSeparator = '.');
  int32_t ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                      const std::vector<std::string>& fieldsToExport = {},
                      const std::string& dateFormat = "yyyy-mm-dd",
                      const std::string& timeFormat = "hh:mm:ss.zzz ampm", char decSeparator = '.');
  // The whole source from its start; appends its records.
  void LoadFromStream(TStream& source);
  // Replaces the destination's contents by the image.
  void SaveToStream(TStream& dest);
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress,
      OnSaveToStreamProgress;
  // The reports of restructuring and maintenance: a table's own methods, or
  // the statements of those kinds that a query runs.
  TProgressEvent OnAlterProgress, OnIndexProgress, OnOptimizeProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

 protected:
  // Sets or clears a reason; the first opens the database, the last closes
  // it.
  void SetDBFlag(TDBFlag flag, bool value);
  // Runs a transfer of records on the dataset's cursor for them.
  virtual void WithTransferCursor(const std::function<void(TDataCursor&)>& work) = 0;
  // The session named by SessionName ("Session name '%s' is not valid").
  TCairnSession& DBSession() const;

 private:
  void OpenDatabase();
  void CloseDatabase();
  // Runs a transfer (WithTransferCursor), the open dataset at rest around
  // it; with reread its rows are read again afterwards.
  template <class F>
  void TransferRecords(bool reread, F&& work);
  // The engine definitions of the named fields in order (every field when
  // none are named); a name the cursor lacks gives an empty slot with
  // keepUnknown, else raises 9985.
  static std::vector<TFieldDefinition> TransferFields(TDataCursor& cursor,
                                                      const std::vector<std::string>& names,
                                                      bool keepUnknown);

  TDBFlags FDBFlags;
  TCairnDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
};

class TCairnTable : public TCairnDBDataSet {
 public:
  explicit TCairnTable(TComponent* owner);
  ~TCairnTable() override;

  // A name that is a path ("/" or "\") is split: its directory, with the
  // trailing delimiter, becomes DatabaseName. Requires a closed table.
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& name);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // Also true once the engine opened the table read-only on its own.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // The order: an index by name (empty: the primary index), or the index
  // whose fields match "A;B". Setting either while open switches the
  // cursor's order and rebuilds the buffers around the active record.
  const std::string& IndexName() const;
  void SetIndexName(const std::string& name);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& names);
  // The number of fields of the current index.
  int IndexFieldCount() const { return static_cast<int>(IndexFieldMap().size()); }
  // The names of the table's indexes; the primary index is "" unless named.
  std::vector<std::string> GetIndexNames();

  // Keys.
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TValue>& values);
  void FindNearest(const std::vector<TValue>& values);
  // The number of index fields the lookup key uses.
  int KeyFieldCount();
  void SetKeyFieldCount(int count);

  // Ranges.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TValue>& startValues, const std::vector<TValue>& endValues);
  bool Ranged() const { return FHandle != nullptr && FHandle->RangeInEffect(); }

  // Master and detail. "Circular data links are not allowed" for a source
  // whose chain leads back here.
  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& names);
  TDataSource* GetDataSource() const override { return MasterSource(); }

  // Makes this table's active record the one the other table shows; both
  // must present the same table of the same database ("Source and
  // destination tables are incompatible").
  void GotoCurrent(TCairnTable& table);

  // ---- Definitions and maintenance (cairn_table_maintenance.cpp) ----
  // Each operation holds the database while it runs and works on the open
  // cursor or on one made for the call and freed again, also on failure.
  // Those that rebuild or remove the table require it closed.
  TCairnFieldDefs& TableFieldDefs() { return FTableFieldDefs; }
  TCairnIndexDefs& IndexDefs() { return FIndexDefs; }
  // From TableFieldDefs (numbered by position; when empty, the declared
  // data fields, else the dataset's definitions) and IndexDefs (one primary
  // index at most, which goes first: "Only one primary index allowed per
  // table"; without one the automatic primary index on RecordID).
  void CreateTable(const TCairnTableProperties& properties = {});
  // The same from the table's own definitions as edited: a field keeps its
  // number, a new one (FieldNo 0) takes one above every number of the
  // table and of the definitions.
  void AlterTable(const TCairnTableProperties& properties, bool suppressBackups = false);
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = {}, TIndexCompression compression = icNone,
                bool noKeyStatistics = false);
  // The open table ordered by that index goes to the primary index.
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  void EmptyTable();
  void DeleteTable();
  void RenameTable(const std::string& newTableName);
  void CopyTable(const std::string& newDatabaseName, const std::string& newTableName);
  void OptimizeTable(const std::string& optimizeIndexName = {}, bool suppressBackups = false);
  // True when nothing was found.
  bool VerifyTable();
  bool RepairTable(bool forceIndexRebuild = false);
  void UpgradeTable();
  // On the open table.
  void LockTable();
  void UnlockTable();
  bool RecordIsLocked();
  bool TableIsLocked();
  bool LockSemaphore(int32_t value);
  bool UnlockSemaphore(int32_t value);

  // The table's information, from the open cursor or one opened shared for
  // the call.
  TCairnTableInfo TableInfo();
  // An open table is always there; otherwise false without a connected
  // database or a table name.
  bool Exists();
  // The database directory with a trailing delimiter (a backslash unless it
  // has one), then the table name.
  std::string FullTableName();
  // Of the open table.
  int32_t PhysicalRecordCount();
  int64_t TableSize();

  TProgressEvent OnCopyProgress;

 protected:
  TDataCursor& OpenHandle() override;
  void CloseHandle() override;
  bool ReadOnlyDataSet() const override { return FReadOnly; }
  void InitFieldDefsClosed() override;
  void InitNewRecord(TRecordBuffer buffer) override;
  void InternalOpen() override;
  void CachedUpdatesBegin() override;
  void CachedUpdatesEnd() override;
  void WithTransferCursor(const std::function<void(TDataCursor&)>& work) override;

 private:
  void SwitchIndex(const std::string& name, bool fieldsIndex);
  // The index layout, buffers and master range of the cursor's order, and
  // the rows around the active record.
  void RebuildAroundOrder();
  void EnterKeyState(TKeyIndex index, bool clear);
  // Clears a key buffer and writes values into its index fields in order.
  void SetKeyFields(TKeyIndex index, const std::vector<TValue>& values);
  // GotoKey, or with nearest GotoNearest.
  bool SearchKey(bool nearest);
  // The name of an index field for messages.
  std::string IndexFieldName(uint16_t fieldNo);
  // Hands the range being edited to the cursor unless it is the range in
  // effect already; true when it did.
  bool SetCursorRange();
  // The master's link values as the range, without moving.
  void SetMasterRange();
  void MasterChanged();
  // A cursor on the table of this dataset, not opened yet.
  TDataCursor& MakeCursor();

  // ---- Definitions and maintenance ----
  friend class TCairnFieldDefs;
  friend class TCairnIndexDefs;
  // Reads the field definitions (and with indexes the index definitions)
  // from the table.
  void RefreshDefinitions(bool indexes);
  // Runs work holding the database for reason, on the open cursor when
  // open is allowed and there is one, else on a cursor made for the call
  // and freed afterwards: opened exclusive, shared or as the table's
  // Exclusive says, or not opened.
  enum TCallCursor { ccOpenOrExclusive, ccOpenOrShared, ccOpen, ccClosed };
  void WithOperationCursor(TCallCursor mode, TDBFlag reason,
                           const std::function<void(TDataCursor&)>& work);
  // The description CreateTable and AlterTable hand to the engine; numbers
  // the definitions that have none.
  TTableDescription DescribeTable(const TCairnTableProperties& properties, bool alter);
  // After an index change of the open table: its order again (or the
  // primary index), its buffers around the active record.
  void RestoreOrder(bool toPrimary);
  TCairnFieldDefs FTableFieldDefs{*this};
  TCairnIndexDefs FIndexDefs{*this};

  std::string FTableName;
  std::string FIndexName;
  bool FFieldsIndex = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  TMasterDataLink FMasterLink;
  // The master link, kept aside while cached updates run.
  TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;
};

}  // namespace cairn
