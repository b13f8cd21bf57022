// The adapter over Cairn's cursors, plain or encrypted.
//
// The table "itzarn" lies in the settings' directory, in a data directory
// of one session of the process's engine. Two cursors stay open on it
// while it is open: one in primary (PassID) order, which makes every change
// and reads by key, and one in the order of "ixName", which reads by name,
// as a program keeps one dataset per order it shows. A table open
// exclusively admits one cursor, which changes its order between the
// operations that want the other one. Scans and ranges read
// their records in blocks (ReadNextRecordBlock), as the dataset layer fills
// its buffers, and each row's memo through OpenBlob and GetBlob.
//
// Held equal with the other engines: the settings' cache bytes are split
// over the data, index and blob caches (a quarter, a half, a quarter, the
// proportions of the engine's defaults) before the engine starts; durability
// kFull is the session's forced buffer flushing, with every commit forced
// too; exclusive access opens the table exclusively (its autocommitted
// changes flushed after each, as the dataset layer flushes them), shared
// access opens it for sharing with the default change detection. The notes are a
// memo compressed at the zlib level given (kNotesCompression in the
// configurations that compress), or stored as they are at level 0.
//
// Encrypted: the password is the hexadecimal text of the settings' key,
// given to the session and the table description and wiped from every
// copy the adapter made. Creating or closing a table fails when the table
// is not stored encrypted, so that an unencrypted run can never pass for an
// encrypted one.
#pragma once

#include <memory>

#include "bench/harness/adapter.h"

namespace cairn::bench {

// zlib's level for the notes: the fastest that compresses.
constexpr int kNotesCompression = 1;

std::unique_ptr<TBenchAdapter> MakeCairnAdapter(const TBenchSettings& settings, bool encrypted,
                                                int notesCompression);

}  // namespace cairn::bench
