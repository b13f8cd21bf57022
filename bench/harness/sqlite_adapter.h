// The adapter over SQLite 3, and over SQLCipher when the program is linked
// with it instead (the two libraries export the same symbols, so each is
// linked into a program of its own, from this one source).
//
// Held equal with the other engines: WAL journal with synchronous=NORMAL or
// FULL after the settings' durability; locking_mode NORMAL for shared access
// and EXCLUSIVE for exclusive; the page cache sized to the settings' bytes;
// no memory mapping; one connection without its own mutex, as an engine
// session is used by one thread at a time; every statement prepared once
// when the table is opened. Pages are 4096 bytes. SQLite cannot compress, so
// memos are stored as given.
//
// Encrypted (SQLCipher): the settings' 32 key bytes as the raw key (no key
// derivation), cipher pages of 4096 bytes, the page HMAC on or off. Creating
// or opening an encrypted table fails when the library cannot encrypt, and
// closing it fails when the file begins with the plain database header, so a
// run can never measure an unencrypted file as an encrypted one.
//
// The table is one file "itzarn.db" (with its "-wal" and "-shm" files while
// open) in the settings' directory. Statements check that the name lookups
// and the name-order scan go through the index "ixName".
#pragma once

#include <memory>
#include <string>

#include "bench/harness/adapter.h"

namespace cairn::bench {

enum class TSqliteCipher { kNone, kHmac, kNoHmac };

std::unique_ptr<TBenchAdapter> MakeSqliteAdapter(const TBenchSettings& settings,
                                                 TSqliteCipher cipher);

// True when the linked library is SQLCipher.
bool SqliteCanEncrypt();
// "SQLite 3.40.1", or "SQLCipher 3.4.1 community (SQLite 3.15.2)".
std::string SqliteLibraryVersion();

}  // namespace cairn::bench
