#include "engine/cursor/delimited_text_reader.h"

#include <cstring>

#include "engine/foundation/errors.h"

namespace cairn {
namespace {

constexpr std::string_view kContext = " in import data";

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

}  // namespace

TDelimitedTextReader::TDelimitedTextReader(TSource source, char delimiter, std::string tableName)
    : FSource(std::move(source)),
      FDelimiter(delimiter),
      FTableName(std::move(tableName)),
      FBuffer(kImportBlockSize) {}

void TDelimitedTextReader::Fail(std::string_view message, int32_t line, int32_t column,
                                std::string_view fieldName) const {
  TErrorItems items;
  items.TableName = FTableName;
  items.FieldName = fieldName;
  items.Message = std::string(message) + " at line " + std::to_string(line) + ", column " +
                  std::to_string(column);
  items.Line = line;
  items.Column = column;
  RaiseError(CAIRN_IMPORTERROR, items);
}

int32_t TDelimitedTextReader::ColumnAt(size_t offset) const {
  int32_t column = 1;
  for (size_t i = FLineStart; i < FLineStart + offset && i < FEnd; ++i)
    if (!IsContinuation(FBuffer[i])) ++column;
  return column;
}

int32_t TDelimitedTextReader::Column(const TValue& value) const {
  return ColumnAt(value.Offset);
}

void TDelimitedTextReader::FailAt(std::string_view message, size_t offset) const {
  Fail(std::string(message) + std::string(kContext), FLine, ColumnAt(offset - FLineStart));
}

void TDelimitedTextReader::ExpectedAt(std::string_view expected, size_t offset) const {
  if (offset >= FEnd) FailAt("Missing " + std::string(expected), offset);
  // The whole character found, never half of one.
  size_t end = offset + 1;
  while (end < FEnd && IsContinuation(FBuffer[end])) ++end;
  FailAt("Expected " + std::string(expected) + " but instead found " +
             std::string(&FBuffer[offset], end - offset),
         offset);
}

bool TDelimitedTextReader::FillLine() {
  size_t scan = FStart;
  for (;;) {
    const char* from = FBuffer.data() + scan;
    const size_t left = FEnd - scan;
    const void* lf = std::memchr(from, '\n', left);
    const void* cr =
        std::memchr(from, '\r', lf != nullptr ? static_cast<const char*>(lf) - from : left);
    const char* found = static_cast<const char*>(cr != nullptr ? cr : lf);
    if (found != nullptr) {
      const size_t at = static_cast<size_t>(found - FBuffer.data());
      // A CR at the end of the buffer: what follows it decides.
      if (!(*found == '\r' && at + 1 == FEnd && !FSourceDone)) {
        FLineEnd = at;
        return true;
      }
    } else if (FSourceDone) {
      if (FStart == FEnd) return false;
      FLineEnd = FEnd;
      return true;
    }
    // The line goes on beyond the buffer: move it to the front and read on.
    if (FEnd - FStart == FBuffer.size()) {
      Fail("Line longer than " + std::to_string(FBuffer.size() - 1) + " bytes" +
               std::string(kContext),
           FLine + 1, 1);
    }
    scan = FEnd - FStart;
    std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
    FEnd -= FStart;
    FStart = 0;
    const size_t read = FSource(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    FBytesRead += static_cast<int64_t>(read);
    FEnd += read;
    if (read == 0) FSourceDone = true;
    if (scan > 0 && FBuffer[scan - 1] == '\r') --scan;
  }
}

void TDelimitedTextReader::SkipBlanks(size_t& pos) const {
  while (pos < FLineEnd && (FBuffer[pos] == ' ' || FBuffer[pos] == '\t') &&
         FBuffer[pos] != FDelimiter)
    ++pos;
}

void TDelimitedTextReader::ParseLine(std::vector<TValue>& values, size_t& count) {
  const char* buffer = FBuffer.data();
  size_t pos = FStart;
  count = 0;
  bool any = false;
  for (;;) {
    SkipBlanks(pos);
    if (count == values.size()) values.emplace_back();
    TValue& value = values[count++];
    value.Text.clear();
    value.Offset = pos - FStart;
    value.Quoted = pos < FLineEnd && IsQuote(buffer[pos]);
    if (value.Quoted) {
      const char quote = buffer[pos++];
      for (;;) {
        const void* close = std::memchr(buffer + pos, quote, FLineEnd - pos);
        if (close == nullptr) FailAt(std::string("Missing ") + quote, FLineEnd);
        const size_t at = static_cast<size_t>(static_cast<const char*>(close) - buffer);
        value.Text.append(buffer + pos, at - pos);
        pos = at + 1;
        if (pos < FLineEnd && buffer[pos] == quote) {
          value.Text += quote;
          ++pos;
          continue;
        }
        break;
      }
      SkipBlanks(pos);
      if (pos < FLineEnd && buffer[pos] != FDelimiter) ExpectedAt(std::string(1, FDelimiter), pos);
      any = true;
    } else {
      while (pos < FLineEnd && buffer[pos] != FDelimiter) {
        const char c = buffer[pos];
        value.Text += c;
        pos += IsQuote(c) && pos + 1 < FLineEnd && buffer[pos + 1] == c ? 2 : 1;
      }
      any = any || !value.Text.empty();
    }
    if (pos < FLineEnd && buffer[pos] == FDelimiter) {
      ++pos;
      any = true;
      continue;
    }
    break;
  }
  if (!any) count = 0;
}

bool TDelimitedTextReader::ReadLine(std::vector<TValue>& values, size_t& count) {
  for (;;) {
    if (!FillLine()) return false;
    ++FLine;
    FLineStart = FStart;
    if (const void* nul = std::memchr(FBuffer.data() + FStart, '\0', FLineEnd - FStart))
      FailAt("Invalid expression #0 found",
             static_cast<size_t>(static_cast<const char*>(nul) - FBuffer.data()));
    ParseLine(values, count);
    // Past the line end; a CR must be followed by LF.
    const size_t lineEnd = FLineEnd;
    if (lineEnd < FEnd && FBuffer[lineEnd] == '\r') {
      if (lineEnd + 1 >= FEnd || FBuffer[lineEnd + 1] != '\n') ExpectedAt("LF", lineEnd + 1);
      FStart = lineEnd + 2;
    } else {
      FStart = lineEnd < FEnd ? lineEnd + 1 : lineEnd;
    }
    if (count == 0) continue;
    return true;
  }
}

}  // namespace cairn
