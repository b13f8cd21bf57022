// `qevzarn --init`: creates a new, empty password book without a window.
//
// The book is made in the data directory of the configuration, as an
// absolute path (a relative DataPath is found from the working directory),
// which is printed on success. The master password is read twice: typed on
// the terminal with echo off when standard input is a terminal, else as two
// lines of standard input. It is never printed. An existing book is never
// touched; a directory that holds only files a cut-off change left of one is
// named with those files, and nothing is created. Failures are reported on
// err, an engine failure with the engine's message; the exit status is then
// 1.
#pragma once

#include <cstdio>
#include <string>

namespace cairn {

int InitPasswordBook(const std::string& dataDirectory, std::FILE* out, std::FILE* err);

}  // namespace cairn
