#include "engine/sql/statement_text.h"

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

std::vector<TScriptStatement> SplitScript(std::string_view script) {
  std::vector<TScriptStatement> statements;
  TExpressionScanner scanner;
  scanner.SetExpression(script, 1, 1);
  bool open = false;  // a statement has begun at `first`
  TTextPosition first;
  const auto finish = [&](size_t end) {
    if (open) {
      statements.push_back(
          {std::string(script.substr(first.Offset, end - first.Offset)), first.Line, first.Column});
    }
    open = false;
  };
  while (true) {
    const TTextPosition next = scanner.ScanPosition();
    try {
      scanner.NextToken();
    } catch (const ECairnEngineError&) {
      // The statement runs from its first token (or from here, blanks
      // included, when the fault is its first token) to the end.
      if (!open) first = next;
      open = true;
      break;
    }
    if (scanner.CheckToken(tkEndOfText)) break;
    if (scanner.CheckToken(';')) {
      finish(scanner.Token().Start.Offset);
    } else if (!open) {
      open = true;
      first = scanner.Token().Start;
    }
  }
  finish(script.size());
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
