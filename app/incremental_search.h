// Incremental search on the entry names of the list.
//
// Characters typed into the list collect into a search text. Each one moves
// to the first row, from the current row down, whose name begins with the
// search text ignoring case (Unicode case folding); when none below does, the
// search goes on from the top to the row just above the current one. When no
// row matches, the current row stays and the character is not added, so a
// mistyped character costs nothing. Backspace removes the last character.
// Whoever owns the search resets it on every other move, on Escape, when the
// list loses the focus and when the filter changes.
#pragma once

#include <QString>

namespace cairn {

// What the search reads of a list: its names in list order and its current
// row. The list shown in the window implements it over its model; any other
// source of names can.
class TNameList {
 public:
  virtual ~TNameList() = default;
  virtual int NameCount() const = 0;
  virtual QString NameAt(int row) const = 0;
  // -1 when the list has no current row.
  virtual int CurrentRow() const = 0;
};

class TIncrementalSearch {
 public:
  // Adds text to the search text and returns the row it finds, or -1 when
  // no row matches, and then the search text stays as it was.
  int Type(const TNameList& list, const QString& text);

  // Removes the last character of the search text and returns the row the
  // shorter text finds from the current row, or -1 when the search text is
  // empty then.
  int Backspace(const TNameList& list);

  void Reset() { FText.clear(); }
  const QString& Text() const { return FText; }

 private:
  QString FText;
};

}  // namespace cairn
