// The about box with the version record, and where the help topics are
// found and how a missing one is shown.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "app/about_box.h"
#include "app/help_topics.h"
#include "app/help_window.h"
#include "app/version_record.h"
#include "engine/core/engine_version.h"
#include "tests/app/qt_support.h"

namespace cairn {

namespace {

void MakeTopics(const QString& dir) {
  QVERIFY(QDir().mkpath(dir));
  QFile topic(dir + "/main.html");
  QVERIFY(topic.open(QIODevice::WriteOnly));
  topic.write("<p>main</p>");
}

}  // namespace

class TAboutAndHelpTest : public QObject {
  Q_OBJECT

 private slots:
  void VersionRecordGivesItsValuesAndFlagSuffixes();
  void AboutBoxShowsTheVersionRecord();
  void ShowAboutBoxShowsCloseAndEscapeCloses();
  void TopicFilesOfTheContexts();
  void HelpIsFoundBesideTheProgramToo();
  void MissingTopicIsNamed();
};

void TAboutAndHelpTest::VersionRecordGivesItsValuesAndFlagSuffixes() {
  TVersionRecord record;
  record.ProductName = "qevZarn";
  record.FileVersion = "1.0.1";
  record.FileFlags = kVersionDebug | kVersionPatched | kVersionSpecialBuild;
  QCOMPARE(VersionInfoString(record, "ProductName"), std::string("qevZarn"));
  QCOMPARE(VersionInfoString(record, "FileVersion"),
           std::string("1.0.1 (Debug) (Patched) (Special Build)"));
  record.FileFlags = 63;
  QCOMPARE(VersionInfoString(record, "FileVersion"),
           std::string("1.0.1 (Debug) (Pre-Release) (Patched) (Private Build) "
                       "(Information Inferred) (Special Build)"));
  QCOMPARE(VersionInfoString(record, "ProductVersion"), std::string());  // not in the record
  QCOMPARE(VersionInfoString(record, "Unknown"), std::string());
  QVERIFY(GetVersionInfoString("FileVersion").rfind("1.0", 0) == 0);
}

void TAboutAndHelpTest::AboutBoxShowsTheVersionRecord() {
  TfmQEVAbout box;
  QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
  QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
  QCOMPARE(box.cursor().shape(), Qt::PointingHandCursor);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QCOMPARE(box.ProductName()->text(), QString("qevZarn"));
  QCOMPARE(box.VersionInfo()->text().toStdString(), GetVersionInfoString("FileVersion"));
  QCOMPARE(box.EngineVersionInfo()->text(), QString("1.0 Build 1"));
  QCOMPARE(box.EngineVersionInfo()->text(), QString::fromUtf8(EngineVersion()));
  QVERIFY(box.Copyright()->text().startsWith(QString::fromUtf8("Copyright \u00a9")));
  QVERIFY(box.ProductName()->font().bold());
  QCOMPARE(box.MailLink()->toolTip(), QString("mailto:support@qevzarn.example"));
  QCOMPARE(box.WebLink()->toolTip(), QString("https://qevzarn.example/"));
  QVERIFY(!box.CloseButton()->isVisible());
  const QRect screen = box.screen()->availableGeometry();
  QVERIFY(qAbs(box.frameGeometry().center().x() - screen.center().x()) <= 1);
}

void TAboutAndHelpTest::ShowAboutBoxShowsCloseAndEscapeCloses() {
  bool closeShown = false;
  test::AnswerNextModal([&closeShown](QWidget* modal) {
    auto* box = qobject_cast<TfmQEVAbout*>(modal);
    closeShown =
        box != nullptr && box->CloseButton()->isVisible() && box->CloseButton()->isDefault();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  ShowAboutBox(nullptr);
  QVERIFY(closeShown);
  test::AnswerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  QCOMPARE(ShowAboutBox(nullptr), int(QDialog::Accepted));
}

void TAboutAndHelpTest::TopicFilesOfTheContexts() {
  QCOMPARE(HelpTopicFile(hcLicence), QString("licence.html"));
  QCOMPARE(HelpTopicFile(hcMainWindow), QString("main.html"));
  QCOMPARE(HelpTopicFile(hcSupport), QString("support.html"));
  QCOMPARE(HelpTopicFile(hcNewPassword), QString("new-password.html"));
  QCOMPARE(HelpTopicFile(101), QString());
  for (int context : {100, 102, 104, 105}) {
    QVERIFY2(QFile::exists(QString(APP_SOURCE_DIR) + "/help/" + HelpTopicFile(context)),
             "a shipped topic is missing");
  }
}

void TAboutAndHelpTest::HelpIsFoundBesideTheProgramToo() {
  QTemporaryDir root;
  const QString bin = root.path() + "/prefix/bin";
  QDir().mkpath(bin);
  const QString working = root.path() + "/elsewhere";
  QDir().mkpath(working);
  const QString saved = QDir::currentPath();
  QDir::setCurrent(working);

  // Nowhere: the configured directory, to be named as where help was sought.
  QCOMPARE(FindHelpDirectory("help/", bin), working + "/help/");
  // Installed: share/qevzarn/help beside bin.
  MakeTopics(root.path() + "/prefix/share/qevzarn/help");
  QCOMPARE(FindHelpDirectory("help/", bin), root.path() + "/prefix/share/qevzarn/help/");
  // Beside the program, as in the build tree.
  MakeTopics(bin + "/help");
  QCOMPARE(FindHelpDirectory("help/", bin), bin + "/help/");
  // The configured one below the working directory wins.
  MakeTopics(working + "/help");
  QCOMPARE(FindHelpDirectory("help/", bin), working + "/help/");
  // An absolute configured one.
  MakeTopics(root.path() + "/mine");
  QCOMPARE(FindHelpDirectory(root.path() + "/mine/", bin), root.path() + "/mine/");
  QDir::setCurrent(saved);
}

void TAboutAndHelpTest::MissingTopicIsNamed() {
  QTemporaryDir dir;
  THelpWindow window;
  window.ShowContext(dir.path() + "/", hcSupport);
  QCOMPARE(window.Context(), int(hcSupport));
  QVERIFY(window.Browser()->toPlainText().contains("104"));
  QVERIFY(window.Browser()->toPlainText().contains(dir.path()));
}

}  // namespace cairn

QTEST_MAIN(cairn::TAboutAndHelpTest)
#include "about_and_help_qtest.moc"
