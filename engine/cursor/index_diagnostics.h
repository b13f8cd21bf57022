// Diagnostics over one index's B-tree of an open cursor's table, under the
// table read lock for their duration. indexPos names the primary index (0),
// a secondary one (1 ... IndexCount) or the full-text index (31); any other
// position raises 9985. The cursor's order and position are not touched.
#pragma once

#include <cstdint>
#include <string>

namespace cairn {

class TDataCursor;

// A text listing of the index: its definition, then each page from the
// root down, level by level, with its number, kind, links and entries
// (each key in hex, with its record number or child page and count).
std::string DumpIndex(TDataCursor& cursor, int indexPosToDump);

// Internal pages and leaf pages counted, the bytes their entries use (a
// leaf: its compressed size, or keys x (key size + 4); an internal page:
// keys x (key size + 8)), and the keys in the leaves.
void GetIndexSpaceStats(TDataCursor& cursor, int indexPosToCheck, int32_t& internalCount,
                        int64_t& internalSpace, int32_t& externalCount, int64_t& externalSpace,
                        int32_t& keyCount);
// The same pages, with the bytes they leave unused (the page's buffer size
// minus the bytes used).
void GetIndexFreeSpaceStats(TDataCursor& cursor, int indexPosToCheck, int32_t& internalCount,
                            int64_t& internalSpace, int32_t& externalCount,
                            int64_t& externalSpace);

}  // namespace cairn
