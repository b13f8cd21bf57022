// The entry's boxes: limits in UTF-8 bytes, refused pastes, masked password
// boxes with their reveal toggle, and the notes memo.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "app/byte_limited_edit.h"
#include "app/notes_memo.h"
#include "app/password_edit.h"

namespace cairn {

namespace {

// "é" takes two bytes in UTF-8.
const QString kTwoByteChar = QString::fromUtf16(u"\u00e9");

// Types text one character at a time, also where QTest's own typing takes
// ASCII only.
void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
}

}  // namespace

class TEditBoxesTest : public QObject {
  Q_OBJECT

 private slots:
  void TypingStopsAtTheByteLimit();
  void PasteThatDoesNotFitIsRefusedWhole_data();
  void PasteThatDoesNotFitIsRefusedWhole();
  void ContextMenuPasteIsChecked();
  void PasswordIsMaskedAndRevealedOnRequest();
  void ShownPasswordCopiesOnlyThroughTheSecretCopy();
  void MemoLoadsWithoutAChangeAndTabLeavesIt();
  void MemoPastesPlainTextOnly();
};

void TEditBoxesTest::TypingStopsAtTheByteLimit() {
  TByteLimitedEdit box(5);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  TypeText(&box, kTwoByteChar + kTwoByteChar + kTwoByteChar);
  QCOMPARE(box.text(), kTwoByteChar + kTwoByteChar);  // a third would need 6 bytes
  QTest::keyClicks(&box, "ab");
  QCOMPARE(box.text().toUtf8().size(), 5);
  QCOMPARE(box.text(), kTwoByteChar + kTwoByteChar + "a");
}

void TEditBoxesTest::PasteThatDoesNotFitIsRefusedWhole_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<bool>("selectAll");
  QTest::addColumn<QString>("clipboard");
  QTest::addColumn<QString>("after");
  QTest::addColumn<bool>("refused");
  QTest::newRow("fits") << "ab" << false << "cd"
                        << "abcd" << false;
  QTest::newRow("exactly fits") << "" << false << QString(10, 'x') << QString(10, 'x') << false;
  QTest::newRow("one byte too many") << "a" << false << QString(10, 'x') << "a" << true;
  QTest::newRow("characters fit, bytes do not")
      << "" << false << QString(6, kTwoByteChar.at(0)) << "" << true;
  QTest::newRow("fits in place of the selection")
      << QString(10, 'a') << true << QString(10, 'b') << QString(10, 'b') << false;
}

void TEditBoxesTest::PasteThatDoesNotFitIsRefusedWhole() {
  QFETCH(QString, before);
  QFETCH(bool, selectAll);
  QFETCH(QString, clipboard);
  QFETCH(QString, after);
  QFETCH(bool, refused);
  TByteLimitedEdit box(10);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  box.setText(before);
  if (selectAll) box.selectAll();
  QSignalSpy refusals(&box, &TByteLimitedEdit::PasteRefused);
  QApplication::clipboard()->setText(clipboard);
  QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(box.text(), after);
  QCOMPARE(refusals.count(), refused ? 1 : 0);
  if (refused) QVERIFY(refusals.at(0).at(0).toString().contains("10 bytes"));
  box.setText(before);
  if (selectAll) box.selectAll();
  QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
  QCOMPARE(box.text(), after);
  QCOMPARE(refusals.count(), refused ? 2 : 0);
}

void TEditBoxesTest::ContextMenuPasteIsChecked() {
  TByteLimitedEdit box(4);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QSignalSpy refusals(&box, &TByteLimitedEdit::PasteRefused);
  QApplication::clipboard()->setText("too long");
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), box.mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(&box, &event);
  QMenu* menu = box.findChild<QMenu*>();
  QVERIFY(menu != nullptr);
  QAction* paste = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text().startsWith("&Paste")) paste = action;
  }
  QVERIFY(paste != nullptr);
  paste->trigger();
  QCOMPARE(box.text(), QString());
  QCOMPARE(refusals.count(), 1);
  menu->close();
}

void TEditBoxesTest::PasswordIsMaskedAndRevealedOnRequest() {
  TPasswordEdit box(30);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const Qt::InputMethodHints sensitive =
      Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  QCOMPARE(box.echoMode(), QLineEdit::Password);
  QCOMPARE(box.inputMethodHints() & sensitive, sensitive);

  QTest::keyClick(&box, Qt::Key_R, Qt::ControlModifier);
  QVERIFY(box.IsRevealed());
  QCOMPARE(box.echoMode(), QLineEdit::Normal);
  QCOMPARE(box.inputMethodHints() & sensitive, sensitive);
  QVERIFY(box.RevealAction()->isChecked());

  box.RevealAction()->trigger();
  QCOMPARE(box.echoMode(), QLineEdit::Password);
  QCOMPARE(box.inputMethodHints() & sensitive, sensitive);
  QVERIFY(!box.dragEnabled());
}

void TEditBoxesTest::ShownPasswordCopiesOnlyThroughTheSecretCopy() {
  TPasswordEdit box(30);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  box.setText("s3cret");
  QSignalSpy copies(&box, &TPasswordEdit::SecretCopyRequested);
  QApplication::clipboard()->setText("untouched");

  box.selectAll();
  QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);  // masked: nothing
  QCOMPARE(copies.count(), 0);

  box.SetRevealed(true);
  box.selectAll();
  QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(copies.count(), 1);
  QCOMPARE(copies.at(0).at(0).toString(), QString("s3cret"));
  QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(copies.count(), 2);
  QCOMPARE(box.text(), QString());
  QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));
}

void TEditBoxesTest::MemoLoadsWithoutAChangeAndTabLeavesIt() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* memo = new TNotesMemo(&window);
  auto* next = new QLineEdit(&window);
  layout->addWidget(memo);
  layout->addWidget(next);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy edits(memo, &TNotesMemo::Edited);
  memo->LoadText("first record's notes\nsecond line");
  memo->LoadText(QString());
  QCOMPARE(edits.count(), 0);

  memo->setFocus();
  QTest::keyClicks(memo, "typed");
  QVERIFY(edits.count() > 0);
  QTest::keyClick(memo, Qt::Key_Tab);
  QTRY_VERIFY(next->hasFocus());
  QCOMPARE(memo->toPlainText(), QString("typed"));
}

void TEditBoxesTest::MemoPastesPlainTextOnly() {
  TNotesMemo memo;
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  auto* data = new QMimeData;
  data->setHtml("<b>bold</b> <img src=\"x.png\"><table><tr><td>cell</td></tr></table>");
  data->setText("bold cell");
  QApplication::clipboard()->setMimeData(data);
  memo.paste();
  QCOMPARE(memo.toPlainText(), QString("bold cell"));
  QVERIFY(!memo.document()->toHtml().contains("<b>"));
}

}  // namespace cairn

QTEST_MAIN(cairn::TEditBoxesTest)
#include "edit_boxes_qtest.moc"
