#include "engine/sql/table_definition_text.h"

#include <array>

#include "engine/expr/expression_description.h"
#include "engine/expr/expression_parser.h"
#include "platform/text.h"

namespace cairn {
namespace {

std::string Name(std::string_view name) {
  std::string text = "\"";
  for (char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + '"';
}

std::string StringConstant(std::string_view value) {
  std::string text = "'";
  for (char c : value) {
    if (c == '\'') text += '\'';
    text += c;
  }
  return text + '\'';
}

// A stored default, minimum or maximum as the clause that gives it: the
// words and signed numbers as they stand, any other text as a string.
std::string BoundValue(std::string_view value) {
  static constexpr std::array<std::string_view, 6> kWords = {
      "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"};
  for (std::string_view word : kWords) {
    if (SameText(value, word)) return std::string(value);
  }
  std::string_view number = value;
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) number.remove_prefix(1);
  bool numeric = !number.empty() && number[0] >= '0' && number[0] <= '9';
  for (size_t i = 0; numeric && i < number.size(); ++i) {
    const char c = number[i];
    const bool exponentSign =
        (c == '+' || c == '-') && (number[i - 1] == 'E' || number[i - 1] == 'e');
    numeric = (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == 'e' || exponentSign;
  }
  return numeric ? std::string(value) : StringConstant(value);
}

// A set of characters as a constant text: the printable ones quoted, the
// others by their codes, joined with "+".
std::string CharSetConstant(const TCharSet& set) {
  std::string text;
  std::string quoted;
  const auto flush = [&] {
    if (quoted.empty()) return;
    text += (text.empty() ? "" : " + ") + StringConstant(quoted);
    quoted.clear();
  };
  for (size_t c = 1; c < set.size(); ++c) {
    if (!set[c]) continue;
    if (c > ' ' && c < 127) {
      quoted += static_cast<char>(c);
    } else {
      flush();
      text += (text.empty() ? "#" : " + #") + std::to_string(c);
    }
  }
  flush();
  return text.empty() ? "''" : text;
}

std::string TypeText(const TFieldDefinition& field) {
  if (field.DataType == dtBCD) return "DECIMAL(32, " + std::to_string(field.Decimals) + ")";
  return DataTypeText({field.DataType, field.SubType, field.Length, field.Decimals});
}

std::string ColumnText(const TFieldDefinition& field) {
  std::string text = Name(field.FieldName) + " " + TypeText(field);
  if (!field.Description.empty()) text += " DESCRIPTION " + StringConstant(field.Description);
  if (field.Required) text += " NOT NULL";
  if (!field.Default.empty()) text += " DEFAULT " + BoundValue(field.Default);
  if (!field.Minimum.empty()) text += " MIN " + BoundValue(field.Minimum);
  if (!field.Maximum.empty()) text += " MAX " + BoundValue(field.Maximum);
  if (field.CharCase == fcUpperCase) text += " CHARCASE UPPER";
  if (field.CharCase == fcLowerCase) text += " CHARCASE LOWER";
  if (field.Compression != 0) text += " COMPRESS " + std::to_string(field.Compression);
  return text;
}

std::string KeyFieldName(const TTableDescription& d, uint16_t fieldNum) {
  if (fieldNum == kRecordIDFieldNum) return "RecordID";
  if (fieldNum == kRecordHashFieldNum) return "RecordHash";
  for (const TFieldDefinition& field : d.Fields) {
    if (field.FieldNum == fieldNum) return Name(field.FieldName);
  }
  return Name(std::to_string(fieldNum));
}

std::string KeyColumns(const TTableDescription& d, const TIndexDefinition& index) {
  std::string text = "(";
  for (size_t i = 0; i < index.KeyFieldCount; ++i) {
    if (i > 0) text += ", ";
    text += KeyFieldName(d, index.KeyFields[i]);
    if (index.KeyDescendingFields[i]) text += " DESC";
  }
  return text + ")";
}

std::string IndexOptions(const TIndexDefinition& index) {
  static constexpr std::array<std::string_view, 4> kCompression = {"NONE", "DUPBYTE", "TRAILBYTE",
                                                                   "FULL"};
  std::string text;
  if (index.KeyCompressionType != icNone && index.KeyCompressionType < kCompression.size()) {
    text += " COMPRESS ";
    text += kCompression[index.KeyCompressionType];
  }
  if (index.NoKeyStatistics) text += " NOKEYSTATS";
  return text;
}

std::string IndexFlags(const TIndexDefinition& index) {
  return std::string(index.KeyUnique ? "UNIQUE " : "") +
         (index.KeyCaseInsensitive ? "NOCASE " : "");
}

std::string TextIndexText(const TTableDescription& d) {
  const TIndexDefinition& index = d.Indexes[kFullTextIndexPos];
  if (index.KeyFieldCount == 0) return {};
  std::string text = "\n  TEXT INDEX " + KeyColumns(d, index);
  const TTextIndexParams defaults = TTextIndexParams::Defaults();
  const TTextIndexParams& params = d.TextIndexParams;
  if (params.StopWords != defaults.StopWords) {
    std::string words;
    for (const std::string& word : params.StopWords) words += (words.empty() ? "" : " ") + word;
    text += " STOP WORDS " + StringConstant(words);
  }
  if (params.SpaceChars != defaults.SpaceChars) {
    text += " SPACE CHARS " + CharSetConstant(params.SpaceChars);
  }
  if (params.IncludeChars != defaults.IncludeChars) {
    text += " INCLUDE CHARS " + CharSetConstant(params.IncludeChars);
  }
  return text;
}

}  // namespace

std::string TableDefinitionText(std::string_view tableName, const TTableDescription& d) {
  std::string text;
  if (d.Encrypted) text += "-- encrypted: add ENCRYPTED WITH and a password to create it so\n";
  text += "CREATE TABLE " + Name(tableName) + " (";
  for (size_t i = 0; i < d.Fields.size(); ++i) {
    text += (i == 0 ? "\n  " : ",\n  ") + ColumnText(d.Fields[i]);
  }
  const TIndexDefinition& primary = d.Indexes[0];
  if (!primary.IsAutoPrimary()) {
    text += ",\n  " + IndexFlags(primary) + "PRIMARY KEY " + KeyColumns(d, primary) +
            IndexOptions(primary);
  }
  // The options follow the last clause without a comma.
  std::string options = TextIndexText(d);
  if (!d.Description.empty()) options += "\n  DESCRIPTION " + StringConstant(d.Description);
  if (d.IndexPageSize != 4096) options += "\n  INDEX PAGE SIZE " + std::to_string(d.IndexPageSize);
  if (d.BlobBlockSize != 512) options += "\n  BLOB BLOCK SIZE " + std::to_string(d.BlobBlockSize);
  if (d.LocaleID != 0) options += "\n  LOCALE CODE " + std::to_string(d.LocaleID);
  if (d.UserMajorVersion != 1) {
    options += "\n  USER MAJOR VERSION " + std::to_string(d.UserMajorVersion);
  }
  if (d.UserMinorVersion != 0) {
    options += "\n  USER MINOR VERSION " + std::to_string(d.UserMinorVersion);
  }
  text += options + "\n);\n";
  for (int i = 1; i <= d.IndexCount; ++i) {
    const TIndexDefinition& index = d.Indexes[i];
    text += "CREATE " + IndexFlags(index) + "INDEX " + Name(index.IndexName) + " ON " +
            Name(tableName) + " " + KeyColumns(d, index) + IndexOptions(index) + ";\n";
  }
  return text;
}

}  // namespace cairn
