// The password book bound to a real encrypted book made by the creation
// path: the list, the filter and the information panel, incremental search,
// the navigator, the bound boxes and their edit, delete, the close that
// posts, the first open with its prompt and errors, and the first run.
#include <sys/stat.h>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/byte_limited_edit.h"
#include "app/entry_list_model.h"
#include "app/entry_list_view.h"
#include "app/entry_table.h"
#include "app/main_window.h"
#include "app/name_filter_model.h"
#include "app/notes_memo.h"
#include "app/password_book.h"
#include "app/password_dialogs.h"
#include "app/password_edit.h"
#include "app/zarn_binding.h"
#include "app/zarn_data.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "tests/app/qt_support.h"
#include "toolkit/process_units.h"
#include "toolkit/string_fields.h"

namespace cairn {

namespace {

constexpr const char* kMaster = "master key";

using TOpen = TZarnBinding::TOpenResult;

// Answers the next "Enter password" prompt with password, or cancels it
// when password is null; counts the prompts seen.
void AnswerPrompt(const char* password, int* prompts = nullptr) {
  test::AnswerNextModal([password, prompts](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr || dialog->objectName() != "fmPassword") return;
    if (prompts != nullptr) ++*prompts;
    if (password == nullptr) {
      dialog->reject();
      return;
    }
    dialog->findChild<QLineEdit*>("edPassword")->setText(password);
    dialog->accept();
  });
}

// Presses OK (or the button) of the next message box and keeps its text.
void AnswerMessage(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok) {
  test::AnswerNextModal([text, button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    if (text != nullptr) *text = box->text();
    box->button(button)->click();
  });
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The other process on the book (book_peer).
struct TPeer {
  QProcess Process;
  TPeer(const QString& directory, const char* mode, const QString& name) {
    Process.start(BOOK_PEER_PROGRAM, {directory, mode, name});
    Process.write(QByteArray(kMaster) + "\n");
  }
  ~TPeer() {
    Process.closeWriteChannel();
    Process.waitForFinished(30000);
  }
  QByteArray Line() {
    while (!Process.canReadLine() && Process.waitForReadyRead(30000)) {
    }
    return Process.readLine().trimmed();
  }
};

// A book in a directory of its own, with the window bound to it. The book
// is made through the creation path, so the session holds its password.
struct TBook {
  QTemporaryDir Dir;
  QString Path = Dir.path() + "/data";
  TProcessUnitsScope Units;
  std::unique_ptr<TZarnData> Data;
  std::unique_ptr<TfmZarn> Window;
  std::unique_ptr<TZarnBinding> Binding;

  // configure sets the engine up before it starts.
  explicit TBook(const QStringList& names = {}, bool create = true,
                 const std::function<void(TCairnEngine&)>& configure = {}) {
    Bind();
    if (configure) configure(Data->Engine());
    if (!create) return;
    CreatePasswordBook(Data->Database(), kMaster);
    if (Binding->OpenBook(Path) != TOpen::Opened) return;
    for (const QString& name : names) Add(name);
    Table().First();
  }

  void Bind() {
    Data = std::make_unique<TZarnData>(Path.toStdString());
    Window = std::make_unique<TfmZarn>(
        TMainWindowSettings{Path, QString(APP_SOURCE_DIR) + "/help/", Dir.path() + "/form.ini"});
    Binding = std::make_unique<TZarnBinding>(*Window, *Data);
    Window->show();
  }
  // The window and the components go, as at the program's end.
  void Unbind() {
    Binding.reset();
    Window.reset();
    Data.reset();
  }

  TCairnTable& Table() const { return Data->Table(); }
  TEntryListView* List() const { return Window->List(); }
  TNameFilterModel* Filter() const { return Window->FilterModel(); }
  QToolButton* Button(TNavigatorButton b) const { return Window->Navigator()->Button(b); }

  void Add(const QString& name, const QString& user = QString()) {
    Table().Append();
    Data->Name().SetAsString(name.toStdString());
    Data->Username().SetAsString(user.toStdString());
    Table().Post();
  }
  QStringList Shown() const {
    QStringList names;
    for (int row = 0; row < Filter()->rowCount(); ++row)
      names << Filter()->index(row, 0).data().toString();
    return names;
  }
  QString Current() const { return List()->currentIndex().data().toString(); }
  QString TableName() const { return QString::fromStdString(Data->Name().AsString()); }
  void Select(const QString& name) {
    const QModelIndexList found =
        Filter()->match(Filter()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchFixedString);
    QVERIFY(!found.isEmpty());
    List()->setCurrentIndex(found.first());
  }
  QString Panel() const { return Window->Navigator()->Information(); }
  ~TBook() { Unbind(); }
};

}  // namespace

class TBookTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { RegisterComponentsUnit(); }
  void PanelCountsTheWholeTableWhileFiltered();
  void FilterPatterns_data();
  void FilterPatterns();
  void IncrementalSearchMovesTheTable();
  void EmptyBookOffersOnlyInsert();
  void InsertFocusesTheNameAndPostSavesTheEntry();
  void DeleteAsksFirst();
  void BrowsingChangesNothingAndAKeyStartsTheEdit();
  void OnlyKeysThatChangeTheTextStartTheEdit_data();
  void OnlyKeysThatChangeTheTextStartTheEdit();
  void ComposedTextStartsTheEdit();
  void InputOnARecordLockedElsewhereIsDropped();
  void InputOnARecordChangedElsewhereShowsTheChange();
  void MovingPostsAndFindsTheEntryAgain();
  void ClosingPostsThePendingEdit();
  void CloseWhosePostFailsStaysOpen();
  void PromptComesBackUntilCancelled();
  void DamagedBookShowsTheErrorAndEndsWithStatusOne();
  void FirstRunCreatesTheBookAfterAYes();
  void LeftoversOfAChangeAreNamedAndNothingIsCreated();
  void InitCreatesTheBookWithoutAWindow();
};

