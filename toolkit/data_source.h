// Data sources and data links: how controls and other datasets follow a
// dataset.
//
// A data source (a component) connects one dataset to any number of data
// links; a link (a plain object, owned by its control or dataset) follows
// the dataset through the source it is set to. The dataset's DataEvent
// reaches every link of every source of it, and each link turns the event
// into one of its virtuals:
//
//   deUpdateState      ActiveChanged (the link became active or inactive:
//                      source enabled and dataset open) and EditingChanged
//                      (the dataset entered or left an edit state while the
//                      link is active and not read-only)
//   deFieldChange      RecordChanged(field); deRecordChange RecordChanged(null)
//   deDataSetChange    DataSetChanged; deDataSetScroll DataSetScrolled(distance);
//                      deLayoutChange LayoutChanged
//   deUpdateRecord     UpdateData (write pending edits into the fields)
//   deCheckBrowseMode  CheckBrowseMode
//   deFocusControl     FocusControl(field)
//
// By default DataSetScrolled and LayoutChanged call DataSetChanged, and that
// calls RecordChanged(null): a link that only shows the active record needs
// RecordChanged alone.
//
// A link's window. A link may show several records (a grid): it asks for
// BufferCount buffers, and the dataset keeps at least that many. The link
// sees the window [FirstRecord, FirstRecord + BufferCount) of the dataset's
// ring, kept around the active record; ActiveRecord is the active record's
// place in it, RecordCount the rows the window holds. DataSetScrolled gets
// how many rows the window moved (positive: towards the end).
#pragma once

#include <functional>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/db_types.h"

namespace cairn {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

using TDataSourceNotifyEvent = std::function<void(TDataSource&)>;
using TDataChangeEvent = std::function<void(TDataSource&, TField* field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner) : TComponent(owner) {}
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Raises "Circular data links are not allowed" for a dataset whose master
  // chain leads back to this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Edit puts the dataset into dsEdit (default true).
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool autoEdit) { FAutoEdit = autoEdit; }
  // The dataset's state, dsInactive while disabled or without a dataset.
  TDataSetState State() const { return FState; }
  // Starts an edit of the dataset in dsBrowse, when AutoEdit allows.
  void Edit();
  // The dataset's master chain (TDataSet::GetDataSource, followed on)
  // leads to this source.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

  TDataSourceNotifyEvent OnStateChange;
  // A record or field change, a scroll or a layout change; the field for a
  // field change, else null.
  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnUpdateData;

 private:
  friend class TDataLink;
  friend class TDataSet;

  void DataEvent(TDataEvent event, TField* field, int info);
  void NotifyDataLinks(TDataEvent event, TField* field, int info);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);

  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int count);
  // The active record's place in the window; 0 while inactive.
  int ActiveRecord() const;
  // Makes the record at that place of the window active, to read its
  // fields (a grid painting its rows); the caller puts the old one back.
  void SetActiveRecord(int index);
  // The rows in the window.
  int RecordCount() const;

  // Starts an edit through the source (unless read-only); true when the
  // link is editing then.
  bool Edit();
  // Writes the pending edits through UpdateData.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void RecordChanged(TField*) {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField*) {}

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();
  void UpdateRange();
  // The dataset of an active link, which always has a source and a dataset.
  TDataSet& Followed() const;

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  int FBufferCount = 1;
  int FFirstRecord = 0;
};

}  // namespace cairn
