// The timed, marked copy of user names and passwords.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QtTest>

#include "app/secret_clipboard.h"

namespace cairn {

namespace {

using namespace std::chrono_literals;

QByteArray Hint() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data != nullptr ? data->data("x-kde-passwordManagerHint") : QByteArray();
}

}  // namespace

class TSecretClipboardTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QApplication::clipboard()->clear(); }
  void CopyIsMarkedAndClearedAfterTheHoldTime();
  void SomethingElseCopiedMeanwhileStays();
  void OurCopyGoesAtTheEnd();
  void HoldsTenSecondsByDefault();
};

void TSecretClipboardTest::CopyIsMarkedAndClearedAfterTheHoldTime() {
  TSecretClipboard clipboard(100ms);
  clipboard.Copy("hunter2");
  QCOMPARE(QApplication::clipboard()->text(), QString("hunter2"));
  QCOMPARE(Hint(), QByteArray("secret"));
  QVERIFY(clipboard.HoldsOurCopy());
  QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), QString(), 2000);
  QVERIFY(!clipboard.HoldsOurCopy());

  clipboard.Copy(QString());  // nothing to copy: the clipboard is left alone
  QCOMPARE(QApplication::clipboard()->text(), QString());
}

void TSecretClipboardTest::SomethingElseCopiedMeanwhileStays() {
  TSecretClipboard clipboard(100ms);
  clipboard.Copy("hunter2");
  QApplication::clipboard()->setText("the user's own text");
  QTest::qWait(300);
  QCOMPARE(QApplication::clipboard()->text(), QString("the user's own text"));

  // The same text copied by someone else, without the mark, is not ours.
  clipboard.Copy("hunter2");
  QApplication::clipboard()->setText("hunter2");
  QTest::qWait(300);
  QCOMPARE(QApplication::clipboard()->text(), QString("hunter2"));
}

void TSecretClipboardTest::OurCopyGoesAtTheEnd() {
  {
    TSecretClipboard clipboard(1h);
    clipboard.Copy("hunter2");
  }
  QCOMPARE(QApplication::clipboard()->text(), QString());
  {
    TSecretClipboard clipboard(1h);
    clipboard.Copy("hunter2");
    QApplication::clipboard()->setText("kept");
  }
  QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
}

void TSecretClipboardTest::HoldsTenSecondsByDefault() {
  QCOMPARE(TSecretClipboard::kDefaultHold, 10000ms);
}

}  // namespace cairn

QTEST_MAIN(cairn::TSecretClipboardTest)
#include "secret_clipboard_qtest.moc"