void TBookTest::PanelCountsTheWholeTableWhileFiltered() {
  TBook book({"zeta", "golf", "alpha", "beta"});
  QCOMPARE(book.Shown(), (QStringList{"alpha", "beta", "golf", "zeta"}));
  book.Select("beta");
  QCOMPARE(book.TableName(), QString("beta"));
  QCOMPARE(book.Panel(), QString("2 of 4"));
  // The panel is wide enough for its text, inside the window as designed.
  const auto* panel = book.Window->Navigator()->findChild<QLabel*>("laInformation");
  QTRY_VERIFY(panel->isVisible());
  const QRect shown = QRect(panel->mapTo(book.Window.get(), QPoint(0, 0)), panel->size());
  QVERIFY(shown.width() >= panel->fontMetrics().horizontalAdvance(panel->text()));
  QVERIFY(book.Window->Splitter()->widget(0)->geometry().contains(
      QRect(panel->mapTo(book.Window->Splitter(), QPoint(0, 0)), panel->size())));

  book.Window->FilterRow()->setText("GOLF");
  QCOMPARE(book.Shown(), QStringList{"golf"});
  QCOMPARE(book.TableName(), QString("golf"));
  QCOMPARE(book.Panel(), QString("3 of 4"));

  book.Window->FilterRow()->clear();
  QCOMPARE(book.Shown().size(), 4);
  QCOMPARE(book.Window->FilterRow()->placeholderText(), QString(TfmZarn::kFilterHint));
  QCOMPARE(book.TableName(), QString("golf"));

  // A filter that shows nothing leaves no entry to edit.
  book.Window->FilterRow()->setText("nothing");
  QVERIFY(book.Window->Username()->text().isEmpty());
  QVERIFY(book.Window->Username()->isReadOnly());
  QTest::keyClick(book.Window->Username(), Qt::Key_A);
  QCOMPARE(book.Table().State(), dsBrowse);
}

void TBookTest::FilterPatterns_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("equal, any case") << "GOLF" << QStringList{"golf"};
  QTest::newRow("prefix") << "go%" << QStringList{"golf", "google"};
  QTest::newRow("contains") << "%et%" << QStringList{"beta", "zeta"};
  QTest::newRow("one character") << "b_ta" << QStringList{"beta", "bota"};
  QTest::newRow("dot is itself") << "a.c" << QStringList{"a.c"};
  QTest::newRow("plus is itself") << "c++" << QStringList{"C++"};
}

void TBookTest::FilterPatterns() {
  QFETCH(QString, text);
  QFETCH(QStringList, shown);
  TBook book({"zeta", "golf", "google", "alpha", "beta", "bota", "a.c", "abc", "C++"});
  book.Window->FilterRow()->setText(text);
  QCOMPARE(book.Shown(), shown);
  QCOMPARE(book.TableName(), shown.first());
}

