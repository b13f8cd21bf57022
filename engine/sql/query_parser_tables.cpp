// CREATE TABLE, ALTER TABLE, CREATE INDEX and DROP INDEX: columns with their
// attributes, key clauses, index columns and options, and the table options.
#include <algorithm>
#include <span>

#include "engine/sql/query_parser.h"
#include "platform/text.h"

namespace cairn {
namespace {

bool AtAnyOf(const TExpressionParser& parser, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return parser.CheckTokenSymbol(w); });
}

constexpr std::string_view kAlterations[] = {"ADD", "REDEFINE", "DROP"};
constexpr std::string_view kKeyStart[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
constexpr std::string_view kDropKeyStart[] = {"CONSTRAINT", "PRIMARY"};

// The words after which CREATE TABLE has no more columns.
constexpr std::string_view kColumnListEnd[] = {"CONSTRAINT", "PRIMARY",     "UNIQUE", "NOCASE",
                                               "TEXT",       "DESCRIPTION", "BLOB",   "LOCALE",
                                               "ENCRYPTED",  "USER"};

// A second word of REDEFINE that is one of these is not a new name. PRIMARY
// and UNIQUE start the column's key attribute.
constexpr std::string_view kNotANewName[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",      "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",    "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP", "PRIMARY", "UNIQUE"};

constexpr std::string_view kDefaultWords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                              "CURRENT_GUID", "TRUE",         "FALSE"};

}  // namespace

void TQueryParser::ParseCreateTable() {
  Q.FOnlyIfNotExists = ReadIfNotExists();
  Q.FResultTableName = ReadTableName();
  P.ErrorIfNotSkipToken('(');
  while (!P.CheckToken(')') && !AtAnyOf(P, kColumnListEnd)) {
    TCreateField field;
    ParseColumnName(field);
    TDataTypeSpec type;
    P.ParseDataType(type, false);
    ParseColumnType(field, type);
    ParseColumnAttributes(field);
    Q.FCreateFields.push_back(std::move(field));
    if (!P.SkipToken(',')) break;
  }
  if (AtKeyDefinition(false)) Q.FCreateIndexes.push_back(ParseKeyDefinition());
  ParseTableOptions();
  P.ErrorIfNotSkipToken(')');
}

void TQueryParser::ParseAlterTable() {
  Q.FOnlyIfExists = ReadIfExists();
  Q.FResultTableName = ReadTableName();
  while (AtAnyOf(P, kAlterations)) {
    ParseAlteration();
    if (!P.SkipToken(',')) break;
  }
  ParseTableOptions();
  Q.FNoBackups = P.SkipSymbol("NOBACKUP");
}

void TQueryParser::ParseAlteration() {
  const bool add = P.CheckTokenSymbol("ADD");
  const bool redefine = P.CheckTokenSymbol("REDEFINE");
  P.NextToken();
  if (AtKeyDefinition(!add && !redefine)) {
    if (add || redefine) {
      TCreateIndex key = ParseKeyDefinition();
      key.FAddIndex = add;
      key.FRedefineIndex = redefine;
      Q.FCreateIndexes.push_back(std::move(key));
      return;
    }
    TCreateIndex key;
    key.FLine = P.Token().Start.Line;
    key.FColumn = P.Token().Start.Column;
    if (P.SkipSymbol("CONSTRAINT")) key.FConstraintName = ReadName("constraint name");
    P.ErrorIfNotSkipSymbol("PRIMARY");
    P.ErrorIfNotSkipSymbol("KEY");
    key.FDropIndex = true;
    Q.FCreateIndexes.push_back(std::move(key));
    return;
  }
  P.SkipSymbol("COLUMN");
  TCreateField field;
  field.FAddField = add;
  field.FRedefineField = redefine;
  field.FDropField = !add && !redefine;
  if (add) {
    field.FOnlyIfNotExists = ReadIfNotExists();
  } else {
    field.FOnlyIfExists = ReadIfExists();
  }
  ParseColumnName(field);
  if (field.FDropField) {
    Q.FCreateFields.push_back(std::move(field));
    return;
  }
  TDataTypeSpec type;
  if (add) {
    P.ParseDataType(type, false);
  } else if (!P.ParseDataType(type, true) && P.TokenIsSymbol() && !AtAnyOf(P, kNotANewName)) {
    // A word that names a data type is the type, never a new name.
    field.FNewExpressionTokens = ReadNameToken("column name");
    field.FNewFieldName = field.FNewExpressionTokens->FFieldName;
    field.FNewExpressionLiteral = field.FNewExpressionTokens->FTokenLiteral;
    P.ParseDataType(type, true);
  }
  ParseColumnType(field, type);
  if (P.SkipSymbol("AT")) field.FAtPos = static_cast<int32_t>(ReadInteger(0, INT32_MAX));
  ParseColumnAttributes(field);
  Q.FCreateFields.push_back(std::move(field));
}

