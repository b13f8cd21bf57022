// What the data definition statements share: the target table opened for
// a while, and the rule for data that a restructuring or an index build
// would lose.
#pragma once

#include <exception>
#include <string>

#include "engine/core/session.h"
#include "engine/cursor/restructure_feedback.h"

namespace cairn {

class TDataCursor;
class TDataQuery;

// Whether the target table (TDataQuery::OpenResultTarget) exists.
bool TargetExists(const TDataQuery& query);

// The target cursor closed and set for the work of a statement: not
// temporary, no result set, exclusive as asked.
TDataCursor& ClosedTarget(TDataQuery& query, bool exclusive);

// Opens the target cursor (ClosedTarget) for the guard's lifetime; closes
// it again however the scope ends. An exclusive open that somebody else's
// use of the table refuses raises 10253 naming the table.
class TOpenTarget {
 public:
  TOpenTarget(TDataQuery& query, bool exclusive, bool systemOpen = false);
  ~TOpenTarget();
  TOpenTarget(const TOpenTarget&) = delete;
  TOpenTarget& operator=(const TOpenTarget&) = delete;
  TDataCursor& Cursor() const { return FCursor; }

 private:
  TDataCursor& FCursor;
};

// Sets the target cursor's callbacks for a restructuring or an index build
// run by a statement: progress, stepped progress and log go to the
// statement's callbacks. Data about to be lost goes to the statement's
// data-lost callback when it has one, which decides. Without one, nothing
// is lost silently: the values of a dropped field go (allowDroppedValues),
// any other loss stops the work, and Check raises the loss's own error
// (9729 naming the index for a duplicate key; the failed check's error,
// 9732 for a missing required value; 11950 for a value that does not
// convert), the table being left as it was.
class TLossPolicy {
 public:
  TLossPolicy(TDataQuery& query, TDataCursor& cursor, bool allowDroppedValues);
  // The cursor's data-lost callback is cleared again.
  ~TLossPolicy();
  TLossPolicy(const TLossPolicy&) = delete;
  TLossPolicy& operator=(const TLossPolicy&) = delete;
  // After the work: raises when the work was stopped, by the rule above or
  // by the statement's callback (11950).
  void Check(const TRestructureResult& result) const;

 private:
  static bool OnDataLost(void* clientData, uint8_t cause, std::string_view context,
                         bool& continueWork, bool& stopAsking);

  TDataQuery& FQuery;
  TDataCursor& FCursor;
  bool FAllowDroppedValues;
  bool FHasHandler;
  // The first loss refused without a handler.
  bool FRefused = false;
  uint8_t FCause = dlUnknown;
  std::string FContext;
  std::exception_ptr FError;
};

}  // namespace cairn
