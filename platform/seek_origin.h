// Where a seek counts from: the start, the current position or the end. The
// engine's files and the toolkit's streams take the same numbers.
#pragma once

namespace cairn {

enum TSeekOrigin : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

}  // namespace cairn
