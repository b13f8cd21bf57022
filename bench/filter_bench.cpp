// One keystroke in the filter row over 100,000 entry names: the filter
// model re-evaluated for the new text, which has to stay within one 16 ms
// frame. Equality, a prefix, a contains and a one-character pattern, each
// typed over the full list. MatchOnly is the matching alone over the same
// names, without the model around it: the difference is what the proxy
// model's own bookkeeping costs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringListModel>

#include "app/filter_pattern.h"
#include "app/name_filter_model.h"

namespace {

constexpr int kEntries = 100000;

QStringList EntryNames() {
  QStringList names;
  names.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    names << QStringLiteral("Entry %1 \u00e9l\u00e8ve account").arg(i, 6, 10, QChar('0'));
  }
  return names;
}

void FilterKeystroke(benchmark::State& state, const QString& filter) {
  int argc = 0;
  QCoreApplication application(argc, nullptr);
  QStringListModel source(EntryNames());
  cairn::TNameFilterModel model;
  model.setSourceModel(&source);
  int shown = 0;
  for (auto _ : state) {
    model.SetFilterText(filter);
    shown = model.rowCount();
    state.PauseTiming();
    model.SetFilterText(QString());
    state.ResumeTiming();
  }
  state.counters["shown"] = shown;
}

void MatchOnly(benchmark::State& state, const QString& filter) {
  const QStringList names = EntryNames();
  const cairn::TFilterPattern pattern(filter);
  int shown = 0;
  for (auto _ : state) {
    shown = 0;
    for (const QString& name : names) shown += pattern.Matches(name) ? 1 : 0;
  }
  state.counters["shown"] = shown;
}

BENCHMARK_CAPTURE(MatchOnly, Equality, QStringLiteral("ENTRY 050000 \u00c9L\u00c8VE ACCOUNT"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatchOnly, Contains, QStringLiteral("%\u00c9L\u00c8VE%"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, Equality, QStringLiteral("ENTRY 050000 \u00c9L\u00c8VE ACCOUNT"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, Prefix, QStringLiteral("entry 05%"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, Contains, QStringLiteral("%\u00c9L\u00c8VE%"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, OneCharacter, QStringLiteral("entry 0_0000%"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