void TQueryParser::ParseCreateIndex() {
  Q.FUniqueIndex = P.SkipSymbol("UNIQUE");
  Q.FNoCaseIndex = P.SkipSymbol("NOCASE");
  P.ErrorIfNotSkipSymbol("INDEX");
  Q.FOnlyIfNotExists = ReadIfNotExists();
  TCreateIndex index;
  index.FLine = P.Token().Start.Line;
  index.FColumn = P.Token().Start.Column;
  index.FIndexName = ReadName("index name");
  Q.FResultIndexName = index.FIndexName;
  P.ErrorIfNotSkipSymbol("ON");
  Q.FResultTableName = ReadTableName();
  index.FUnique = Q.FUniqueIndex;
  index.FCaseInsensitive = Q.FNoCaseIndex;
  ParseIndexColumns(index, false);
  ParseIndexOptions(index);
  Q.FCreateIndexes.push_back(std::move(index));
}

void TQueryParser::ParseDropIndex() {
  Q.FOnlyIfExists = ReadIfExists();
  Q.FResultTableName = ReadTableName();
  Q.FResultIndexName = P.SkipToken('.') ? ReadName("index name") : "PRIMARY";
}

void TQueryParser::ParseTableOptions() {
  if (P.SkipSymbol("TEXT")) {
    P.ErrorIfNotSkipSymbol("INDEX");
    Q.FCreateTextIndex = std::make_unique<TCreateIndex>();
    Q.FCreateTextIndex->FTextIndex = true;
    Q.FCreateTextIndex->FIndexName = kFullTextIndexName;
    ParseIndexColumns(*Q.FCreateTextIndex, true);
    if (P.SkipSymbol("STOP")) {
      P.ErrorIfNotSkipSymbol("WORDS");
      const std::string words = ReadConstantText();
      for (size_t start = 0; start < words.size();) {
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
        const auto first = std::find_if_not(words.begin() + start, words.end(), blank);
        const auto last = std::find_if(first, words.end(), blank);
        if (first != last) Q.FStopWords.emplace_back(first, last);
        start = static_cast<size_t>(last - words.begin());
      }
      Q.FStopWordsSet = true;
    }
    if (P.SkipSymbol("SPACE")) {
      P.ErrorIfNotSkipSymbol("CHARS");
      Q.FSpaceChars = ReadConstantText();
      Q.FSpaceCharsSet = true;
    }
    if (P.SkipSymbol("INCLUDE")) {
      P.ErrorIfNotSkipSymbol("CHARS");
      Q.FIncludeChars = ReadConstantText();
      Q.FIncludeCharsSet = true;
    }
  }
  if (P.SkipSymbol("DESCRIPTION")) {
    Q.FDescription = ReadAnyToken();
    Q.FDescriptionSet = true;
  }
  if (P.SkipSymbol("INDEX")) {
    P.ErrorIfNotSkipSymbol("PAGE");
    P.ErrorIfNotSkipSymbol("SIZE");
    Q.FIndexPageSize = static_cast<int32_t>(ReadInteger(0, INT32_MAX));
    Q.FIndexPageSizeSet = true;
  }
  if (P.SkipSymbol("BLOB")) {
    P.ErrorIfNotSkipSymbol("BLOCK");
    P.ErrorIfNotSkipSymbol("SIZE");
    Q.FBlobBlockSize = static_cast<int32_t>(ReadInteger(0, INT32_MAX));
    Q.FBlobBlockSizeSet = true;
  }
  if (P.SkipSymbol("LOCALE")) ReadLocale();
  if (P.SkipSymbol("ENCRYPTED")) ReadEncryption();
  for (int versions = 0; versions < 2 && P.SkipSymbol("USER"); ++versions) {
    const bool major = P.CheckTokenSymbol("MAJOR");
    if (!major && !P.CheckTokenSymbol("MINOR")) P.ExpectedExpressionError("MAJOR or MINOR");
    P.NextToken();
    P.ErrorIfNotSkipSymbol("VERSION");
    const auto version = static_cast<uint16_t>(ReadInteger(0, UINT16_MAX));
    (major ? Q.FUserMajorVersion : Q.FUserMinorVersion) = version;
    (major ? Q.FUserMajorVersionSet : Q.FUserMinorVersionSet) = true;
  }
  if (P.SkipSymbol("LAST")) {
    P.ErrorIfNotSkipSymbol("AUTOINC");
    Q.FLastAutoInc = static_cast<int32_t>(ReadInteger(0, INT32_MAX));
    Q.FStructureAltered = true;
  }
}

