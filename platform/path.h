// Paths as text: their parts and their trailing delimiter. "/" is the only
// delimiter; nothing here looks at the file system.
#pragma once

#include <string>
#include <string_view>

namespace cairn {

// What follows the last "/" of a path: the whole path when it has none, empty
// when it ends with "/".
std::string_view FileNamePart(std::string_view path);

// The path up to and including its last "/": empty when it has none.
std::string_view DirectoryPart(std::string_view path);

// The extension of the path's file name, from its last "." on: empty when the
// file name has no ".". A "." in a directory name is no extension.
std::string_view FileExtension(std::string_view path);

// The path without the extension of its file name.
std::string_view WithoutExtension(std::string_view path);

// The path with one trailing "/", added unless it ends with one already. An
// empty path stays empty: it names no directory, which callers read as the
// current one; "/" would name the root instead.
std::string WithTrailingDelimiter(std::string_view path);

// The path without its trailing "/"s; the root "/" stays "/".
std::string_view WithoutTrailingDelimiter(std::string_view path);

}  // namespace cairn
