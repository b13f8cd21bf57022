#include "toolkit/field.h"

#include <gtest/gtest.h>

#include "platform/value_text.h"
#include "tests/support/memory_dataset.h"
#include "tests/support/temp_dir.h"
#include "toolkit/binary_fields.h"
#include "toolkit/date_time_fields.h"
#include "toolkit/exceptions.h"
#include "toolkit/numeric_fields.h"
#include "toolkit/string_fields.h"

namespace cairn::test {
namespace {

template <class F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const EError& e) {
    return e.Message();
  }
  return "no error";
}

// One column of each type, opened and in insert state.
class TFieldTypes : public ::testing::Test {
 protected:
  TFieldTypes() {
    Data.AddColumn("Text", ftString, 5);
    Data.AddColumn("Fixed", ftFixedChar, 4);
    Data.AddColumn("Wide", ftWideString, 3);
    Data.AddColumn("Guid", ftGuid, 38);
    Data.AddColumn("Small", ftSmallint);
    Data.AddColumn("Word", ftWord);
    Data.AddColumn("Int", ftInteger);
    Data.AddColumn("Auto", ftAutoInc);
    Data.AddColumn("Large", ftLargeint);
    Data.AddColumn("Float", ftFloat);
    Data.AddColumn("Money", ftCurrency);
    Data.AddColumn("Decimal", ftBCD, 2);
    Data.AddColumn("Flag", ftBoolean);
    Data.AddColumn("Day", ftDate);
    Data.AddColumn("Clock", ftTime);
    Data.AddColumn("Stamp", ftDateTime);
    Data.AddColumn("Raw", ftBytes, 4);
    Data.AddColumn("Var", ftVarBytes, 6);
    Data.AddColumn("Memo", ftMemo);
    Data.AddColumn("Picture", ftGraphic);
    Data.Open();
    Data.Append();
  }

  TField* F(const char* name) { return Data.FieldByName(name); }

  TMemoryDataSet Data{nullptr};
};

