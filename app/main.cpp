// qevzarn, the password book.
#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/book_init.h"
#include "app/configuration.h"
#include "app/idle_lock.h"
#include "app/main_window.h"
#include "app/password_book.h"
#include "app/startup.h"
#include "app/termination_signals.h"
#include "app/zarn_binding.h"
#include "app/zarn_data.h"
#include "components/cairn_engine.h"
#include "components/cairn_table.h"
#include "toolkit/process_units.h"

int main(int argc, char** argv) {
#ifndef CAIRN_KEEP_CORE_DUMPS
  if (int error = cairn::DisableCoreDumps(); error != 0) {
    std::fprintf(stderr, "qevzarn: core dumps could not be turned off (errno %d)\n", error);
    return 1;
  }
#endif
  cairn::ReadConfiguration();
  if (argc == 2 && std::strcmp(argv[1], "--init") == 0) {
    return cairn::InitPasswordBook(cairn::CairnOptions().DataPath, stdout, stderr);
  }
  if (!cairn::HasDisplay(std::getenv)) {
    std::fprintf(stderr, "%s\n", cairn::NoDisplayMessage());
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qevZarn"));
  QApplication::setDesktopFileName(QStringLiteral("qevzarn"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qevzarn/qevzarn.svg")));

  cairn::RegisterComponentsUnit();
  cairn::TProcessUnitsScope units;
  const cairn::TMainWindowSettings settings = cairn::MainWindowSettings(cairn::CairnOptions());
  cairn::TZarnData data(settings.DataDirectory.toStdString());
  cairn::TTerminationSignals terminationSignals;
  cairn::TfmZarn window(settings);
  cairn::TZarnBinding binding(window, data);
  QObject::connect(&terminationSignals, &cairn::TTerminationSignals::Requested, &window,
                   [&window] { cairn::CloseFromOutside(window); });
  // A logout closes the window like its close box; a close that is refused
  // asks the session to stay.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager& manager) {
                     if (!cairn::CloseFromOutside(window) && manager.allowsInteraction())
                       manager.cancel();
                   });
  cairn::TIdleLock idleLock(cairn::TIdleLock::PeriodOfMinutes(cairn::CairnOptions().LockMinutes),
                            [&binding] { binding.Lock(); });
  return cairn::RunPasswordBook(application, window, [&] {
    binding.OpenAtStart(settings.DataDirectory);
    if (data.Table().Active()) idleLock.Start();
  });
}
