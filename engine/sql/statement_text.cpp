#include "engine/sql/statement_text.h"

#include <algorithm>
#include <utility>

#include "engine/expr/expression_scanner.h"

namespace cairn {
namespace {

// Where the secrets of a text lie: [start, end) of each string literal
// after ENCRYPTED WITH; a literal left open runs to the end of the text.
std::vector<std::pair<size_t, size_t>> SecretSpans(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> spans;
  TExpressionScanner scanner;
  scanner.SetExpression(text, 1, 1);
  bool afterEncrypted = false;
  bool afterWith = false;
  try {
    while (true) {
      const size_t next = scanner.ScanPosition().Offset;
      try {
        scanner.NextToken();
      } catch (const ECairnEngineError&) {
        if (afterWith) {
          size_t start = next;
          while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
          spans.emplace_back(start, text.size());
        }
        throw;
      }
      if (scanner.CheckToken(tkEndOfText)) break;
      if (afterWith && scanner.TokenIsString()) {
        spans.emplace_back(scanner.Token().Start.Offset, scanner.Token().End);
      }
      afterWith = afterEncrypted && scanner.CheckTokenSymbol("WITH");
      afterEncrypted = scanner.CheckTokenSymbol("ENCRYPTED");
    }
  } catch (const ECairnEngineError&) {
    // The text cannot be read on; what was found stands.
  }
  return spans;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with, bool& replaced) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), with);
    at += with.size();
    replaced = true;
  }
}

}  // namespace

TSplitStatement SplitStatement(std::string_view script, const TStatementPlace& from, bool markers) {
  const std::string_view rest = script.substr(std::min(from.Offset, script.size()));
  TExpressionScanner scanner;
  scanner.SetExpression(rest, from.Line, from.Column);
  const auto place = [&](const TTextPosition& p) {
    return TStatementPlace{from.Offset + p.Offset, p.Line, p.Column};
  };
  TSplitStatement result;
  // Each marker's [start, end) in rest, written "?" in the text.
  std::vector<std::pair<size_t, size_t>> replaced;
  bool open = false;  // the statement has begun at result.Start
  size_t end = rest.size();
  result.Next = place(scanner.ScanPosition());
  result.Next.Offset = script.size();
  while (true) {
    const TTextPosition next = scanner.ScanPosition();
    try {
      scanner.NextToken();
    } catch (const ECairnEngineError&) {
      // The statement runs from its first token (or from here, blanks
      // included, when the fault is its first token) to the end.
      if (!open) result.Start = place(next);
      open = true;
      break;
    }
    if (scanner.CheckToken(tkEndOfText)) break;
    if (scanner.CheckToken(';')) {
      if (!open) continue;
      end = scanner.Token().Start.Offset;
      // The next statement begins at the next token.
      const TTextPosition after = scanner.ScanPosition();
      try {
        scanner.NextToken();
        if (!scanner.CheckToken(tkEndOfText)) result.Next = place(scanner.Token().Start);
      } catch (const ECairnEngineError&) {
        result.Next = place(after);
      }
      break;
    }
    if (!open) {
      open = true;
      result.Start = place(scanner.Token().Start);
    }
    if (markers && scanner.CheckToken(':')) {
      const size_t colon = scanner.Token().Start.Offset;
      const TExpressionScanner::TState state = scanner.SaveState();
      bool named = false;
      try {
        const int32_t kind = scanner.NextToken();
        named = scanner.Token().Start.Offset == colon + 1 &&
                (kind == tkSymbol || kind == tkBracketedSymbol || kind == tkQuotedSymbol ||
                 kind == tkInteger);
      } catch (const ECairnEngineError&) {
        // Not a name: the ":" stands, and the fault is met again below.
      }
      if (named) {
        result.Markers.push_back(scanner.CheckToken(tkInteger)
                                     ? std::string(scanner.TokenLiteralString())
                                     : scanner.TokenAsString());
        replaced.emplace_back(colon, scanner.Token().End);
      } else {
        scanner.RestoreState(state);
      }
    }
  }
  if (!open) return result;
  size_t at = result.Start.Offset - from.Offset;
  for (const auto& [start, stop] : replaced) {
    result.Text.append(rest.substr(at, start - at));
    result.Text.push_back('?');
    at = stop;
  }
  result.Text.append(rest.substr(at, end - at));
  return result;
}

std::vector<TScriptStatement> SplitScript(std::string_view script) {
  std::vector<TScriptStatement> statements;
  TStatementPlace at;
  while (at.Offset < script.size()) {
    TSplitStatement s = SplitStatement(script, at, false);
    if (s.Text.empty()) break;
    statements.push_back({std::move(s.Text), s.Start.Line, s.Start.Column});
    at = s.Next;
  }
  return statements;
}

bool EndsStatement(std::string_view text) {
  TExpressionScanner scanner;
  scanner.SetExpression(text, 1, 1);
  bool last = false;
  try {
    while (true) {
      scanner.NextToken();
      if (scanner.CheckToken(tkEndOfText)) return last;
      last = scanner.CheckToken(';');
    }
  } catch (const ECairnEngineError&) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    return end != std::string_view::npos && text[end] == ';';
  }
}

std::vector<std::string> EncryptionLiterals(std::string_view text) {
  std::vector<std::string> literals;
  for (const auto& [start, end] : SecretSpans(text)) {
    literals.emplace_back(text.substr(start, end - start));
  }
  return literals;
}

std::string MaskEncryptionPasswords(std::string_view text) {
  std::string masked;
  size_t at = 0;
  for (const auto& [start, end] : SecretSpans(text)) {
    masked.append(text.substr(at, start - at));
    masked.append("'***'");
    at = end;
  }
  masked.append(text.substr(at));
  return masked;
}

bool MaskLiterals(std::string& text, const std::vector<std::string>& literals) {
  bool replaced = false;
  for (const std::string& literal : literals) {
    ReplaceAll(text, literal, "'***'", replaced);
    std::string value = literal.size() >= 2 && literal.back() == '\''
                            ? literal.substr(1, literal.size() - 2)
                            : literal.substr(1);
    for (size_t q = value.find("''"); q != std::string::npos; q = value.find("''", q + 1)) {
      value.erase(q, 1);
    }
    ReplaceAll(text, value, "***", replaced);
  }
  return replaced;
}

}  // namespace cairn