TEST_F(TFieldTypes, EachTypeHasItsClassAndNativeSize) {
  struct {
    const char* Name;
    TFieldType Type;
    int DataSize;
    bool IsRightClass;
  } cases[] = {
      {"Text", ftString, 6, dynamic_cast<TStringField*>(F("Text")) != nullptr},
      {"Fixed", ftFixedChar, 5, static_cast<TStringField*>(F("Fixed"))->FixedChar()},
      {"Wide", ftWideString, 7, dynamic_cast<TWideStringField*>(F("Wide")) != nullptr},
      {"Guid", ftGuid, 39, dynamic_cast<TGuidField*>(F("Guid")) != nullptr},
      {"Small", ftSmallint, 2, dynamic_cast<TSmallintField*>(F("Small")) != nullptr},
      {"Word", ftWord, 2, dynamic_cast<TWordField*>(F("Word")) != nullptr},
      {"Int", ftInteger, 4, dynamic_cast<TIntegerField*>(F("Int")) != nullptr},
      {"Auto", ftAutoInc, 4, dynamic_cast<TAutoIncField*>(F("Auto")) != nullptr},
      {"Large", ftLargeint, 8, dynamic_cast<TLargeintField*>(F("Large")) != nullptr},
      {"Float", ftFloat, 8, dynamic_cast<TFloatField*>(F("Float")) != nullptr},
      {"Money", ftCurrency, 8, dynamic_cast<TCurrencyField*>(F("Money")) != nullptr},
      {"Decimal", ftBCD, 8, dynamic_cast<TBCDField*>(F("Decimal")) != nullptr},
      {"Flag", ftBoolean, 2, dynamic_cast<TBooleanField*>(F("Flag")) != nullptr},
      {"Day", ftDate, 4, dynamic_cast<TDateField*>(F("Day")) != nullptr},
      {"Clock", ftTime, 4, dynamic_cast<TTimeField*>(F("Clock")) != nullptr},
      {"Stamp", ftDateTime, 8, dynamic_cast<TDateTimeField*>(F("Stamp")) != nullptr},
      {"Raw", ftBytes, 4, dynamic_cast<TBytesField*>(F("Raw")) != nullptr},
      {"Var", ftVarBytes, 6, dynamic_cast<TVarBytesField*>(F("Var")) != nullptr},
      {"Memo", ftMemo, 0, dynamic_cast<TMemoField*>(F("Memo")) != nullptr},
      {"Picture", ftGraphic, 0, dynamic_cast<TGraphicField*>(F("Picture")) != nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(F(c.Name)->DataType(), c.Type);
    EXPECT_EQ(F(c.Name)->DataSize(), c.DataSize);
    EXPECT_TRUE(c.IsRightClass);
    EXPECT_EQ(F(c.Name)->IsBlob(), IsBlobType(c.Type));
    EXPECT_TRUE(F(c.Name)->IsNull());
  }
  EXPECT_EQ(F("Text")->FieldNo(), 1);
  EXPECT_EQ(F("Picture")->FieldNo(), 20);
  EXPECT_EQ(F("Var")->Index(), 17);
}

TEST_F(TFieldTypes, TextIsCutAtItsByteSizeOnACharacterBoundary) {
  struct {
    const char* Field;
    const char* Written;
    const char* Read;
  } cases[] = {
      {"Text", "abcde", "abcde"},
      {"Text", "abcdef", "abcde"},
      {"Text", "abcd\xC3\xA9", "abcd"},  // the é would need bytes 5 and 6
      {"Text",
       "a\xE2\x82\xAC"
       "b",
       "a\xE2\x82\xAC"
       "b"},
      {"Fixed", "ab  ", "ab  "},
      {"Wide", "\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"},  // 6 bytes fit 2 * 3
      {"Wide", "abcdefg", "abcdef"},
      {"Wide", "abcde\xC3\xA9", "abcde"},
      {"Guid", "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}"},
      {"Guid", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    F(c.Field)->SetAsString(c.Written);
    EXPECT_EQ(F(c.Field)->AsString(), c.Read);
  }
  EXPECT_EQ(ErrorOf([&] { F("Guid")->SetAsString("{not-a-guid}"); }),
            "'{not-a-guid}' is not a valid GUID value");
  F("Text")->SetAsInteger(12);
  EXPECT_EQ(F("Text")->AsInteger(), 12);
  EXPECT_EQ(ErrorOf([&] { F("Text")->SetAsString("x1"), F("Text")->AsInteger(); }),
            "'x1' is not a valid integer value");
}

TEST_F(TFieldTypes, NumbersKeepTheirRangeAndTheirForm) {
  struct {
    const char* Field;
    TValue Written;
    std::string Read;  // the text, or the error
  } cases[] = {
      {"Small", -32768, "-32768"},
      {"Small", 32768,
       "32768 is not a valid value for field 'Small'. The allowed range is "
       "-32768 to 32767"},
      {"Word", 65535, "65535"},
      {"Word", -1, "-1 is not a valid value for field 'Word'. The allowed range is 0 to 65535"},
      {"Int", "2147483647", "2147483647"},
      {"Int", 2.5, "3"},
      {"Large", int64_t{1} << 60, "1152921504606846976"},
      {"Float", "0.1", "0.1"},
      {"Money", 19.99, "19.99"},
      {"Decimal", "12.345", "12.34"},
      {"Decimal", 3, "3.00"},
      {"Flag", "True", "True"},
      {"Flag", 0, "False"},
      {"Flag", "maybe", "'maybe' is not a valid boolean value"},
      {"Int", "many", "'many' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Read);
    std::string got = ErrorOf([&] { F(c.Field)->SetAsValue(c.Written); });
    EXPECT_EQ(got == "no error" ? F(c.Field)->AsString() : got, c.Read);
  }
  F("Decimal")->SetAsCurrency(12345);
  EXPECT_EQ(F("Decimal")->AsValue(), TValue(TCurrency{12345}));
  EXPECT_DOUBLE_EQ(F("Decimal")->AsFloat(), 1.2345);
  F("Large")->SetAsLargeInt(-7);
  EXPECT_EQ(F("Large")->AsLargeInt(), -7);
  F("Flag")->SetAsBoolean(true);
  EXPECT_TRUE(F("Flag")->AsBoolean());
}

TEST_F(TFieldTypes, DatesAndTimesUseTheCanonicalTexts) {
  F("Day")->SetAsString("2024-02-29");
  EXPECT_EQ(F("Day")->AsString(), "2024-02-29");
  EXPECT_EQ(F("Day")->AsDateTime().DayNumber(), EncodeDate(2024, 2, 29));
  F("Clock")->SetAsString("13:05:07");
  EXPECT_EQ(F("Clock")->AsString(), "13:05:07");
  F("Stamp")->SetAsString("1999-12-31 23:59");
  EXPECT_EQ(F("Stamp")->AsString(), "1999-12-31 23:59");
  // A date and time written to a date keeps the date, to a time the time.
  F("Day")->SetAsDateTime(F("Stamp")->AsDateTime());
  F("Clock")->SetAsDateTime(F("Stamp")->AsDateTime());
  EXPECT_EQ(F("Day")->AsString(), "1999-12-31");
  EXPECT_EQ(F("Clock")->AsString(), "23:59");
  EXPECT_EQ(ErrorOf([&] { F("Day")->SetAsString("2023-02-29"); }),
            "'2023-02-29' is not a valid date");
  EXPECT_EQ(ErrorOf([&] { F("Clock")->SetAsString("25:00"); }), "'25:00' is not a valid time");
  F("Day")->SetAsString("");
  EXPECT_TRUE(F("Day")->IsNull());
  EXPECT_EQ(F("Day")->AsDateTime(), TDateTime());
}

TEST_F(TFieldTypes, BinaryValuesAndBlobsThroughStreams) {
  F("Raw")->SetAsString("ab");
  EXPECT_EQ(F("Raw")->AsValue(), TValue::Bytes(std::string("ab\0\0", 4)));
  F("Var")->SetAsValue(TValue::Bytes("abcdef"));
  EXPECT_EQ(F("Var")->AsValue(), TValue::Bytes("abcd")) << "6 bytes with the length hold 4";
  F("Var")->SetAsString("");
  EXPECT_EQ(F("Var")->AsValue(), TValue::Bytes(""));

  auto* memo = static_cast<TBlobField*>(F("Memo"));
  memo->SetAsString("line one\nline two");
  EXPECT_EQ(memo->AsValue(), TValue("line one\nline two"));
  EXPECT_EQ(memo->BlobSize(), 17);
  TMemoryStream saved;
  memo->SaveToStream(saved);
  EXPECT_EQ(saved.Bytes(), "line one\nline two");
  TTempDir dir;
  memo->SaveToFile(dir.File("memo.txt"));
  auto* picture = static_cast<TBlobField*>(F("Picture"));
  picture->LoadFromFile(dir.File("memo.txt"));
  EXPECT_EQ(picture->AsValue(), TValue::Bytes("line one\nline two"));
  TMemoryStream shorter(std::string("short"));
  picture->LoadFromStream(shorter);
  EXPECT_EQ(picture->AsString(), "short") << "loading replaces the whole value";
  memo->Clear();
  EXPECT_EQ(memo->BlobSize(), 0);
  EXPECT_TRUE(memo->Modified());
  Data.Cancel();
  EXPECT_FALSE(memo->Modified()) << "the flag belongs to the record that was active";
  EXPECT_EQ(Data.OpenBlobCount(), 0);
}

TEST_F(TFieldTypes, NullReadsAsEmptyValues) {
  TField* f = F("Int");
  f->SetAsInteger(5);
  f->Clear();
  EXPECT_TRUE(f->IsNull());
  EXPECT_EQ(f->AsValue(), TValue());
  EXPECT_EQ(f->AsString(), "");
  EXPECT_EQ(f->AsInteger(), 0);
  EXPECT_EQ(f->AsFloat(), 0);
  EXPECT_FALSE(f->AsBoolean());
  f->SetAsValue(TValue(6));
  f->SetAsValue(TValue());
  EXPECT_TRUE(f->IsNull());
}

class TNamesAndCounts : public ::testing::Test {
 protected:
  TNamesAndCounts() {
    Data.AddColumn("Name", ftString, 10);
    Data.AddColumn("Count", ftInteger);
    Data.AddRow({"a", 1});
    Data.AddRow({"b", 2});
  }

  TMemoryDataSet Data{nullptr};
};

TEST_F(TNamesAndCounts, ValidateSeesTheProposedValueAndMayRefuseIt) {
  Data.Open();
  TField* count = Data.FieldByName("Count");
  std::vector<std::string> log;
  count->OnValidate = [&](TField& f) {
    log.push_back("validate " + f.AsString());
    if (f.AsInteger() < 0) DatabaseError("Count must not be negative");
  };
  count->OnChange = [&](TField& f) { log.push_back("change " + f.AsString()); };
  Data.Edit();
  count->SetAsInteger(5);
  EXPECT_EQ(ErrorOf([&] { count->SetAsInteger(-1); }), "Count must not be negative");
  EXPECT_EQ(count->AsInteger(), 5) << "a refused value is not stored";
  count->Clear();
  EXPECT_EQ(log, (std::vector<std::string>{"validate 5", "change 5", "validate -1", "validate ",
                                           "change "}));
}

TEST_F(TNamesAndCounts, DeclaredFieldsWithCalculatedAndLookupOnes) {
  TMemoryDataSet colours(nullptr);
  colours.AddColumn("Number", ftInteger);
  colours.AddColumn("Colour", ftString, 10);
  colours.AddRow({1, "red"});
  colours.AddRow({2, "green"});

  TComponent form(nullptr);
  auto* name = TComponent::Create<TStringField>(&form);
  name->SetFieldName("Name");
  name->SetSize(10);
  name->SetDisplayLabel("Entry Name");
  name->SetOrigin("itzarn.Name");
  auto* count = TComponent::Create<TIntegerField>(&form);
  count->SetFieldName("Count");
  auto* label = TComponent::Create<TStringField>(&form);
  label->SetFieldName("Label");
  label->SetFieldKind(fkCalculated);
  label->SetSize(20);
  auto* colour = TComponent::Create<TStringField>(&form);
  colour->SetFieldName("Colour");
  colour->SetFieldKind(fkLookup);
  colour->SetSize(10);
  colour->SetKeyFields("Count");
  colour->SetLookupKeyFields("Number");
  colour->SetLookupResultField("Colour");
  for (TField* f : std::vector<TField*>{name, count, label, colour}) f->SetDataSet(&Data);

  EXPECT_EQ(ErrorOf([&] { Data.Open(); }), "Lookup information for field 'Colour' is incomplete");
  colour->SetLookupDataSet(&colours);
  colours.Open();
  Data.OnCalcFields = [&](TDataSet& d) {
    EXPECT_EQ(d.State(), dsCalcFields);
    label->SetAsString(name->AsString() + "#" + count->AsString());
  };
  Data.Open();
  EXPECT_FALSE(Data.DefaultFields());
  EXPECT_EQ(label->Offset(), 0);
  EXPECT_EQ(colour->Offset(), 22) << "after the label's flag byte and 21 bytes";
  EXPECT_EQ(label->FieldNo(), 0);
  EXPECT_EQ(name->DisplayName(), "Entry Name");
  EXPECT_EQ(count->DisplayName(), "Count");
  EXPECT_EQ(name->Origin(), "itzarn.Name");
  EXPECT_EQ(label->AsString(), "a#1");
  EXPECT_EQ(colour->AsString(), "red");
  EXPECT_FALSE(colour->CanModify());
  Data.Next();
  EXPECT_EQ(label->AsString(), "b#2");
  EXPECT_EQ(colour->AsString(), "green");
  Data.Edit();
  count->SetAsInteger(1);
  EXPECT_EQ(label->AsString(), "b#1") << "calculated again after a change in an edit";
  EXPECT_EQ(colour->AsString(), "red");
  Data.Post();
  EXPECT_EQ(Data.FieldValues("Name;Colour"), TValue(std::vector<TValue>{"b", "red"}));

  Data.Close();
  EXPECT_EQ(Data.FieldCount(), 4) << "declared fields stay after a close";
  EXPECT_EQ(label->Offset(), 0);
  colours.Close();
  colour->SetLookupDataSet(nullptr);
}

TEST_F(TNamesAndCounts, LookupFieldsForgetAFreedDataset) {
  auto* colours = new TMemoryDataSet(nullptr);
  auto* colour = TComponent::Create<TStringField>(&Data);
  colour->SetFieldKind(fkLookup);
  colour->SetLookupDataSet(colours);
  delete colours;
  EXPECT_EQ(colour->LookupDataSet(), nullptr);
}

TEST_F(TNamesAndCounts, FieldsJoinClosedDatasetsUnderUniqueNamesAndOfTheirColumnsType) {
  TComponent form(nullptr);
  auto* wrong = TComponent::Create<TStringField>(&form);
  wrong->SetFieldName("Count");
  wrong->SetDataSet(&Data);
  EXPECT_EQ(ErrorOf([&] { Data.Open(); }),
            "Type mismatch for field 'Count', expecting: String actual: Integer");
  auto* twin = TComponent::Create<TIntegerField>(&form);
  twin->SetFieldName("COUNT");
  EXPECT_EQ(ErrorOf([&] { twin->SetDataSet(&Data); }), "Duplicate field name 'COUNT'");
  delete wrong;
  twin->SetDataSet(&Data);
  Data.Open();
  EXPECT_EQ(Data.FieldCount(), 1) << "only the declared fields";
  auto* late = TComponent::Create<TStringField>(&form);
  late->SetFieldName("Name");
  EXPECT_EQ(ErrorOf([&] { late->SetDataSet(&Data); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { twin->SetSize(3); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { Data.FieldByName("Name"); }), "Field 'Name' not found");
}

TEST(FieldDefs, FindAddAndTheTypesWithoutAFieldClass) {
  TMemoryDataSet data(nullptr);
  TFieldDefs& defs = data.FieldDefs();
  defs.Add("Name", ftString, 10, true);
  defs.Add("Id", ftAutoInc, 0, false, 7);
  EXPECT_EQ(defs.Find("name").FieldNo(), 1);
  EXPECT_EQ(defs.Find("ID").FieldNo(), 7);
  EXPECT_TRUE(defs[0].Required());
  EXPECT_EQ(defs.FindDef("other"), nullptr);
  EXPECT_EQ(ErrorOf([&] { defs.Find("other"); }), "Field 'other' not found");
  EXPECT_EQ(ErrorOf([&] { defs.Add("NAME", ftInteger); }), "Duplicate field name 'NAME'");
  EXPECT_EQ(ErrorOf([&] { CreateFieldOfType(ftUnknown, nullptr, "X"); }),
            "Field 'X' is of an unknown type");
  for (TFieldType t : {ftCursor, ftADT, ftArray, ftReference, ftDataSet})
    EXPECT_EQ(ErrorOf([&] { CreateFieldOfType(t, nullptr, "Y"); }),
              "Field 'Y' is of an unsupported type");
  TField* f = defs[0].CreateField(&data, data);
  EXPECT_EQ(f->FieldName(), "Name");
  EXPECT_EQ(f->Size(), 10);
  EXPECT_TRUE(f->Required());
  EXPECT_EQ(f->DataSet(), &data);
}

}  // namespace
}  // namespace cairn::test
