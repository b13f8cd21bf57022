// form.ini: the store's round trip, what it makes of damaged files, the
// clamping onto the screen, and the main window that uses them.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include "app/geometry_store.h"
#include "app/main_window.h"

namespace cairn {

namespace {

const TFormGeometry kDesigned{412, 180, 553, 523, 278, 278};

void WriteText(const QString& fileName, const QByteArray& text) {
  QFile file(fileName);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

TMainWindowSettings Settings(const QTemporaryDir& dir) {
  return TMainWindowSettings{dir.path() + "/data", dir.path() + "/help/",
                             dir.path() + "/config/form.ini"};
}

}  // namespace

class TGeometryTest : public QObject {
  Q_OBJECT

 private slots:
  void StoreRoundTrip();
  void DamagedValuesKeepTheDesignedOnes_data();
  void DamagedValuesKeepTheDesignedOnes();
  void ClampsOntoTheScreen_data();
  void ClampsOntoTheScreen();
  void WindowRestoresWhatItStored();
  void WideningKeepsTheRightPane();
  void TruncatedFileOpensTheWindowOnScreen();
};

void TGeometryTest::StoreRoundTrip() {
  QTemporaryDir dir;
  const TGeometryStore store(dir.path() + "/new/dir/form.ini");
  const TFormGeometry geometry{10, 20, 640, 480, 300, 300};
  QVERIFY(store.Write(geometry));
  QCOMPARE(store.Read(kDesigned), geometry);
  QVERIFY(store.Write(kDesigned));  // replaces the content whole
  QCOMPARE(store.Read(geometry), kDesigned);
  QCOMPARE(QDir(dir.path() + "/new/dir").entryList(QDir::Files), QStringList{"form.ini"});
  QCOMPARE(TGeometryStore(dir.path() + "/missing.ini").Read(kDesigned), kDesigned);
}

void TGeometryTest::DamagedValuesKeepTheDesignedOnes_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("left");
  QTest::newRow("cut inside a value")
      << QByteArray("[fmZarn]\nLeft=12\nTop=30\nWidth=6") << 6 << 523 << 12;
  QTest::newRow("cut inside a key") << QByteArray("[fmZarn]\nLeft=12\nWi") << 553 << 523 << 12;
  QTest::newRow("not numbers") << QByteArray("[fmZarn]\nLeft=x1\nWidth=12px\nHeight=\n") << 553
                               << 523 << 412;
  QTest::newRow("beyond any screen")
      << QByteArray("[fmZarn]\nWidth=99999999999\nLeft=-2147483648\n") << 553 << 523 << 412;
  QTest::newRow("binary garbage") << QByteArray("\x00\xff[fm\x01Zarn]=\n\n", 12) << 553 << 523
                                  << 412;
}

void TGeometryTest::DamagedValuesKeepTheDesignedOnes() {
  QFETCH(QByteArray, text);
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, left);
  QTemporaryDir dir;
  WriteText(dir.path() + "/form.ini", text);
  const TFormGeometry read = TGeometryStore(dir.path() + "/form.ini").Read(kDesigned);
  QCOMPARE(read.Width, width);
  QCOMPARE(read.Height, height);
  QCOMPARE(read.Left, left);
}