void TBookTest::IncrementalSearchMovesTheTable() {
  TBook book({"alpha", "golf", "google", "zeta"});
  book.Select("zeta");
  book.List()->setFocus();
  QTest::keyClicks(book.List(), "go");
  QCOMPARE(book.Current(), QString("golf"));
  QCOMPARE(book.TableName(), QString("golf"));

  QTest::keyClick(book.List(), Qt::Key_Escape);
  const struct {
    char Key;
    const char* Current;
  } steps[] = {{'g', "golf"}, {'o', "golf"}, {'o', "google"}, {'x', "google"}};
  for (const auto& step : steps) {
    QTest::keyClick(book.List(), step.Key);
    QCOMPARE(book.Current(), QString(step.Current));
    QCOMPARE(book.TableName(), QString(step.Current));
  }
  QCOMPARE(book.List()->SearchText(), QString("goo"));
}

void TBookTest::EmptyBookOffersOnlyInsert() {
  TBook book;
  const auto offersOnlyInsert = [&book] {
    QVERIFY(book.Shown().isEmpty());
    QVERIFY(book.Panel().isEmpty());
    for (int i = 0; i < TNavigator::kButtonCount; ++i) {
      const auto button = static_cast<TNavigatorButton>(i);
      QCOMPARE(book.Button(button)->isEnabled(), button == TNavigatorButton::Insert);
    }
    QVERIFY(book.Window->EntryName()->text().isEmpty());
    QVERIFY(book.Window->EntryName()->isReadOnly());
  };
  QCOMPARE(book.Table().State(), dsBrowse);
  offersOnlyInsert();

  // Deleting the only entry brings the same state back.
  book.Add("alpha");
  QCOMPARE(book.Panel(), QString("1 of 1"));
  AnswerMessage(nullptr, QMessageBox::Yes);
  book.Button(TNavigatorButton::Delete)->click();
  offersOnlyInsert();
}

void TBookTest::InsertFocusesTheNameAndPostSavesTheEntry() {
  TBook book({"golf"});
  book.Window->FilterRow()->setText("golf");
  book.Button(TNavigatorButton::Insert)->click();
  QCOMPARE(book.Table().State(), dsInsert);
  QVERIFY(book.Window->FilterRow()->text().isEmpty());
  QTRY_VERIFY(book.Window->EntryName()->hasFocus());
  QVERIFY(book.Window->EntryName()->text().isEmpty());
  QVERIFY(book.Button(TNavigatorButton::Post)->isEnabled());
  QTest::keyClicks(book.Window->EntryName(), "delta");
  QTest::keyClicks(book.Window->Username(), "dora");
  book.Button(TNavigatorButton::Post)->click();
  QCOMPARE(book.Table().State(), dsBrowse);
  QCOMPARE(book.Shown(), (QStringList{"delta", "golf"}));
  QCOMPARE(book.Current(), QString("delta"));
  QCOMPARE(QString::fromStdString(book.Data->Username().AsString()), QString("dora"));
  QCOMPARE(book.Panel(), QString("1 of 2"));

  // A filter keystroke that hides every entry saves the new one first.
  book.Button(TNavigatorButton::Insert)->click();
  QTest::keyClicks(book.Window->EntryName(), "zulu");
  QTest::keyClicks(book.Window->Username(), "zoe");
  QTest::keyClicks(book.Window->FilterRow(), "z");
  QCOMPARE(book.Table().State(), dsBrowse);
  QTest::keyClicks(book.Window->FilterRow(), "u%");
  QCOMPARE(book.Shown(), QStringList{"zulu"});
  QCOMPARE(book.Window->Username()->text(), QString("zoe"));
  book.Window->FilterRow()->clear();

  // Cancel drops a new entry; the list is back on the entry before it.
  book.Button(TNavigatorButton::Insert)->click();
  QTest::keyClicks(book.Window->EntryName(), "kilo");
  book.Button(TNavigatorButton::Cancel)->click();
  QCOMPARE(book.Shown(), (QStringList{"delta", "golf", "zulu"}));
  QCOMPARE(book.Window->EntryName()->text(), book.TableName());
}

void TBookTest::DeleteAsksFirst() {
  TBook book({"alpha", "beta"});
  QString asked;
  AnswerMessage(&asked, QMessageBox::No);
  book.Button(TNavigatorButton::Delete)->click();
  QCOMPARE(asked, QString("Delete record?"));
  QCOMPARE(book.Shown(), (QStringList{"alpha", "beta"}));

  // The Delete key in the list asks the same.
  AnswerMessage(nullptr, QMessageBox::Yes);
  QTest::keyClick(book.List(), Qt::Key_Delete);
  QCOMPARE(book.Shown(), QStringList{"beta"});
  QCOMPARE(book.Table().RecordCount(), 1);
  QCOMPARE(book.Current(), QString("beta"));
  QCOMPARE(book.Window->EntryName()->text(), QString("beta"));
}

