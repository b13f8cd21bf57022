// Incremental search: the rules on a plain list of names, and the entry
// list that drives it from the keyboard.
#include <QLineEdit>
#include <QStringListModel>
#include <QtTest>

#include "app/entry_list_view.h"
#include "app/incremental_search.h"

namespace cairn {

namespace {

class TFixedNames : public TNameList {
 public:
  TFixedNames(QStringList names, int current) : FNames(std::move(names)), FCurrent(current) {}
  int NameCount() const override { return static_cast<int>(FNames.size()); }
  QString NameAt(int row) const override { return FNames.at(row); }
  int CurrentRow() const override { return FCurrent; }
  // Types text and moves to the row found, as the list does.
  QString Type(TIncrementalSearch& search, const QString& text) {
    const int row = search.Type(*this, text);
    if (row >= 0) FCurrent = row;
    return FNames.at(FCurrent);
  }
  QString Backspace(TIncrementalSearch& search) {
    const int row = search.Backspace(*this);
    if (row >= 0) FCurrent = row;
    return FNames.at(FCurrent);
  }

 private:
  QStringList FNames;
  int FCurrent;
};

const QStringList kBook{"alpha", "golf", "google", "zeta"};

}  // namespace

class TIncrementalSearchTest : public QObject {
  Q_OBJECT

 private slots:
  void ExtendsTheTextWhileItMatches();
  void WrapsToTheTopAndOnToTheRowAboveTheCurrent();
  void BackspaceRemovesOneCharacter();
  void IgnoresCaseByUnicodeRules();
  void ListTypesAndResets();
  void ListWithoutRowsStaysQuiet();
};

void TIncrementalSearchTest::ExtendsTheTextWhileItMatches() {
  TFixedNames list(kBook, 1);  // golf
  TIncrementalSearch search;
  QCOMPARE(list.Type(search, "g"), QString("golf"));
  QCOMPARE(list.Type(search, "o"), QString("golf"));
  QCOMPARE(list.Type(search, "o"), QString("google"));
  QCOMPARE(list.Type(search, "x"), QString("google"));
  QCOMPARE(search.Text(), QString("goo"));
}

void TIncrementalSearchTest::WrapsToTheTopAndOnToTheRowAboveTheCurrent() {
  TFixedNames fromLast(kBook, 3);  // zeta
  TIncrementalSearch search;
  QCOMPARE(fromLast.Type(search, "g"), QString("golf"));
  QCOMPARE(fromLast.Type(search, "o"), QString("golf"));

  TFixedNames onlyAbove(QStringList{"alpha", "beta", "gamma"}, 2);
  search.Reset();
  QCOMPARE(onlyAbove.Type(search, "a"), QString("alpha"));
  QCOMPARE(search.Type(TFixedNames(QStringList{"alpha"}, 0), "q"), -1);
}

void TIncrementalSearchTest::BackspaceRemovesOneCharacter() {
  TFixedNames list(QStringList{"gate", "golf", "google", "g\U0001F511"}, 0);
  TIncrementalSearch search;
  list.Type(search, "g");
  list.Type(search, "o");
  list.Type(search, "o");
  QCOMPARE(list.Backspace(search), QString("google"));  // "go" still finds the current row
  QCOMPARE(search.Text(), QString("go"));
  list.Backspace(search);
  QCOMPARE(list.Backspace(search), QString("google"));  // empty: no move
  QCOMPARE(search.Text(), QString());

  TFixedNames key(QStringList{"g\U0001F511"}, 0);
  search.Reset();
  key.Type(search, QString::fromUtf16(u"g\U0001F511"));
  search.Backspace(key);
  QCOMPARE(search.Text(), QString("g"));  // the whole character, both halves
}

void TIncrementalSearchTest::IgnoresCaseByUnicodeRules() {
  TFixedNames list(QStringList{"alpha", QString::fromUtf16(u"\u00c9cole")}, 0);
  TIncrementalSearch search;
  QCOMPARE(list.Type(search, QString::fromUtf16(u"\u00e9")), QString::fromUtf16(u"\u00c9cole"));
}

void TIncrementalSearchTest::ListTypesAndResets() {
  QStringListModel names(QStringList{"alpha", "golf", "google", "zeta"});
  QWidget window;
  auto* list = new TEntryListView(&window);
  auto* other = new QLineEdit(&window);
  list->setModel(&names);
  list->setGeometry(0, 0, 200, 200);
  other->setGeometry(0, 210, 200, 20);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  list->setFocus();
  list->setCurrentIndex(names.index(3, 0));  // zeta, the last

  auto current = [&] { return list->currentIndex().data().toString(); };
  QTest::keyClicks(list, "goox");
  QCOMPARE(current(), QString("google"));
  QCOMPARE(list->SearchText(), QString("goo"));
  QTest::keyClick(list, Qt::Key_Backspace);
  QCOMPARE(list->SearchText(), QString("go"));
  QCOMPARE(current(), QString("google"));

  QTest::keyClick(list, Qt::Key_Escape);
  QCOMPARE(list->SearchText(), QString());
  QTest::keyClicks(list, "a");
  QCOMPARE(current(), QString("alpha"));  // a new search, not "goa"

  QTest::keyClick(list, Qt::Key_Down);  // any other move resets
  QCOMPARE(list->SearchText(), QString());
  QTest::keyClicks(list, "z");
  other->setFocus();
  QTRY_VERIFY(other->hasFocus());
  QCOMPARE(list->SearchText(), QString());

  // No editor opens on a key, whatever it is.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_F2);
  QTest::keyClick(list, Qt::Key_Return);
  QCOMPARE(QApplication::focusWidget(), list);  // an editor would have the focus
  QCOMPARE(names.stringList(), (QStringList{"alpha", "golf", "google", "zeta"}));
}

void TIncrementalSearchTest::ListWithoutRowsStaysQuiet() {
  QStringListModel empty;
  TEntryListView list;
  list.setModel(&empty);
  list.show();
  QVERIFY(QTest::qWaitForWindowExposed(&list));
  QTest::keyClicks(&list, "go");
  QTest::keyClick(&list, Qt::Key_Backspace);
  QCOMPARE(list.SearchText(), QString());
  QVERIFY(!list.currentIndex().isValid());
}

}  // namespace cairn

QTEST_MAIN(cairn::TIncrementalSearchTest)
#include "incremental_search_qtest.moc"
