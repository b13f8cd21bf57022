// The two data links the controls and the dataset components use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/data_source.h"

namespace cairn {

class TDataSet;
class TField;

// Binds a control to one field of the active record. The control shows the
// field's value in OnDataChange, calls Edit before it lets the user type,
// then Modified; the next UpdateRecord (a post, or the control leaving)
// calls OnUpdateData, where the control writes its text into the field.
// OnEditingChange tells it to allow or end typing, OnActiveChange that the
// dataset opened or closed, OnFocusControl to take the focus.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  // The field while the link is active and the dataset has it; else null.
  TField* Field() const { return FField; }
  bool CanModify() const;
  // Starts an edit when the field can be modified; true when editing.
  bool Edit();
  // The user changed the control's value.
  void Modified() { FModified = true; }
  // Drops the user's change: the control shows the field's value again.
  void Reset();

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;
  std::function<void()> OnFocusControl;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  void FocusControl(TField* field) override;

 private:
  void UpdateField();

  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

// Links a detail dataset to its master: the master fields named in
// FieldNames ("A;B") are looked up when the master opens or changes its
// layout. While the detail is open, OnMasterChange runs when the master's
// active record or one of those fields changes (not while the master edits a
// key) and when the master opens with fields to link; OnMasterDisable runs
// when the link ends (the master closes, or no fields are named). Before the master leaves a record
// the detail's pending edit is posted or cancelled.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet& detail) : FDetail(detail) {}

  TDataSet& DetailDataSet() const { return FDetail; }
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet& FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace cairn
