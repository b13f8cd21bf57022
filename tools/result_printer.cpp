#include "tools/result_printer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tools/value_text.h"

namespace cairn::tool {
namespace {

size_t Characters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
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

void AppendPadded(std::string_view text, size_t width, std::string& out) {
  out += text;
  out.append(width - std::min(width, Characters(text)), ' ');
}

}  // namespace

void PrintResult(TDataCursor& cursor, TOutputMode mode, std::string& out) {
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

  switch (mode) {
    case TOutputMode::Csv: {
      const auto line = [&](auto&& cell) {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) out += ',';
          cell(i);
        }
        out += "\r\n";
      };
      line([&](size_t i) { AppendQuoted(fields[i].FieldName, out); });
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
      line([&](size_t i) { AppendTsv(fields[i].FieldName, out); });
      for (const auto& row : rows) {
        line([&](size_t i) {
          if (row[i].Text) AppendTsv(*row[i].Text, out);
        });
      }
      break;
    }
    case TOutputMode::Table: {
      constexpr std::string_view kNull = "NULL";
      std::vector<size_t> widths(fields.size());
      for (size_t i = 0; i < fields.size(); ++i) {
        widths[i] = Characters(fields[i].FieldName);
        for (const auto& row : rows) {
          widths[i] = std::max(widths[i], row[i].Text ? Characters(*row[i].Text) : kNull.size());
        }
      }
      const auto line = [&](auto&& text) {
        std::string l;
        for (size_t i = 0; i < fields.size(); ++i) {
          if (i > 0) l += " | ";
          AppendPadded(text(i), widths[i], l);
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out += l;
        out += '\n';
      };
      line([&](size_t i) -> std::string_view { return fields[i].FieldName; });
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += "-+-";
        out.append(widths[i], '-');
      }
      out += '\n';
      for (const auto& row : rows) {
        line([&](size_t i) -> std::string_view { return row[i].Text ? *row[i].Text : kNull; });
      }
      break;
    }
  }
}

}  // namespace cairn::tool
