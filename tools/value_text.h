// The text of a field value of a record, as the tool's commands write it:
// strings and memos are their text; bytes, varbytes and blobs other than
// memos are lowercase hex; dates "yyyy-mm-dd", times "hh:mm:ss" with
// ".mmm" when the milliseconds are not 0, timestamps the date, "T" and the
// time (ISO 8601); booleans True and False; floats as the shortest text
// that reads back as the same double; decimals with the field's scale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace cairn::tool {

// Appends a CSV field (RFC 4180): in double quotes, doubled inside, when it
// is empty or holds a comma, a quote or a line end.
void AppendQuoted(std::string_view text, std::string& out);

class TValueText {
 public:
  explicit TValueText(TDataCursor& cursor) : FCursor(cursor) {}

  // The text of the field in the record (a record buffer of the cursor);
  // false when the field has no value. isText: the value is a string or
  // memo, written in quotes where a format quotes texts.
  bool Text(const TFieldDefinition& field, const uint8_t* record, std::string& text, bool& isText);

 private:
  void BlobText(const TFieldDefinition& field, const uint8_t* record, std::string& out,
                bool& isText);

  TDataCursor& FCursor;
  std::vector<uint8_t> FValue;
  std::vector<uint8_t> FBlob;
};

}  // namespace cairn::tool
