// A data link that writes down what it hears, and a dataset fixture of ten
// rows named "a" to "j", for the toolkit's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/memory_dataset.h"
#include "toolkit/data_source.h"
#include "toolkit/field.h"

namespace cairn::test {

class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> Events;

  // The events heard since the last call.
  std::vector<std::string> Take() { return std::exchange(Events, {}); }

 protected:
  void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { Events.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    Events.push_back(field != nullptr ? "record changed " + field->FieldName() : "record changed");
  }
  void DataSetChanged() override { Events.push_back("dataset changed"); }
  void DataSetScrolled(int distance) override {
    Events.push_back("scrolled " + std::to_string(distance));
  }
  void LayoutChanged() override { Events.push_back("layout changed"); }
  void UpdateData() override { Events.push_back("update data"); }
  void CheckBrowseMode() override { Events.push_back("check browse mode"); }
  void FocusControl(TField* field) override { Events.push_back("focus " + field->FieldName()); }
};

// Columns Name (string of 10, unique), Count (integer) and Notes (memo);
// rows "a" to "j" with counts 1 to 10. The link asks for Buffers buffers.
class TTenRows : public ::testing::Test {
 protected:
  explicit TTenRows(int buffers = 1) {
    Data.AddColumn("Name", ftString, 10);
    Data.AddColumn("Count", ftInteger);
    Data.AddColumn("Notes", ftMemo);
    Data.SetUniqueColumn("Name");
    for (int i = 0; i < 10; ++i)
      Data.AddRow({std::string(1, static_cast<char>('a' + i)), i + 1, TValue()});
    Link.SetBufferCount(buffers);
    Link.SetDataSource(&Source);
    Source.SetDataSet(&Data);
  }

  std::string Name() { return Data.FieldByName("Name")->AsString(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Data.RowCount(); ++i) names.push_back(Data.RowText(i, "Name"));
    return names;
  }

  TMemoryDataSet Data{nullptr};
  TDataSource Source{nullptr};
  TRecordingLink Link;
};

}  // namespace cairn::test
