// qevzarn, the password book.
#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>

#include "app/configuration.h"
#include "app/main_window.h"
#include "app/password_book.h"
#include "app/startup.h"
#include "app/termination_signals.h"

int main(int argc, char** argv) {
#ifndef CAIRN_KEEP_CORE_DUMPS
  if (int error = cairn::DisableCoreDumps(); error != 0) {
    std::fprintf(stderr, "qevzarn: core dumps could not be turned off (errno %d)\n", error);
    return 1;
  }
#endif
  if (!cairn::HasDisplay(std::getenv)) {
    std::fprintf(stderr, "%s\n", cairn::NoDisplayMessage());
    return 1;
  }
  cairn::ReadConfiguration();

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qevZarn"));
  QApplication::setDesktopFileName(QStringLiteral("qevzarn"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qevzarn/qevzarn.svg")));

  cairn::TTerminationSignals terminationSignals;
  cairn::TfmZarn window(cairn::MainWindowSettings(cairn::CairnOptions()));
  QObject::connect(&terminationSignals, &cairn::TTerminationSignals::Requested, &window,
                   &QWidget::close);
  // A logout closes the window like its close box; a close that is refused
  // asks the session to stay.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager& manager) {
                     if (!window.close() && manager.allowsInteraction()) manager.cancel();
                   });
  return cairn::RunPasswordBook(application, window, {});
}
