// The password book's window over a book of 100,000 entries, on the
// offscreen platform: opening it (the components, the window, the first
// open of the encrypted table with the whole list of names read, and the
// first paint), which has to stay within one second; one keystroke in the
// filter row of the open window (the list and the table following it);
// and the post of an edited entry, which reads the names again.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

#include "app/entry_list_model.h"
#include "app/entry_table.h"
#include "app/main_window.h"
#include "app/zarn_binding.h"
#include "app/zarn_data.h"
#include "components/cairn_database.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "toolkit/process_units.h"
#include "toolkit/string_fields.h"

namespace {

constexpr int kEntries = 100000;
constexpr const char* kMaster = "bench master";

// The application, the components and the book, made once for the run.
struct TSetting {
  int Argc = 0;
  std::unique_ptr<QApplication> Application;
  std::unique_ptr<cairn::TProcessUnitsScope> Units;
  QTemporaryDir Dir;
  QString Path = Dir.path() + "/data";

  TSetting() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application = std::make_unique<QApplication>(Argc, nullptr);
    cairn::RegisterComponentsUnit();
    Units = std::make_unique<cairn::TProcessUnitsScope>();
    cairn::TZarnData data(Path.toStdString());
    cairn::CreatePasswordBook(data.Database(), kMaster);
    cairn::TCairnTable& table = data.Table();
    table.Open();
    data.Database().StartTransaction();
    for (int i = 0; i < kEntries; ++i) {
      table.Append();
      data.Name().SetAsString(QStringLiteral("Entry %1 \u00e9l\u00e8ve account")
                                  .arg(i, 6, 10, QChar('0'))
                                  .toStdString());
      data.Username().SetAsString(QStringLiteral("user%1@example.org").arg(i).toStdString());
      data.Password1().SetAsString(QStringLiteral("p%1").arg(i * 7919).toStdString());
      table.Post();
    }
    data.Database().Commit();
  }
};

TSetting& Setting() {
  static TSetting setting;
  return setting;
}

// The window bound to the book as the program makes it, the password known.
struct TOpenWindow {
  cairn::TZarnData Data;
  cairn::TfmZarn Window;
  cairn::TZarnBinding Binding;

  explicit TOpenWindow(const QString& path)
      : Data(path.toStdString()),
        Window(cairn::TMainWindowSettings{path, QString(), Setting().Dir.path() + "/form.ini"}),
        Binding(Window, Data) {
    Data.Session().OnPassword = [](cairn::TComponent& session, bool& goOn) {
      static_cast<cairn::TCairnSession&>(session).AddPassword(kMaster);
      goOn = true;
    };
    Window.show();
    if (Binding.OpenBook(path) != cairn::TZarnBinding::TOpenResult::Opened) std::abort();
    QApplication::processEvents();
  }
};

void WindowOpen(benchmark::State& state) {
  const QString path = Setting().Path;
  int rows = 0;
  for (auto _ : state) {
    auto open = std::make_unique<TOpenWindow>(path);
    rows = open->Binding.Model()->rowCount();
    // The window and the components go outside the timing.
    state.PauseTiming();
    open.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
}

// The filter "entry 05%" hides the current entry, so the table moves to
// the first one shown (the 50,001st); "%account" keeps it.
void FilterKeystroke(benchmark::State& state, const QString& text) {
  TOpenWindow open(Setting().Path);
  QLineEdit* filter = open.Window.FilterRow();
  for (auto _ : state) {
    filter->setText(text);
    state.PauseTiming();
    filter->clear();
    state.ResumeTiming();
  }
}

// The post of an edit: of the user name, which leaves the list as it is,
// or of the entry name, after which the names are read again.
void Post(benchmark::State& state, bool name) {
  TOpenWindow open(Setting().Path);
  cairn::TCairnTable& table = open.Data.Table();
  cairn::TStringField& field = name ? open.Data.Name() : open.Data.Username();
  int i = 0;
  for (auto _ : state) {
    table.Edit();
    field.SetAsString(QStringLiteral("Entry 000000 edited %1").arg(++i).toStdString());
    table.Post();
  }
}

}  // namespace

BENCHMARK(WindowOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(FilterKeystroke, MovingTheTable, QStringLiteral("entry 05%"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterKeystroke, KeepingTheEntry, QStringLiteral("%account"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Post, UserName, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Post, EntryName, true)->Unit(benchmark::kMillisecond);
