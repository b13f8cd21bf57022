// The main window's frame: navigator, tab order, insert and delete, the
// filter row, the copy keys, the menu and F1.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include "app/byte_limited_edit.h"
#include "app/entry_list_view.h"
#include "app/help_system.h"
#include "app/help_topics.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/notes_memo.h"
#include "app/password_edit.h"
#include "tests/app/qt_support.h"

namespace cairn {

namespace {

struct TWindowFixture {
  QTemporaryDir Dir;
  TfmZarn Window{TMainWindowSettings{Dir.path() + "/data", QString(APP_SOURCE_DIR) + "/help/",
                                     Dir.path() + "/form.ini"}};
  QStringListModel Names{QStringList{"alpha", "beta", "golf", "zeta"}};

  TWindowFixture() {
    Window.SetEntryModel(&Names);
    Window.show();
  }
  QString Current() const { return Window.List()->currentIndex().data().toString(); }
};

}  // namespace

class TMainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void NavigatorHasNineButtonsInOrderWithHints();
  void TabOrderRunsThroughTheEntry();
  void InsertMovesTheFocusToTheEntryName();
  void DeleteAsksWithNoAsTheDefault();
  void FilterRowShowsItsHintAndFilters();
  void FilterHidingTheCurrentEntryMovesToTheFirstShown();
  void CopyKeysPutMarkedSecretsOnTheClipboard();
  void MenuHasMnemonicsAndTheTitleNamesTheBook();
  void F1OpensTheContextOfTheFocusedPlace();
};

void TMainWindowTest::NavigatorHasNineButtonsInOrderWithHints() {
  TWindowFixture f;
  const QList<QToolButton*> buttons =
      f.Window.Navigator()->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
  const QStringList hints{"First record", "Prior record",  "Next record",
                          "Last record",  "Insert record", "Delete record",
                          "Post edit",    "Cancel edit",   "Refresh data"};
  QCOMPARE(buttons.size(), 9);
  for (int i = 0; i < 9; ++i) {
    QCOMPARE(buttons[i], f.Window.Navigator()->Button(static_cast<TNavigatorButton>(i)));
    QCOMPARE(buttons[i]->toolTip(), hints[i]);
    QVERIFY(buttons[i]->focusPolicy() & Qt::TabFocus);
    QVERIFY(!buttons[i]->isEnabled());  // until the book is bound
  }
  QCOMPARE(TNavigator::InformationText(2, 4), QString("2 of 4"));
  QCOMPARE(TNavigator::InformationText(0, 0), QString());
  QCOMPARE(f.Window.Navigator()->Information(), QString());
}

void TMainWindowTest::TabOrderRunsThroughTheEntry() {
  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  for (int i = 0; i < TNavigator::kButtonCount; ++i) {
    f.Window.Navigator()->SetButtonEnabled(static_cast<TNavigatorButton>(i), true);
  }
  const QList<QWidget*> expected{f.Window.FilterRow(),
                                 f.Window.List(),
                                 f.Window.Navigator()->Button(TNavigatorButton::First),
                                 f.Window.Navigator()->Button(TNavigatorButton::Prior),
                                 f.Window.Navigator()->Button(TNavigatorButton::Next),
                                 f.Window.Navigator()->Button(TNavigatorButton::Last),
                                 f.Window.Navigator()->Button(TNavigatorButton::Insert),
                                 f.Window.Navigator()->Button(TNavigatorButton::Delete),
                                 f.Window.Navigator()->Button(TNavigatorButton::Post),
                                 f.Window.Navigator()->Button(TNavigatorButton::Cancel),
                                 f.Window.Navigator()->Button(TNavigatorButton::Refresh),
                                 f.Window.EntryName(),
                                 f.Window.Username(),
                                 f.Window.PrimaryPassword(),
                                 f.Window.SecondaryPassword(),
                                 f.Window.Notes(),
                                 f.Window.FilterRow()};
  f.Window.FilterRow()->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), expected.front());
  for (int i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), expected[i]);
  }
}

