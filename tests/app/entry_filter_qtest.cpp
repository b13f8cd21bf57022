// The filter row's matching rules and the filter over a list of names.
#include <QStringListModel>
#include <QtTest>

#include "app/filter_pattern.h"
#include "app/name_filter_model.h"

namespace cairn {

class TEntryFilterTest : public QObject {
  Q_OBJECT

 private slots:
  void MatchesByThePatternRules_data();
  void MatchesByThePatternRules();
  void FilterShowsMatchingRowsOnly_data();
  void FilterShowsMatchingRowsOnly();
  void ClearedFilterShowsEveryRow();
};

void TEntryFilterTest::MatchesByThePatternRules_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("matches");
  const struct {
    const char* Tag;
    const char16_t* Filter;
    const char16_t* Name;
    bool Matches;
  } cases[] = {
      {"equality ignores case", u"GOLF", u"golf", true},
      {"equality is whole", u"golf", u"golfer", false},
      {"equality is not a substring", u"olf", u"golf", false},
      {"Unicode case", u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},
      {"Unicode case in a pattern", u"\u00e9%", u"\u00c9cole", true},
      {"prefix", u"go%", u"Google", true},
      {"prefix needs the start", u"go%", u"ago", false},
      {"contains", u"%et%", u"beta", true},
      {"contains at the ends", u"%et%", u"et", true},
      {"one character", u"b_ta", u"BETA", true},
      {"one character, not none", u"b_ta", u"bta", false},
      {"one character, not two", u"b_ta", u"beeta", false},
      {"one character is one code point", u"_", u"\U0001F511", true},
      {"dot is literal", u"a.c", u"abc", false},
      {"dot matches itself", u"a.c", u"a.c", true},
      {"plus is literal", u"c++", u"C++", true},
      {"backslash and brackets are literal", u"[a]\\%", u"[A]\\x", true},
      {"pattern is anchored at the end", u"a%b", u"aXbY", false},
      {"backtracking over %", u"%ab%ab", u"abXabYab", true},
      {"only wildcards", u"%%", u"", true},
      {"empty filter matches all", u"", u"anything", true},
  };
  for (const auto& c : cases) {
    QTest::newRow(c.Tag) << QString::fromUtf16(c.Filter) << QString::fromUtf16(c.Name) << c.Matches;
  }
}

void TEntryFilterTest::MatchesByThePatternRules() {
  QFETCH(QString, filter);
  QFETCH(QString, name);
  QFETCH(bool, matches);
  QCOMPARE(TFilterPattern(filter).Matches(name), matches);
}

void TEntryFilterTest::FilterShowsMatchingRowsOnly_data() {
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("shown");
  const QStringList book{"alpha", "beta", "bota", "golf", "google", "meteor", "zeta"};
  QTest::newRow("GOLF") << book << "GOLF" << QStringList{"golf"};
  QTest::newRow("go%") << book << "go%" << QStringList{"golf", "google"};
  QTest::newRow("%et%") << book << "%et%" << QStringList{"beta", "meteor", "zeta"};
  QTest::newRow("b_ta") << book << "b_ta" << QStringList{"beta", "bota"};
  QTest::newRow("a.c") << QStringList{"a.c", "abc"} << "a.c" << QStringList{"a.c"};
  QTest::newRow("c++") << QStringList{"C++", "c", "cc"} << "c++" << QStringList{"C++"};
}

void TEntryFilterTest::FilterShowsMatchingRowsOnly() {
  QFETCH(QStringList, names);
  QFETCH(QString, filter);
  QFETCH(QStringList, shown);
  QStringListModel source(names);
  TNameFilterModel model;
  model.setSourceModel(&source);
  model.SetFilterText(filter);
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    rows << model.data(model.index(row, 0)).toString();
  }
  QCOMPARE(rows, shown);
  QCOMPARE(source.stringList(), names);
}

void TEntryFilterTest::ClearedFilterShowsEveryRow() {
  QStringListModel source(QStringList{"zeta", "golf", "alpha", "beta"});
  TNameFilterModel model;
  model.setSourceModel(&source);
  model.SetFilterText("GOLF");
  QCOMPARE(model.rowCount(), 1);
  model.SetFilterText(QString());
  QCOMPARE(model.rowCount(), 4);
}

}  // namespace cairn

QTEST_MAIN(cairn::TEntryFilterTest)
#include "entry_filter_qtest.moc"
