#include "app/help_topics.h"

#include <QDir>
#include <QFileInfo>

namespace cairn {

QString HelpTopicFile(int context) {
  switch (context) {
    case hcLicence:
      return QStringLiteral("licence.html");
    case hcMainWindow:
      return QStringLiteral("main.html");
    case hcSupport:
      return QStringLiteral("support.html");
    case hcNewPassword:
      return QStringLiteral("new-password.html");
    default:
      return QString();
  }
}

QString FindHelpDirectory(const QString& configured, const QString& executableDirectory) {
  const QString exe = QDir(executableDirectory).absolutePath();
  QStringList candidates{QDir(configured).absolutePath()};
  if (QDir::isRelativePath(configured)) candidates << QDir(exe).absoluteFilePath(configured);
  candidates << QDir(exe).absoluteFilePath(QStringLiteral("help"))
             << QDir::cleanPath(exe + QStringLiteral("/../share/qevzarn/help"));
  for (QString& dir : candidates) dir = QDir::cleanPath(dir) + '/';
  for (const QString& dir : candidates) {
    if (QFileInfo(dir + HelpTopicFile(hcMainWindow)).isFile()) return dir;
  }
  return candidates.front();
}

}  // namespace cairn