void TMainWindowTest::InsertMovesTheFocusToTheEntryName() {
  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  QSignalSpy requests(&f.Window, &TfmZarn::NavigateRequested);
  QToolButton* insert = f.Window.Navigator()->Button(TNavigatorButton::Insert);

  QTest::keyClick(&f.Window, Qt::Key_N, Qt::ControlModifier);  // disabled: nothing
  QCOMPARE(requests.count(), 0);

  f.Window.Navigator()->SetButtonEnabled(TNavigatorButton::Insert, true);
  insert->setFocus();
  QTest::mouseClick(insert, Qt::LeftButton);
  QTRY_COMPARE(QApplication::focusWidget(), f.Window.EntryName());
  QCOMPARE(requests.count(), 1);
  QCOMPARE(requests.at(0).at(0).value<TNavigatorButton>(), TNavigatorButton::Insert);

  f.Window.List()->setFocus();
  QTest::keyClick(f.Window.List(), Qt::Key_N, Qt::ControlModifier);
  QTRY_COMPARE(QApplication::focusWidget(), f.Window.EntryName());
  QCOMPARE(requests.count(), 2);
}

void TMainWindowTest::DeleteAsksWithNoAsTheDefault() {
  const auto box = MakeDeleteConfirmation(nullptr);
  QCOMPARE(box->windowTitle(), QString("Confirm"));
  QCOMPARE(box->text(), QString("Delete record?"));
  QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
  QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(box->button(QMessageBox::No)));

  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  f.Window.Navigator()->SetButtonEnabled(TNavigatorButton::Delete, true);
  QSignalSpy requests(&f.Window, &TfmZarn::NavigateRequested);
  QToolButton* remove = f.Window.Navigator()->Button(TNavigatorButton::Delete);

  // Enter answers with the default: the entry stays.
  test::AnswerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  remove->click();
  QCOMPARE(requests.count(), 0);

  test::PressInNextMessageBox(QMessageBox::Yes);
  remove->click();
  QCOMPARE(requests.count(), 1);
  QCOMPARE(requests.at(0).at(0).value<TNavigatorButton>(), TNavigatorButton::Delete);
}

void TMainWindowTest::FilterRowShowsItsHintAndFilters() {
  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  QLineEdit* filter = f.Window.FilterRow();
  QCOMPARE(filter->placeholderText(),
           QString("Click here to enter a filter (use % for a wildcard)"));

  QTest::keyClick(&f.Window, Qt::Key_F, Qt::ControlModifier);
  QTRY_COMPARE(QApplication::focusWidget(), filter);
  QTest::keyClicks(filter, "GOLF");
  QCOMPARE(f.Window.List()->model()->rowCount(), 1);
  QCOMPARE(f.Current(), QString("golf"));
  filter->clear();
  QCOMPARE(f.Window.List()->model()->rowCount(), 4);
  QVERIFY(filter->text().isEmpty());  // and so the hint shows again

  QTest::keyClick(filter, Qt::Key_Escape);
  QTRY_COMPARE(QApplication::focusWidget(), f.Window.List());

  // A filter change ends a search in progress.
  QTest::keyClicks(f.Window.List(), "g");
  QCOMPARE(f.Window.List()->SearchText(), QString("g"));
  filter->setText("%a%");
  QCOMPARE(f.Window.List()->SearchText(), QString());
}

void TMainWindowTest::FilterHidingTheCurrentEntryMovesToTheFirstShown() {
  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  f.Window.List()->setCurrentIndex(f.Window.List()->model()->index(3, 0));  // zeta
  f.Window.FilterRow()->setText("%et%");
  QCOMPARE(f.Current(), QString("zeta"));  // still shown: stays
  f.Window.FilterRow()->setText("%l%");
  QCOMPARE(f.Current(), QString("alpha"));  // hidden: the first shown

  f.Window.Username()->setText("someone");
  f.Window.FilterRow()->setText("nothing matches");
  QCOMPARE(f.Window.List()->model()->rowCount(), 0);
  QCOMPARE(f.Window.Username()->text(), QString());
  QVERIFY(f.Window.Username()->isReadOnly());
  QVERIFY(f.Window.Notes()->isReadOnly());
  f.Window.FilterRow()->clear();
  QVERIFY(!f.Window.Username()->isReadOnly());
  QVERIFY(!f.Window.Notes()->isReadOnly());
}