void TGeometryTest::ClampsOntoTheScreen_data() {
  QTest::addColumn<TFormGeometry>("stored");
  QTest::addColumn<TFormGeometry>("clamped");
  // Screen 0,0 1024x768; window at least 360x300; panes 150 and 200, handle 8.
  QTest::newRow("fits") << kDesigned << kDesigned;
  QTest::newRow("off to the right and below")
      << TFormGeometry{5000, 4000, 553, 523, 278, 278}
      << TFormGeometry{1024 - 553, 768 - 523, 553, 523, 278, 278};
  QTest::newRow("off to the left and above")
      << TFormGeometry{-900, -50, 553, 523, 278, 278} << TFormGeometry{0, 0, 553, 523, 278, 278};
  QTest::newRow("tiny") << TFormGeometry{10, 10, 6, 0, 278, 278}
                        << TFormGeometry{10, 10, 360, 300, 152, 152};
  QTest::newRow("larger than the screen")
      << TFormGeometry{0, 0, 5000, 5000, 278, 278} << TFormGeometry{0, 0, 1024, 768, 278, 278};
  QTest::newRow("panel squeezing the right pane")
      << TFormGeometry{0, 0, 553, 523, 540, 540} << TFormGeometry{0, 0, 553, 523, 345, 345};
  QTest::newRow("panel too narrow")
      << TFormGeometry{0, 0, 553, 523, 3, -10} << TFormGeometry{0, 0, 553, 523, 150, 150};
}

void TGeometryTest::ClampsOntoTheScreen() {
  QFETCH(TFormGeometry, stored);
  QFETCH(TFormGeometry, clamped);
  const TGeometryLimits limits{QRect(0, 0, 1024, 768), QSize(360, 300), 150, 200, 8};
  const TFormGeometry result = ClampGeometry(stored, limits);
  QCOMPARE(result.Left, clamped.Left);
  QCOMPARE(result.Top, clamped.Top);
  QCOMPARE(result.Width, clamped.Width);
  QCOMPARE(result.Height, clamped.Height);
  QCOMPARE(result.PanelWidth, clamped.PanelWidth);
  QCOMPARE(result.SplitterLeft, clamped.SplitterLeft);
}

void TGeometryTest::WindowRestoresWhatItStored() {
  QTemporaryDir dir;
  TFormGeometry stored;
  {
    TfmZarn window(Settings(dir));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setGeometry(40, 50, 600, 420);
    window.Splitter()->setSizes({250, 600 - 250 - TfmZarn::kSplitterHandle});
    QTRY_COMPARE(window.geometry().width(), 600);
    stored = window.CurrentGeometry();
    QVERIFY(window.close());
  }
  QCOMPARE(stored.PanelWidth, 250);
  QCOMPARE(stored.SplitterLeft, 250);
  QCOMPARE(TGeometryStore(Settings(dir).GeometryFile).Read(kDesigned), stored);
  TfmZarn again(Settings(dir));
  again.show();
  QVERIFY(QTest::qWaitForWindowExposed(&again));
  QCOMPARE(again.CurrentGeometry(), stored);
}

void TGeometryTest::WideningKeepsTheRightPane() {
  QTemporaryDir dir;
  TfmZarn window(Settings(dir));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const int right = window.RightPane()->width();
  QCOMPARE(right, TfmZarn::kDesignedRightPane);
  window.resize(window.width() + 150, window.height());
  QTRY_COMPARE(window.Splitter()->sizes().value(0), 278 + 150);
  QCOMPARE(window.RightPane()->width(), right);
  // Dragging the splitter to either end leaves both panes in place.
  for (int to : {0, 5000}) {
    window.Splitter()->setSizes({to, 5000 - to});
    QVERIFY(window.Splitter()->sizes().value(0) >= window.Splitter()->widget(0)->minimumWidth());
    QVERIFY(window.Splitter()->sizes().value(1) >= window.Splitter()->widget(1)->minimumWidth());
  }
}

void TGeometryTest::TruncatedFileOpensTheWindowOnScreen() {
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + "/config");
  WriteText(Settings(dir).GeometryFile, "[fmZarn]\nLeft=99999\nTop=-99999\nWidth=2");
  TfmZarn window(Settings(dir));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QVERIFY2(screen.contains(window.geometry()), "the window lies off the screen");
  QVERIFY(window.width() >= window.minimumWidth());
  QVERIFY(window.RightPane()->width() > 0);
}

}  // namespace cairn

Q_DECLARE_METATYPE(cairn::TFormGeometry)
QTEST_MAIN(cairn::TGeometryTest)
#include "geometry_qtest.moc"
