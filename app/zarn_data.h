// The password book's non-visual components, as the main window owns them:
// the engine component ieZarn, the session isZarn, the database dbZarn over
// the data directory, the table taZarn on "itzarn" in the order of "ixName"
// with its declared fields, and the data source dsZarn the controls follow.
//
// The fields are declared here, so the field list is fixed: a table that
// lacks one of them, or has it with another type, does not open. The
// session keeps its default private directory, the per-user one, so that
// a rebuild's deciphered temporary files never lie in a directory that
// other users share. The components are freed with this object, the table
// closed first.
#pragma once

#include <memory>
#include <string>

#include "toolkit/component.h"

namespace cairn {

class TAutoIncField;
class TCairnDatabase;
class TCairnEngine;
class TCairnSession;
class TCairnTable;
class TDataSource;
class TMemoField;
class TStringField;

class TZarnData {
 public:
  // directory: the data directory, as the database component takes it.
  explicit TZarnData(const std::string& directory);
  ~TZarnData();
  TZarnData(const TZarnData&) = delete;
  TZarnData& operator=(const TZarnData&) = delete;

  TCairnEngine& Engine() const { return *FEngine; }
  TCairnSession& Session() const { return *FSession; }
  TCairnDatabase& Database() const { return *FDatabase; }
  TCairnTable& Table() const { return *FTable; }
  TDataSource& Source() const { return *FSource; }

  TAutoIncField& PassID() const { return *FPassID; }
  TStringField& Name() const { return *FName; }
  TStringField& Username() const { return *FUsername; }
  TStringField& Password1() const { return *FPassword1; }
  TStringField& Password2() const { return *FPassword2; }
  TMemoField& Notes() const { return *FNotes; }

 private:
  std::unique_ptr<TComponent> FOwner;
  TCairnTable* FTable;
  TAutoIncField* FPassID;
  TStringField* FName;
  TStringField* FUsername;
  TStringField* FPassword1;
  TStringField* FPassword2;
  TMemoField* FNotes;
  TCairnSession* FSession;
  TCairnEngine* FEngine;
  TCairnDatabase* FDatabase;
  TDataSource* FSource;
};

}  // namespace cairn
