// The structural check of an open table: whether its three files hold
// together, read without changing anything.
//
// It finds, and reports as one line of text each:
//
// - in every index (the primary one, each secondary one and the full-text
//   index): a tree whose shape is not sound (TIndexTree::Check: page types,
//   uniform depth, sibling links, parent keys, lower-key counts with key
//   statistics, entries in ascending key order); a live record without its
//   entry (or, in the full-text index, without the entry of one of its
//   words); an entry whose key is not its record's; an entry for a deleted
//   slot or for a slot outside the file; an index whose entry count is not
//   the number of live records;
// - in the data file: a slot of an unknown status; a free-record chain that
//   leaves the file, loops or leads to a live record; a deleted slot that is
//   not on it; a record count other than the number of live records; a
//   record identifier that is 0, held twice, or above the last one handed
//   out, and likewise auto-increment values and blob signatures;
// - in the blob file, for every blob field of every slot (deleted slots keep
//   their chains for the next record): a chain that does not carry the
//   record's signature, leaves the file, loops, holds another length than it
//   claims (TBlobFile::VerifyBlobChain), links back wrongly, or shares a
//   block with another chain; a live value without a chain; a free-block
//   chain that leaves the file, loops, or leads to a block of a chain; a
//   block that is neither in a chain nor free;
// - in the index file: a page in two trees; a free-page chain that leaves
//   the file, loops or leads to a page in use; a page that is neither in a
//   tree, nor in the full-text parameters, nor free;
// - in each file: a header whose next ending unit is not the number of units
//   the file holds plus one (where an exclusive table or a transaction still
//   keeps appended units in its caches, the file may hold fewer).
//
// Identifiers are compared as numbers: a table whose counters have wrapped
// from 2147483647 back to 1 shows the values above the last one as
// problems.
//
// The check reads through the table's caches, so it sees what the table
// holds now, its own unwritten changes included. On a shared table it holds
// the table read lock for its whole run (unless the session holds a lock of
// the table already), so that no other user's change lands in the middle.
// It never asks for a unit that a damaged link names outside a file, changes
// no unit, header or lock beyond that, and raises only for failures of the
// files themselves (a read error, a lock that cannot be had).
#pragma once

#include "engine/storage/data_file_check.h"

namespace cairn {

class TDataTable;

// Reports each problem through report (one line each, in the order found);
// true when there is none.
bool CheckTableStructure(TDataTable& table, const TLogFunction& report);

}  // namespace cairn
