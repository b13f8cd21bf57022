// Reading a secret (a password) from the user without showing it: one line
// from a descriptor, or an answer typed on the controlling terminal with its
// echo off. The terminal gets its echo back also when a signal ends the
// program while it waits. Secrets are never written anywhere; WipeSecret
// clears their bytes before the string lets go of them.
#pragma once

#include <string>

namespace cairn {

// Reads one line (without its line end, "\r\n" or "\n") from fd, byte by
// byte so that nothing after the line is consumed; false at the end of
// input with nothing read.
bool ReadSecretLine(int fd, std::string& line);

// Writes prompt to the controlling terminal and reads one line with echo
// off; false when there is no terminal or reading fails.
bool AskTerminalSecret(const char* prompt, std::string& secret);

// Whether the descriptor is a terminal.
bool IsTerminal(int fd);

void WipeSecret(std::string& secret);

}  // namespace cairn