void TBookTest::BrowsingChangesNothingAndAKeyStartsTheEdit() {
  TBook book({"alpha", "beta", "golf"});
  QList<QByteArray> before;
  for (const char* file : {"/itzarn.dat", "/itzarn.idx", "/itzarn.blb"})
    before << FileBytes(book.Path + file);
  for (TNavigatorButton b :
       {TNavigatorButton::Next, TNavigatorButton::Next, TNavigatorButton::Prior,
        TNavigatorButton::Last, TNavigatorButton::First}) {
    book.Button(b)->click();
    QCOMPARE(book.Table().State(), dsBrowse);
    QCOMPARE(book.Window->EntryName()->text(), book.Current());
  }
  book.Button(TNavigatorButton::Refresh)->click();
  QCOMPARE(book.Table().State(), dsBrowse);
  QList<QByteArray> after;
  for (const char* file : {"/itzarn.dat", "/itzarn.idx", "/itzarn.blb"})
    after << FileBytes(book.Path + file);
  QCOMPARE(after, before);
  QVERIFY(book.Window->Username()->isReadOnly());

  book.Select("beta");
  QTest::keyClick(book.Window->Username(), Qt::Key_X);
  QCOMPARE(book.Table().State(), dsEdit);
  QCOMPARE(book.Window->Username()->text(), QString("x"));
  TPeer peer(book.Path, "edit", "beta");
  QCOMPARE(peer.Line(), QByteArray("10258"));
}

void TBookTest::OnlyKeysThatChangeTheTextStartTheEdit_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("edits");
  QTest::addColumn<QString>("text");
  QTest::newRow("letter") << int(Qt::Key_X) << 0 << true << "bertx";
  QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << true << "ber";
  QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier) << true << "bertpasted";
  QTest::newRow("cursor left") << int(Qt::Key_Left) << 0 << false << "bert";
  QTest::newRow("home") << int(Qt::Key_Home) << 0 << false << "bert";
  QTest::newRow("select all") << int(Qt::Key_A) << int(Qt::ControlModifier) << false << "bert";
  QTest::newRow("copy") << int(Qt::Key_C) << int(Qt::ControlModifier) << false << "bert";
}

void TBookTest::OnlyKeysThatChangeTheTextStartTheEdit() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, edits);
  QFETCH(QString, text);
  TBook book({"alpha"});
  book.Add("beta", "bert");
  QApplication::clipboard()->setText("pasted");
  TByteLimitedEdit* box = book.Window->Username();
  box->setFocus();
  box->end(false);
  QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(book.Table().State(), edits ? dsEdit : dsBrowse);
  QCOMPARE(box->text(), text);
  QCOMPARE(box->isReadOnly(), !edits);
}