void TQueryParser::ParseColumnName(TCreateField& field) {
  field.FExpressionTokens = ReadNameToken("column name");
  field.FFieldName = field.FExpressionTokens->FFieldName;
  field.FExpressionLiteral = field.FExpressionTokens->FTokenLiteral;
}

void TQueryParser::ParseColumnType(TCreateField& field, const TDataTypeSpec& type) {
  field.FDataType = type.DataType;
  field.FSubType = type.SubType;
  field.FLength = type.Length;
  field.FDecimals = type.Decimals;
}

void TQueryParser::ParseColumnAttributes(TCreateField& field) {
  if (P.SkipSymbol("DESCRIPTION")) {
    field.FDescription = ReadAnyToken();
    field.FDescriptionSet = true;
  }
  if (P.SkipSymbol("NOT")) {
    P.ErrorIfNotSkipSymbol("NULL");
    field.FRequired = true;
    field.FRequiredSet = true;
  } else if (P.SkipSymbol("NULLABLE")) {
    field.FRequiredSet = true;
  }
  if (P.CheckTokenSymbol("PRIMARY") || P.CheckTokenSymbol("UNIQUE")) {
    // A key of its own column; a column-level UNIQUE index takes the name
    // of the column.
    TCreateIndex key;
    key.FLine = P.Token().Start.Line;
    key.FColumn = P.Token().Start.Column;
    key.FUnique = true;
    if (P.SkipSymbol("PRIMARY")) {
      P.ErrorIfNotSkipSymbol("KEY");
    } else {
      P.NextToken();
      key.FIndexName = field.FFieldName;
    }
    TCreateIndexField column;
    column.FFieldName = field.FFieldName;
    column.FExpressionTokens = field.FExpressionTokens->Copy();
    column.FExpressionLiteral = field.FExpressionLiteral;
    key.FFieldsList.push_back(std::move(column));
    Q.FCreateIndexes.push_back(std::move(key));
  }
  if (P.SkipSymbol("DEFAULT")) {
    field.FDefaultValue = ReadDefaultValue("default expression");
    field.FDefaultValueSet = true;
  }
  if (P.SkipSymbol("MIN") || P.SkipSymbol("MINIMUM")) {
    field.FMinimumValue = ReadDefaultValue("minimum expression");
    field.FMinimumValueSet = true;
  }
  if (P.SkipSymbol("MAX") || P.SkipSymbol("MAXIMUM")) {
    field.FMaximumValue = ReadDefaultValue("maximum expression");
    field.FMaximumValueSet = true;
  }
  if (P.SkipSymbol("CHARCASE")) {
    if (P.SkipSymbol("UPPER")) {
      field.FCharCase = fcUpperCase;
    } else if (P.SkipSymbol("LOWER")) {
      field.FCharCase = fcLowerCase;
    } else if (P.SkipSymbol("NOCHANGE")) {
      field.FCharCase = fcNoChange;
    } else {
      P.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE");
    }
    field.FCharCaseSet = true;
  }
  if (P.SkipSymbol("COMPRESS")) {
    field.FCompression = static_cast<uint8_t>(ReadInteger(0, UINT8_MAX));
    field.FCompressionSet = true;
  }
}

