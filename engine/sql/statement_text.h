// The text of statements: a script cut into its statements, and the
// passwords of ENCRYPTED WITH kept out of what is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

// One statement of a script: its text from its first token up to (not
// including) its ";", and where that first token stands in the script.
struct TScriptStatement {
  std::string Text;
  int32_t Line = 1;
  int32_t Column = 1;
};

// One statement split off a script at a place: its text from its first
// token up to (not including) the ";" that ends it, where that token
// stands, and where the next statement begins (the first token after the
// ";", past the blanks and comments that follow it; the end of the script
// when none follows). Leading ";"s are passed over, so the text is empty
// only when no statement is left. Where the script cannot be read on (a
// string left open, say), the rest of it is the statement, and the end of
// the script is the next place.
//
// With markers, every parameter marker is written "?" in the text and its
// name is added to Markers, in order: a ":" directly followed by a name (a
// run of letters, digits and "_", a bracketed name or a double-quoted
// name). A ":" followed by anything else is left as it stands. Markers are
// not looked for inside strings, names and comments.
struct TStatementPlace {
  size_t Offset = 0;  // in bytes
  int32_t Line = 1;
  int32_t Column = 1;  // in characters
};
struct TSplitStatement {
  std::string Text;
  TStatementPlace Start;
  TStatementPlace Next;
  std::vector<std::string> Markers;
};
TSplitStatement SplitStatement(std::string_view script, const TStatementPlace& from, bool markers);

// The statements of a script in order. Statements end at a ";" outside
// strings, names and comments; empty statements are left out. Where the
// script cannot be read on (a string left open, say), the rest of it is one
// last statement, whose preparation reports the fault at its place.
std::vector<TScriptStatement> SplitScript(std::string_view script);

// Whether the text, typed line by line, is a whole statement: its last
// token is ";". Where the text cannot be read on (a string left open, say),
// a ";" as its last character other than blanks ends it too, so that the
// statement runs and reports its fault.
bool EndsStatement(std::string_view text);

// The string literals, as written with their quotes, that follow the words
// ENCRYPTED WITH in a statement's text.
std::vector<std::string> EncryptionLiterals(std::string_view text);

// The text with every string literal after ENCRYPTED WITH written '***'.
std::string MaskEncryptionPasswords(std::string_view text);

// Replaces every occurrence of each literal by '***' and of its value (the
// text between the quotes, doubled quotes made one) by ***; true when
// anything was replaced.
bool MaskLiterals(std::string& text, const std::vector<std::string>& literals);

}  // namespace cairn