void TMainWindowTest::CopyKeysPutMarkedSecretsOnTheClipboard() {
  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  f.Window.Username()->setText("jdoe");
  f.Window.PrimaryPassword()->setText("pa55");
  QClipboard* clipboard = QApplication::clipboard();
  auto hint = [clipboard] { return clipboard->mimeData()->data("x-kde-passwordManagerHint"); };

  f.Window.List()->setFocus();
  QTest::keyClick(f.Window.List(), Qt::Key_B, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QString("jdoe"));
  QCOMPARE(hint(), QByteArray("secret"));
  QTest::keyClick(f.Window.List(), Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QString("pa55"));
  QCOMPARE(hint(), QByteArray("secret"));

  // Inside a box Ctrl+C is the box's own copy: a shown password goes through
  // the secret copy, any other box copies its selection.
  f.Window.Username()->setFocus();
  f.Window.Username()->selectAll();
  QTest::keyClick(f.Window.Username(), Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QString("jdoe"));
  QCOMPARE(hint(), QByteArray());
  f.Window.SecondaryPassword()->setText("other");
  f.Window.SecondaryPassword()->SetRevealed(true);
  f.Window.SecondaryPassword()->setFocus();
  f.Window.SecondaryPassword()->selectAll();
  QTest::keyClick(f.Window.SecondaryPassword(), Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QString("other"));
  QCOMPARE(hint(), QByteArray("secret"));
}

void TMainWindowTest::MenuHasMnemonicsAndTheTitleNamesTheBook() {
  TWindowFixture f;
  QStringList menus;
  for (QAction* menu : f.Window.menuBar()->actions()) menus << menu->text();
  QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Help"}));
  QStringList items;
  for (QAction* menu : f.Window.menuBar()->actions()) {
    for (QAction* item : menu->menu()->actions()) {
      if (!item->isSeparator()) items << item->text() + " " + item->shortcut().toString();
    }
  }
  QCOMPARE(items, (QStringList{"&Change password ", "E&xit Ctrl+Q", "Copy &user name Ctrl+B",
                               "Copy &password Ctrl+C", "&Generate password... Ctrl+G",
                               "&Find Ctrl+F", "&New entry Ctrl+N", "&Delete entry ", "&Help ",
                               "&Support ", "&End User Licence Agreement ", "&About "}));
  QVERIFY(f.Window.windowTitle().startsWith("qevZarn - "));
  QVERIFY(f.Window.windowTitle().endsWith(f.Dir.path() + "/data"));

  // Ctrl+Q quits through the window's close, which stores the geometry.
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  QTest::keyClick(f.Window.List(), Qt::Key_Q, Qt::ControlModifier);
  QVERIFY(!f.Window.isVisible());
  QVERIFY(QFile::exists(f.Dir.path() + "/form.ini"));
}

void TMainWindowTest::F1OpensTheContextOfTheFocusedPlace() {
  TWindowFixture f;
  QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
  f.Window.Username()->setFocus();
  QTest::keyClick(f.Window.Username(), Qt::Key_F1);
  THelpWindow* help = f.Window.Help()->Window();
  QVERIFY(help != nullptr);
  QVERIFY(help->isVisible());
  QCOMPARE(help->Context(), int(hcMainWindow));
  QVERIFY(help->Browser()->source().toString().endsWith("main.html"));
  QVERIFY(help->Browser()->toPlainText().contains("incremental") ||
          help->Browser()->toPlainText().contains("The entry list"));

  // Inside a place with a context of its own, that context.
  QWidget place(&f.Window);
  THelpSystem::SetHelpContext(&place, hcNewPassword);
  auto* box = new QLineEdit(&place);
  place.show();
  box->setFocus();
  QTest::keyClick(box, Qt::Key_F1);
  QCOMPARE(help->Context(), int(hcNewPassword));
  QVERIFY(help->Browser()->source().toString().endsWith("new-password.html"));

  // The Help menu's items.
  const struct {
    const char* Item;
    int Context;
  } items[] = {
      {"&Support", hcSupport}, {"&End User Licence Agreement", hcLicence}, {"&Help", hcMainWindow}};
  for (const auto& item : items) {
    for (QAction* action : f.Window.menuBar()->actions().last()->menu()->actions()) {
      if (action->text() == item.Item) action->trigger();
    }
    QCOMPARE(help->Context(), item.Context);
  }
}

}  // namespace cairn

QTEST_MAIN(cairn::TMainWindowTest)
#include "main_window_qtest.moc"
