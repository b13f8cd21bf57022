// Text helpers for the system code page, UTF-8. Sizes count bytes; nothing
// here cuts a character in half.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cairn {

// Shortens text to at most maxBytes bytes, dropping a UTF-8 character that
// would be cut.
void TruncateUtf8(std::string& text, size_t maxBytes);

// The length of the longest prefix of text of at most maxBytes bytes that
// ends on a character boundary.
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);

// ASCII case mapping: the single-byte case mapping of locale 0.
char UpperChar(char c);
char LowerChar(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Case-insensitive comparison of names: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

// Removes leading and trailing blanks (bytes up to and including the space).
std::string_view Trim(std::string_view text);

// Table, file, index and field names are the same when they are equal
// trimmed of blanks and ignoring case.
inline bool SameName(std::string_view a, std::string_view b) { return SameText(Trim(a), Trim(b)); }

}  // namespace cairn
