// The reader of delimited text: lines of values separated by one delimiter
// character, read from a source in blocks of 64 KB.
//
// A line ends with CR LF (or a lone LF); the last line may end without
// one. Each value: leading blanks (spaces and tabs, unless one of them is
// the delimiter) are skipped; then either a text in single or double quotes,
// the quote doubled inside standing for itself, which must close before the
// end of the line and be followed (after blanks) by the delimiter or the
// line end; or a bare text up to the next delimiter or line end, trailing
// blanks kept, a doubled quote character inside it standing for one. Two
// delimiters in a row leave a blank value between them; a line with nothing
// on it, not even a delimiter, gives no values and is skipped.
//
// A line must fit, with its line end, into one block: a longer line never
// makes progress and is refused. Every failure is the import error (11309)
// naming the table, with a message formed as the statement parser forms its
// own ("Expected X but instead found Y in import data", "Missing X in
// import data", "Invalid expression Y found in import data") followed by
// " at line L, column C"; lines count from 1, columns count characters
// (not bytes) from 1. A NUL byte anywhere is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

constexpr size_t kImportBlockSize = 65536;

class TDelimitedTextReader {
 public:
  // Fills up to size bytes and returns how many; 0 at the end of the data.
  using TSource = std::function<size_t(char* buffer, size_t size)>;

  struct TValue {
    std::string Text;
    size_t Offset = 0;  // of the value's first character within its line
    bool Quoted = false;
  };

  TDelimitedTextReader(TSource source, char delimiter, std::string tableName);

  // The values of the next line that holds any, the first count elements
  // of values (which are reused from call to call); false at the end of the
  // data.
  bool ReadLine(std::vector<TValue>& values, size_t& count);

  // The current line (of the last ReadLine) and the column of one of its
  // values.
  int32_t Line() const { return FLine; }
  int32_t Column(const TValue& value) const;
  // Bytes taken from the source so far.
  int64_t BytesRead() const { return FBytesRead; }

  // Raises the import error with the message, " at line L, column C", the
  // table and, when given, the field name.
  [[noreturn]] void Fail(std::string_view message, int32_t line, int32_t column,
                         std::string_view fieldName = {}) const;

 private:
  // Makes the whole current line, with its line end, lie in the buffer.
  // False at the end of the data.
  bool FillLine();
  int32_t ColumnAt(size_t offset) const;
  [[noreturn]] void FailAt(std::string_view message, size_t offset) const;
  [[noreturn]] void ExpectedAt(std::string_view expected, size_t offset) const;
  void ParseLine(std::vector<TValue>& values, size_t& count);
  void SkipBlanks(size_t& pos) const;

  TSource FSource;
  char FDelimiter;
  std::string FTableName;
  std::vector<char> FBuffer;
  size_t FStart = 0;      // first byte not yet parsed
  size_t FLineStart = 0;  // first byte of the current line
  size_t FLineEnd = 0;    // its CR or LF, or FEnd for a last line
  size_t FEnd = 0;        // bytes in the buffer
  bool FSourceDone = false;
  int32_t FLine = 0;
  int64_t FBytesRead = 0;
};

}  // namespace cairn