void TBookTest::ComposedTextStartsTheEdit() {
  TBook book({"alpha"});
  for (QWidget* box : {static_cast<QWidget*>(book.Window->Username()),
                       static_cast<QWidget*>(book.Window->Notes())}) {
    QVERIFY(box->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(box, &composed);
    QCOMPARE(book.Table().State(), dsEdit);
  }
  QCOMPARE(book.Window->Username()->text(), QStringLiteral("\u00e9"));
  QCOMPARE(book.Window->Notes()->toPlainText(), QStringLiteral("\u00e9"));
}

void TBookTest::InputOnARecordLockedElsewhereIsDropped() {
  TBook book({"alpha", "beta"});
  book.Select("beta");
  TPeer peer(book.Path, "hold", "beta");
  QCOMPARE(peer.Line(), QByteArray("locked"));
  QString shown;
  AnswerMessage(&shown);
  QTest::keyClick(book.Window->Username(), Qt::Key_X);
  QVERIFY2(shown.contains("10258"), qPrintable(shown));
  QCOMPARE(book.Table().State(), dsBrowse);
  QVERIFY(book.Window->Username()->text().isEmpty());
  QVERIFY(book.Window->Username()->isReadOnly());
}

void TBookTest::InputOnARecordChangedElsewhereShowsTheChange() {
  TBook book({"alpha", "beta"});
  book.Select("beta");
  {
    TPeer peer(book.Path, "change", "beta");
    QCOMPARE(peer.Line(), QByteArray("0"));
  }
  QString shown;
  AnswerMessage(&shown);
  QTest::keyClick(book.Window->Username(), Qt::Key_X);
  QVERIFY2(shown.contains("8708"), qPrintable(shown));
  QCOMPARE(book.Table().State(), dsBrowse);
  QCOMPARE(book.Window->Username()->text(), QString("changed by peer"));
  QCOMPARE(book.Current(), QString("beta"));
  // The next key edits the entry as it is now.
  QTest::keyClick(book.Window->Username(), Qt::Key_End);
  QTest::keyClick(book.Window->Username(), Qt::Key_X);
  QCOMPARE(book.Table().State(), dsEdit);
  QCOMPARE(book.Window->Username()->text(), QString("changed by peerx"));
}

void TBookTest::MovingPostsAndFindsTheEntryAgain() {
  TBook book({"alpha", "beta", "golf", "zeta"});
  book.Select("alpha");
  // The edited name moves the entry behind golf; the row chosen is still
  // the entry it showed.
  book.Window->EntryName()->selectAll();
  QTest::keyClicks(book.Window->EntryName(), "hotel");
  book.Select("golf");
  QCOMPARE(book.Table().State(), dsBrowse);
  QCOMPARE(book.Shown(), (QStringList{"beta", "golf", "hotel", "zeta"}));
  QCOMPARE(book.Current(), QString("golf"));
  QCOMPARE(book.TableName(), QString("golf"));
  QCOMPARE(book.Panel(), QString("2 of 4"));
}

void TBookTest::ClosingPostsThePendingEdit() {
  TBook book({"alpha"});
  QTest::keyClicks(book.Window->Username(), "ann");
  QTest::keyClicks(book.Window->Notes(), "first line");
  QCOMPARE(book.Table().State(), dsEdit);
  QVERIFY(book.Window->close());

  book.Unbind();
  book.Bind();
  int prompts = 0;
  AnswerPrompt(kMaster, &prompts);
  QCOMPARE(book.Binding->OpenBook(book.Path), TOpen::Opened);
  QCOMPARE(prompts, 1);
  QCOMPARE(book.Window->Username()->text(), QString("ann"));
  QCOMPARE(book.Window->Notes()->toPlainText(), QString("first line"));
}

void TBookTest::CloseWhosePostFailsStaysOpen() {
  // The other process's transaction keeps the table from being written;
  // the write lock is tried a few times only.
  TBook book({"alpha", "beta"}, true, [](TCairnEngine& engine) {
    engine.SetTableTransLockRetryCount(2);
    engine.SetTableWriteLockRetryCount(2);
  });
  QTest::keyClicks(book.Window->Username(), "ann");
  TPeer peer(book.Path, "transact", "beta");
  QCOMPARE(peer.Line(), QByteArray("locked"));
  QString shown;
  AnswerMessage(&shown);
  QVERIFY(!book.Window->close());
  QVERIFY2(shown.startsWith("Cairn Engine Error #"), qPrintable(shown));
  QVERIFY(book.Window->isVisible());
  QCOMPARE(book.Table().State(), dsEdit);
  QCOMPARE(book.Window->Username()->text(), QString("ann"));
}

void TBookTest::PromptComesBackUntilCancelled() {
  TBook book({"alpha"});
  book.Unbind();
  book.Bind();
  int prompts = 0;
  bool messageShown = false;
  AnswerPrompt("wrong", &prompts);
  test::AnswerNextModal([&](QWidget* modal) {
    if (qobject_cast<QMessageBox*>(modal) != nullptr) messageShown = true;
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog != nullptr && dialog->objectName() == "fmPassword") ++prompts;
    if (dialog != nullptr) dialog->reject();
  });
  const int status =
      RunPasswordBook(*qApp, *book.Window, [&] { book.Binding->OpenAtStart(book.Path); });
  QCOMPARE(status, 0);
  QCOMPARE(prompts, 2);
  QVERIFY(!messageShown);
  QVERIFY(!book.Window->isVisible());
  QVERIFY(!book.Table().Active());
}

void TBookTest::DamagedBookShowsTheErrorAndEndsWithStatusOne() {
  TBook book({"alpha"});
  book.Unbind();
  QFile data(book.Path + "/itzarn.dat");
  QVERIFY(data.open(QIODevice::ReadWrite));
  data.seek(0);
  data.write(QByteArray(64, '\x5a'));
  data.close();
  book.Bind();
  QString shown;
  AnswerMessage(&shown);
  const int status =
      RunPasswordBook(*qApp, *book.Window, [&] { book.Binding->OpenAtStart(book.Path); });
  QCOMPARE(status, 1);
  QVERIFY2(shown.startsWith("Cairn Engine Error #"), qPrintable(shown));
}

