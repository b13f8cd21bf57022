// The lock after a period without input: input holds it back, the pending
// edit is posted first (a failed post keeps the book open and says so), the
// window goes blank, our secret leaves the clipboard, a dialog open then is
// ended first, and the master password is asked again; a cancelled prompt
// ends the program quietly, and a period of 0 never locks.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QProcess>
#include <QtTest>

#include "app/entry_list_model.h"
#include "app/idle_lock.h"
#include "app/password_edit.h"
#include "app/secret_clipboard.h"
#include "tests/app/book_fixture.h"

namespace cairn {

namespace {

using namespace std::chrono_literals;
using test::AnswerPrompt;
using test::TOpenBook;

// A key that changes nothing, as the user's input; the same key sent by
// the program itself is no input.
void Nudge(QWidget& window, bool fromTheUser = true) {
  if (fromTheUser) {
    QTest::keyClick(&window, Qt::Key_Shift);
    return;
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(&window, &press);
}

QString Field(const TStringField& field) {
  return QString::fromStdString(field.AsString());
}

}  // namespace

class TIdleLockTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { RegisterComponentsUnit(); }
  void LocksAfterThePeriodPostingFirstAndAsksThePassword();
  void AFailedPostKeepsTheBookOpenAndSaysSo();
  void ADialogOpenThenIsEndedBeforeTheLock();
  void ACancelledPromptEndsTheProgramQuietly();
  void ZeroMinutesNeverLocks();
};

void TIdleLockTest::LocksAfterThePeriodPostingFirstAndAsksThePassword() {
  TOpenBook book({"alpha", "beta"});
  TfmZarn& window = book.Window;
  QTest::keyClicks(window.PrimaryPassword(), "s3cret");
  QCOMPARE(book.Table().State(), dsEdit);
  window.PrimaryPassword()->SetRevealed(true);
  window.CopyPassword();
  QVERIFY(window.Clipboard()->HoldsOurCopy());

  TIdleLock lock(500ms, [&book] { book.Binding.Lock(); });
  lock.Start();
  int prompts = 0;
  // Input keeps the period from passing.
  for (int i = 0; i < 8; ++i) {
    QTest::qWait(100);
    Nudge(window);
  }
  QCOMPARE(prompts, 0);
  QCOMPARE(book.Table().State(), dsEdit);

  bool blank = false;
  AnswerPrompt("wrong", &prompts, [&] {
    blank = !book.Table().Active() && book.Binding.Model()->rowCount() == 0 &&
            window.EntryName()->text().isEmpty() && window.PrimaryPassword()->text().isEmpty() &&
            !window.PrimaryPassword()->IsRevealed() && !window.Clipboard()->HoldsOurCopy() &&
            QApplication::clipboard()->text().isEmpty();
    // A wrong password is refused and the prompt comes back.
    AnswerPrompt(test::kBookPassword, &prompts);
  });
  // What the program sends itself is no input: the lock comes all the same.
  for (int i = 0; i < 30 && prompts == 0; ++i) {
    Nudge(window, false);
    QTest::qWait(100);
  }
  QVERIFY(prompts > 0);
  QTRY_COMPARE_WITH_TIMEOUT(prompts, 2, 10000);
  QVERIFY(blank);
  QTRY_VERIFY(book.Table().Active());
  QCOMPARE(book.Table().State(), dsBrowse);
  QCOMPARE(book.Binding.Model()->rowCount(), 2);
  QCOMPARE(Field(book.Data.Name()), QString("alpha"));
  QCOMPARE(Field(book.Data.Password1()), QString("s3cret"));
  QCOMPARE(window.PrimaryPassword()->text(), QString("s3cret"));
  QVERIFY(lock.Counting());
}

void TIdleLockTest::AFailedPostKeepsTheBookOpenAndSaysSo() {
  // The other process's transaction keeps the table from being written;
  // the write lock is tried a few times only.
  TOpenBook book({"alpha", "beta"}, [](TCairnEngine& engine) {
    engine.SetTableTransLockRetryCount(2);
    engine.SetTableWriteLockRetryCount(2);
  });
  QTest::keyClicks(book.Window.Username(), "ann");
  auto peer = std::make_unique<QProcess>();
  peer->start(BOOK_PEER_PROGRAM, {book.Path, "transact", "beta"});
  peer->write(QByteArray(test::kBookPassword) + "\n");
  QVERIFY(peer->waitForReadyRead(30000));
  QCOMPARE(peer->readLine().trimmed(), QByteArray("locked"));

  TIdleLock lock(200ms, [&book] { book.Binding.Lock(); });
  lock.Start();
  QString shown;
  test::AnswerMessage(&shown);
  QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
  QVERIFY2(shown.startsWith("The book was not locked") && shown.contains("Cairn Engine Error #"),
           qPrintable(shown));
  QVERIFY(book.Table().Active());
  QCOMPARE(book.Table().State(), dsEdit);
  QCOMPARE(book.Window.Username()->text(), QString("ann"));

  // Once the other process has let go, the next period locks.
  peer->closeWriteChannel();
  QVERIFY(peer->waitForFinished(30000));
  int prompts = 0;
  AnswerPrompt(test::kBookPassword, &prompts);
  QTRY_COMPARE_WITH_TIMEOUT(prompts, 1, 10000);
  QTRY_VERIFY(book.Table().Active());
  QCOMPARE(Field(book.Data.Username()), QString("ann"));
}

void TIdleLockTest::ADialogOpenThenIsEndedBeforeTheLock() {
  TOpenBook book({"alpha"});
  TIdleLock lock(200ms, [&book] { book.Binding.Lock(); });
  lock.Start();
  // Runs the dialog until the lock ends it; the lock itself waits for its
  // loop to be over.
  book.Window.GeneratePassword();
  QVERIFY(book.Table().Active());
  int prompts = 0;
  bool dialogGone = false;
  AnswerPrompt(test::kBookPassword, &prompts, [&] {
    dialogGone = book.Window.findChild<QDialog*>("fmGeneratePassword") == nullptr;
  });
  QTRY_COMPARE_WITH_TIMEOUT(prompts, 1, 10000);
  QVERIFY(dialogGone);
  QTRY_VERIFY(book.Table().Active());
  QCOMPARE(book.Table().State(), dsBrowse);
  QVERIFY(Field(book.Data.Password1()).isEmpty());
}

void TIdleLockTest::ACancelledPromptEndsTheProgramQuietly() {
  TOpenBook book({"alpha"});
  TIdleLock lock(100ms, [&book] { book.Binding.Lock(); });
  lock.Start();
  int prompts = 0;
  AnswerPrompt(nullptr, &prompts);
  QTRY_COMPARE_WITH_TIMEOUT(prompts, 1, 10000);
  QTRY_VERIFY(!book.Window.isVisible());
  QVERIFY(!book.Table().Active());
  QTest::qWait(50);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TIdleLockTest::ZeroMinutesNeverLocks() {
  QCOMPARE(TIdleLock::PeriodOfMinutes(10), std::chrono::milliseconds(600000));
  QCOMPARE(TIdleLock::PeriodOfMinutes(0), std::chrono::milliseconds(0));
  int locks = 0;
  TIdleLock off(TIdleLock::PeriodOfMinutes(0), [&locks] { ++locks; });
  off.Start();
  QVERIFY(!off.Watching());
  QTest::qWait(100);
  QCOMPARE(locks, 0);
}

}  // namespace cairn

QTEST_MAIN(cairn::TIdleLockTest)
#include "idle_lock_qtest.moc"
