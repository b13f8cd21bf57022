#include "tools/result_printer.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "tools/value_text.h"

namespace cairn::tool {
namespace {

bool StartsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

size_t Characters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

// The text in at most `width` characters: a longer one keeps its first
// width - 1 characters and ends in "…".
std::string CutToWidth(std::string_view text, size_t width) {
  if (Characters(text) <= width) return std::string(text);
  if (width == 0) return {};
  size_t kept = 0;
  size_t end = 0;
  while (end < text.size()) {
    if (StartsCharacter(text[end]) && kept++ == width - 1) break;
    ++end;
  }
  return std::string(text.substr(0, end)) + "…";
}

void AppendTsv(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

void AppendJsonString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// A value that JSON reads as a number: an optional "-", digits, and an
// optional fraction and exponent.
bool IsJsonNumber(std::string_view text) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

void AppendPadded(std::string_view text, size_t width, std::string& out) {
  out += text;
  out.append(width - std::min(width, Characters(text)), ' ');
}

// Narrows the widest column, one character at a time, until the columns
// and their separators fit the width or every column is one character.
void FitWidths(std::vector<size_t>& widths, size_t separator, size_t width) {
  if (widths.empty()) return;
  const auto total = [&] {
    return std::accumulate(widths.begin(), widths.end(), size_t{0}) +
           separator * (widths.size() - 1);
  };
  while (total() > width) {
    auto widest = std::max_element(widths.begin(), widths.end());
    if (*widest <= 1) return;
    --*widest;
  }
}

}  // namespace

void PrintResult(TDataCursor& cursor, const TPrintOptions& options, std::string& out) {
  const TFieldDefinitions& fields = cursor.FieldDefinitions();
  TValueText values(cursor);
  std::vector<uint8_t> record(cursor.RecordSize());
  // Each record's values; nullopt for NULL, and whether the value is a text.
  struct TCell {
    std::optional<std::string> Text;
    bool IsText = false;
  };
  std::vector<std::vector<TCell>> rows;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::vector<TCell>& row = rows.emplace_back(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string text;
      if (values.Text(fields[i], record.data(), text, row[i].IsText)) row[i].Text = std::move(text);
    }
  }
  const auto shown = [&](const TCell& c) -> std::string_view {
    return c.Text ? std::string_view(*c.Text) : std::string_view(options.NullText);
  };

  switch (options.Mode) {
    case TOutputMode::Csv: {
      const auto line = [&](auto&& cell) {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) out += ',';
          cell(i);
        }
        out += "\r\n";
      };
      if (options.Headers) line([&](size_t i) { AppendQuoted(fields[i].FieldName, out); });
      for (const auto& row : rows) {
        line([&](size_t i) {
          const TCell& c = row[i];
          if (!c.Text) return;
          if (c.IsText || c.Text->empty()) {
            AppendQuoted(*c.Text, out);
          } else {
            out += *c.Text;
          }
        });
      }
      break;
    }
    case TOutputMode::Tsv: {
      const auto line = [&](auto&& cell) {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) out += '\t';
          cell(i);
        }
        out += '\n';
      };
      if (options.Headers) line([&](size_t i) { AppendTsv(fields[i].FieldName, out); });
      for (const auto& row : rows) {
        line([&](size_t i) {
          if (row[i].Text) AppendTsv(*row[i].Text, out);
        });
      }
      break;
    }
    case TOutputMode::Line: {
      size_t nameWidth = 0;
      for (const TFieldDefinition& f : fields)
        nameWidth = std::max(nameWidth, Characters(f.FieldName));
      for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += '\n';
        for (size_t i = 0; i < fields.size(); ++i) {
          out.append(nameWidth - Characters(fields[i].FieldName), ' ');
          out += fields[i].FieldName;
          out += " = ";
          out += shown(rows[r][i]);
          out += '\n';
        }
      }
      break;
    }
    case TOutputMode::Json: {
      out += '[';
      for (size_t r = 0; r < rows.size(); ++r) {
        out += r == 0 ? "{" : ",\n{";
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) out += ',';
          AppendJsonString(fields[i].FieldName, out);
          out += ':';
          const TCell& c = rows[r][i];
          if (!c.Text) {
            out += "null";
          } else if (!c.IsText && IsJsonNumber(*c.Text)) {
            out += *c.Text;
          } else if (!c.IsText && fields[i].DataType == dtBoolean) {
            out += *c.Text == "True" ? "true" : "false";
          } else {
            AppendJsonString(*c.Text, out);
          }
        }
        out += '}';
      }
      out += "]\n";
      break;
    }
    case TOutputMode::Table: {
      constexpr std::string_view kSeparator = " | ";
      std::vector<size_t> widths(fields.size());
      for (size_t i = 0; i < fields.size(); ++i) {
        widths[i] = options.Headers ? Characters(fields[i].FieldName) : 0;
        for (const auto& row : rows) widths[i] = std::max(widths[i], Characters(shown(row[i])));
      }
      if (options.Width > 0) FitWidths(widths, kSeparator.size(), options.Width);
      const auto line = [&](auto&& text) {
        std::string l;
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) l += kSeparator;
          AppendPadded(CutToWidth(text(i), widths[i]), widths[i], l);
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out += l;
        out += '\n';
      };
      if (options.Headers) {
        line([&](size_t i) -> std::string_view { return fields[i].FieldName; });
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) out += "-+-";
          out.append(widths[i], '-');
        }
        out += '\n';
      }
      for (const auto& row : rows) line([&](size_t i) { return shown(row[i]); });
      break;
    }
  }
}

}  // namespace cairn::tool