void TBookTest::FirstRunCreatesTheBookAfterAYes() {
  {
    TBook book({}, false);
    QString offer;
    test::AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      offer = box->text();
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
      test::AnswerNextModal([](QWidget* next) {
        auto* dialog = qobject_cast<TNewBookDialog*>(next);
        QVERIFY(dialog != nullptr);
        QPushButton* ok = dialog->Buttons()->button(QDialogButtonBox::Ok);
        // Blanks alone are no password.
        dialog->Password()->setText("   ");
        dialog->Repeated()->setText("   ");
        QVERIFY(!ok->isEnabled());
        dialog->Password()->setText("new master");
        QVERIFY(!ok->isEnabled());
        dialog->Repeated()->setText("new masters");
        QVERIFY(!ok->isEnabled());
        dialog->Repeated()->setText("new master");
        QVERIFY(ok->isEnabled());
        ok->click();
      });
      box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(book.Binding->OpenBook(book.Path), TOpen::Opened);
    QVERIFY2(offer.contains(book.Path), qPrintable(offer));
    QVERIFY(book.Table().Active());
    QVERIFY(book.Button(TNavigatorButton::Insert)->isEnabled());
    struct stat status {};
    QCOMPARE(stat(book.Path.toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
    QCOMPARE(
        QFileInfo(book.Path + "/itzarn.dat").permissions() & (QFile::ReadGroup | QFile::ReadOther),
        QFile::Permissions());
    // ixName ignores case and takes the same name twice.
    for (const char* name : {"golf", "Golf", "alpha"}) book.Add(name);
    QCOMPARE(book.Shown(), (QStringList{"alpha", "golf", "Golf"}));
  }
  // Declining ends the start quietly and creates nothing.
  TBook declined({}, false);
  AnswerMessage(nullptr, QMessageBox::No);
  QCOMPARE(declined.Binding->OpenBook(declined.Path), TOpen::Cancelled);
  QVERIFY(!QFile::exists(declined.Path));
}

void TBookTest::LeftoversOfAChangeAreNamedAndNothingIsCreated() {
  TBook book({}, false);
  QVERIFY(QDir().mkpath(book.Path));
  QFile leftover(book.Path + "/itzarn.dbk");
  QVERIFY(leftover.open(QIODevice::WriteOnly));
  leftover.close();
  QString shown;
  AnswerMessage(&shown);
  QCOMPARE(book.Binding->OpenBook(book.Path), TOpen::Failed);
  QVERIFY2(shown.contains("itzarn.dbk"), qPrintable(shown));
  QVERIFY(!QFile::exists(book.Path + "/itzarn.dat"));
}

void TBookTest::InitCreatesTheBookWithoutAWindow() {
  QTemporaryDir dir;
  const auto init = [&dir](const QByteArray& input, QByteArray* out, QByteArray* err) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(QEVZARN_PROGRAM, {"--init"});
    program.write(input);
    program.closeWriteChannel();
    program.waitForFinished(30000);
    *out = program.readAllStandardOutput();
    *err = program.readAllStandardError();
    return program.exitCode();
  };
  QByteArray out, err;
  QCOMPARE(init("two\nthree\n", &out, &err), 1);
  QVERIFY(!QFile::exists(dir.path() + "/data/itzarn.dat"));
  QCOMPARE(init("  \n  \n", &out, &err), 1);
  QVERIFY2(err.contains("10015"), err.constData());
  QCOMPARE(init("secret\nsecret\n", &out, &err), 0);
  QCOMPARE(out, (dir.path() + "/data\n").toLocal8Bit());
  QVERIFY(!out.contains("secret") && !err.contains("secret"));
  QCOMPARE(init("other\nother\n", &out, &err), 1);
  QVERIFY2(err.contains("13060"), err.constData());

  // The book opens with the password given.
  TProcessUnitsScope units;
  TZarnData data((dir.path() + "/data").toStdString());
  data.Session().OnPassword = [](TComponent& session, bool& goOn) {
    static_cast<TCairnSession&>(session).AddPassword("secret");
    goOn = true;
  };
  data.Table().Open();
  QCOMPARE(data.Table().RecordCount(), 0);
}

}  // namespace cairn

QTEST_MAIN(cairn::TBookTest)
#include "book_qtest.moc"