// One of the words, or a string, integer or real token after an optional
// sign; the text kept is the sign and the token's text.
std::string TQueryParser::ReadDefaultValue(std::string_view expected) {
  for (std::string_view word : kDefaultWords) {
    if (P.CheckTokenSymbol(word)) {
      std::string text(P.TokenLiteralString());
      P.NextToken();
      return text;
    }
  }
  std::string text;
  if (P.CheckToken('-') || P.CheckToken('+')) {
    text = P.TokenLiteralString();
    P.NextToken();
  }
  if (!P.CheckToken(tkString) && !P.CheckToken(tkInteger) && !P.CheckToken(tkReal)) {
    P.ExpectedExpressionError(expected);
  }
  text += P.TokenAsString();
  P.NextToken();
  return text;
}

bool TQueryParser::AtKeyDefinition(bool afterDrop) const {
  return AtAnyOf(P, afterDrop ? std::span<const std::string_view>(kDropKeyStart)
                              : std::span<const std::string_view>(kKeyStart));
}

// [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) index-options
TCreateIndex TQueryParser::ParseKeyDefinition() {
  TCreateIndex key;
  key.FLine = P.Token().Start.Line;
  key.FColumn = P.Token().Start.Column;
  if (P.SkipSymbol("CONSTRAINT")) key.FConstraintName = ReadName("constraint name");
  P.SkipSymbol("UNIQUE");
  key.FUnique = true;  // a primary key is unique
  key.FCaseInsensitive = P.SkipSymbol("NOCASE");
  P.ErrorIfNotSkipSymbol("PRIMARY");
  P.ErrorIfNotSkipSymbol("KEY");
  ParseIndexColumns(key, false);
  ParseIndexOptions(key);
  return key;
}

void TQueryParser::ParseIndexColumns(TCreateIndex& index, bool allowEmpty) {
  P.ErrorIfNotSkipToken('(');
  if (allowEmpty && P.SkipToken(')')) return;
  do {
    TCreateIndexField column;
    column.FExpressionTokens = ReadNameToken("column name");
    column.FFieldName = column.FExpressionTokens->FFieldName;
    column.FExpressionLiteral = column.FExpressionTokens->FTokenLiteral;
    if (!P.SkipSymbol("ASC") && !P.SkipSymbol("ASCENDING")) {
      column.FDescending = P.SkipSymbol("DESC") || P.SkipSymbol("DESCENDING");
    }
    index.FFieldsList.push_back(std::move(column));
  } while (P.SkipToken(','));
  P.ErrorIfNotSkipToken(')');
}

void TQueryParser::ParseIndexOptions(TCreateIndex& index) {
  if (P.SkipSymbol("COMPRESS")) {
    if (P.SkipSymbol("FULL")) {
      index.FCompressionLevel = icFull;
    } else if (P.SkipSymbol("DUPBYTE")) {
      index.FCompressionLevel = icDuplicateByte;
    } else if (P.SkipSymbol("TRAILBYTE")) {
      index.FCompressionLevel = icTrailingByte;
    } else if (P.SkipSymbol("NONE")) {
      index.FCompressionLevel = icNone;
    } else {
      P.ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE");
    }
  }
  index.FNoKeyStats = P.SkipSymbol("NOKEYSTATS");
}

}  // namespace cairn
