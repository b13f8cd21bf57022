// The program as a whole: start-up without a display, the termination
// signals routed through the window's close, the loop that ends when the
// window closes before the book is opened, and core dumps off.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "app/password_book.h"
#include "app/startup.h"

namespace cairn {

namespace {

// Whether the process has a handler for signalNumber, read from /proc.
bool CatchesSignal(qint64 pid, int signalNumber) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
    return (mask >> (signalNumber - 1)) & 1;
  }
  return false;
}

QProcessEnvironment ProgramEnvironment(const QTemporaryDir& dir) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", dir.path() + "/config");
  return environment;
}

}  // namespace

class TProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void DisplayIsFoundInTheEnvironment();
  void WithoutADisplayItSaysSoInOneLine();
  void TerminationSignalsCloseTheWindow_data();
  void TerminationSignalsCloseTheWindow();
  void LoopEndsWhenTheOpenClosesTheWindow();
  void CoreDumpsCanBeTurnedOff();
};

void TProgramTest::DisplayIsFoundInTheEnvironment() {
  const struct {
    const char* Name;
    const char* Value;
    bool Display;
  } cases[] = {{"DISPLAY", ":0", true},
               {"WAYLAND_DISPLAY", "wayland-0", true},
               {"QT_QPA_PLATFORM", "offscreen", true},
               {"DISPLAY", "", false},
               {"HOME", "/root", false}};
  for (const auto& c : cases) {
    auto getenv = [&c](const char* name) { return qstrcmp(name, c.Name) == 0 ? c.Value : nullptr; };
    QCOMPARE(HasDisplay(getenv), c.Display);
  }
}

void TProgramTest::WithoutADisplayItSaysSoInOneLine() {
  QTemporaryDir dir;
  QProcess program;
  QProcessEnvironment environment = ProgramEnvironment(dir);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  program.setProcessEnvironment(environment);
  program.start(QEVZARN_PROGRAM, {});
  QVERIFY(program.waitForFinished(30000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 1);
  const QByteArray said = program.readAllStandardError();
  QCOMPARE(said.count('\n'), 1);
  for (const char* named : {"xvfb-run scripts/run.sh", "qevzarn --init", "cairn"}) {
    QVERIFY2(said.contains(named), said.constData());
  }
  QVERIFY(!said.contains("platform plugin"));
}

void TProgramTest::TerminationSignalsCloseTheWindow_data() {
  QTest::addColumn<int>("signalNumber");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP") << SIGHUP;
  QTest::newRow("SIGINT") << SIGINT;
}

void TProgramTest::TerminationSignalsCloseTheWindow() {
  QFETCH(int, signalNumber);
  QTemporaryDir dir;
  QProcess program;
  program.setProcessEnvironment(ProgramEnvironment(dir));
  program.setWorkingDirectory(dir.path());
  program.start(QEVZARN_PROGRAM, {});
  QVERIFY(program.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), signalNumber), 30000);
  ::kill(static_cast<pid_t>(program.processId()), signalNumber);
  QVERIFY(program.waitForFinished(30000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  // The window's close ran: it stores the geometry.
  QVERIFY(QFile::exists(dir.path() + "/config/qevzarn/form.ini"));
}

void TProgramTest::LoopEndsWhenTheOpenClosesTheWindow() {
  QTemporaryDir dir;
  TfmZarn window(TMainWindowSettings{dir.path(), dir.path() + "/", dir.path() + "/form.ini"});
  bool opened = false;
  // Should the loop not end, the test fails instead of hanging.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
  watchdog.start(20000);
  const int result = RunPasswordBook(*qApp, window, [&] {
    opened = true;
    window.close();  // as a failed open does
  });
  QVERIFY(opened);
  QCOMPARE(result, 0);
}

void TProgramTest::CoreDumpsCanBeTurnedOff() {
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{};
    const bool off = DisableCoreDumps() == 0 && prctl(PR_GET_DUMPABLE) == 0 &&
                     getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 &&
                     limit.rlim_max == 0;
    _exit(off ? 0 : 1);
  }
  QVERIFY(child > 0);
  int status = 0;
  QCOMPARE(waitpid(child, &status, 0), child);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);
}

}  // namespace cairn

QTEST_MAIN(cairn::TProgramTest)
#include "program_qtest.moc"
