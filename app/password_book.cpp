#include "app/password_book.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include "app/help_topics.h"
#include "platform/system.h"

namespace cairn {

TMainWindowSettings MainWindowSettings(const TCairnOptions& options) {
  TMainWindowSettings settings;
  settings.DataDirectory = QDir(QString::fromStdString(options.DataPath)).absolutePath();
  settings.HelpDirectory = FindHelpDirectory(QString::fromStdString(options.HelpPath),
                                             QString::fromStdString(ExecutableDirectory()));
  settings.GeometryFile = TGeometryStore::DefaultFileName();
  return settings;
}

int RunPasswordBook(QApplication& application, TfmZarn& window,
                    const std::function<void()>& openBook) {
  window.show();
  QTimer::singleShot(0, &window, [&application, &window, &openBook] {
    if (!window.isVisible()) {
      application.quit();
      return;
    }
    if (openBook) openBook();
  });
  return application.exec();
}

bool CloseFromOutside(QWidget& window) {
  // Each dialog hides when rejected, so the next one is modal then.
  for (int i = 0; i < 16; ++i) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) break;
    dialog->reject();
  }
  return window.close();
}

}  // namespace cairn
