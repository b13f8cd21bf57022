// The main window's stored geometry, "form.ini" in the user's configuration
// directory: the window's left, top, width and height (its client area), the
// splitter's position and the left panel's width.
//
// The file is written whole to a temporary file beside it, which then takes
// its name, so a crash while writing leaves the old file or the new one,
// never a part. What is read back is checked: a missing, malformed or
// out-of-range value keeps the designed one, and ClampGeometry then puts the
// window on the screen at no less than its minimum sizes.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace cairn {

struct TFormGeometry {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  // The splitter's left edge in the client area and the left panel's width:
  // the window's splitter spans the client area without margins, so both are
  // one number, kept twice; where the file has them disagree, the panel's
  // width wins.
  int SplitterLeft = 0;
  int PanelWidth = 0;
  bool operator==(const TFormGeometry&) const = default;
};

struct TGeometryLimits {
  QRect Screen;  // the screen's available area
  QSize MinimumWindow;
  int MinimumLeftPane = 0;
  int MinimumRightPane = 0;
  int SplitterHandle = 0;
};

class TGeometryStore {
 public:
  explicit TGeometryStore(QString fileName) : FFileName(std::move(fileName)) {}

  // "form.ini" in the per-user configuration directory of the password book
  // ($XDG_CONFIG_HOME/qevzarn, by default ~/.config/qevzarn).
  static QString DefaultFileName();

  const QString& FileName() const { return FFileName; }

  // The stored values over designed: each value that is missing or not a
  // whole number in a sane range keeps the designed one.
  TFormGeometry Read(const TFormGeometry& designed) const;

  // Writes all six values, creating the directory when needed. False when
  // the file could not be written; the old file is then left as it was.
  bool Write(const TFormGeometry& geometry) const;

 private:
  QString FFileName;
};

// The geometry moved and sized so that the window lies on the screen at no
// less than its minimum size, and the splitter leaves both panes at least
// their minimum widths (the left one winning when the window is too narrow
// for both).
TFormGeometry ClampGeometry(const TFormGeometry& geometry, const TGeometryLimits& limits);

}  // namespace cairn
