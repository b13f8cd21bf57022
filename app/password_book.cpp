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

void EndOpenDialogs() {
  // Each one hides when ended, so the next one is on top then.
  for (int i = 0; i < 16; ++i) {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
    } else {
      break;
    }
  }
}

bool CloseFromOutside(QWidget& window) {
  EndOpenDialogs();
  return window.close();
}

}  // namespace cairn
