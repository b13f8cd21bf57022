#include "app/geometry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>
#include <string>

#include "platform/ini_file.h"

namespace cairn {

namespace {

// Far beyond any screen, yet never near an overflow when added up.
constexpr int kLargestCoordinate = 1 << 20;

struct TStoredValue {
  const char* Section;
  const char* Key;
  int TFormGeometry::*Field;
};

constexpr TStoredValue kStoredValues[] = {
    {"fmZarn", "Left", &TFormGeometry::Left},
    {"fmZarn", "Top", &TFormGeometry::Top},
    {"fmZarn", "Width", &TFormGeometry::Width},
    {"fmZarn", "Height", &TFormGeometry::Height},
    {"cxSplitter1", "Left", &TFormGeometry::SplitterLeft},
    {"paSplit", "Width", &TFormGeometry::PanelWidth},
};

bool ParseCoordinate(const std::string& text, int& value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, parsed);
  if (error != std::errc() || stop != end || text.empty()) return false;
  if (parsed < -kLargestCoordinate || parsed > kLargestCoordinate) return false;
  value = parsed;
  return true;
}

}  // namespace

QString TGeometryStore::DefaultFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/qevzarn/form.ini";
}

TFormGeometry TGeometryStore::Read(const TFormGeometry& designed) const {
  TFormGeometry geometry = designed;
  const TIniFile ini(QFile::encodeName(FFileName).toStdString());
  for (const TStoredValue& stored : kStoredValues) {
    ParseCoordinate(ini.ReadString(stored.Section, stored.Key, ""), geometry.*stored.Field);
  }
  return geometry;
}

bool TGeometryStore::Write(const TFormGeometry& geometry) const {
  if (!QDir().mkpath(QFileInfo(FFileName).absolutePath())) return false;
  QString text;
  const char* section = "";
  for (const TStoredValue& stored : kStoredValues) {
    if (QString::fromLatin1(stored.Section) != QString::fromLatin1(section)) {
      section = stored.Section;
      text += QStringLiteral("[%1]\n").arg(QString::fromLatin1(section));
    }
    text +=
        QStringLiteral("%1=%2\n").arg(QString::fromLatin1(stored.Key)).arg(geometry.*stored.Field);
  }
  QSaveFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

TFormGeometry ClampGeometry(const TFormGeometry& geometry, const TGeometryLimits& limits) {
  TFormGeometry clamped = geometry;
  const QRect& screen = limits.Screen;
  const int paneMinimum = limits.MinimumLeftPane + limits.SplitterHandle + limits.MinimumRightPane;
  const int minimumWidth = std::max(limits.MinimumWindow.width(), paneMinimum);
  clamped.Width = std::clamp(geometry.Width, minimumWidth, std::max(minimumWidth, screen.width()));
  clamped.Height = std::clamp(geometry.Height, limits.MinimumWindow.height(),
                              std::max(limits.MinimumWindow.height(), screen.height()));
  clamped.Left =
      std::clamp(geometry.Left, screen.left(),
                 std::max(screen.left(), screen.left() + screen.width() - clamped.Width));
  clamped.Top = std::clamp(geometry.Top, screen.top(),
                           std::max(screen.top(), screen.top() + screen.height() - clamped.Height));
  const int widestPanel = clamped.Width - limits.SplitterHandle - limits.MinimumRightPane;
  clamped.PanelWidth = std::clamp(geometry.PanelWidth, limits.MinimumLeftPane,
                                  std::max(limits.MinimumLeftPane, widestPanel));
  clamped.SplitterLeft = clamped.PanelWidth;
  return clamped;
}

}  // namespace cairn
