// The master-password change from the main window's menu, over a real
// encrypted book: the new-password dialog with its masked boxes, the
// question and the statement, the reopen that asks for the new password,
// the pending edit posted first, the old-password backups removed, the
// failures that change nothing, and kills at random moments of a change.
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

#include "app/entry_list_view.h"
#include "app/entry_table.h"
#include "app/help_system.h"
#include "app/help_topics.h"
#include "app/idle_lock.h"
#include "app/main_window.h"
#include "app/new_password_dialog.h"
#include "app/password_change.h"
#include "app/password_edit.h"
#include "app/zarn_binding.h"
#include "app/zarn_data.h"
#include "components/cairn_engine.h"
#include "components/cairn_query.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/foundation/errors.h"
#include "platform/file.h"
#include "tests/app/book_fixture.h"
#include "toolkit/binary_fields.h"
#include "toolkit/numeric_fields.h"
#include "toolkit/process_units.h"
#include "toolkit/string_fields.h"

namespace cairn {

namespace {

constexpr const char* kOld = "old1";
constexpr const char* kNew = "new'pw;1:x";

QString Question() {
  return TfmNewPassword::kQuestion;
}

// Plays the modal windows of a change in turn: each action answers the next
// modal window shown (a window shown again, after a box over it closed,
// counts as shown anew). What was shown is logged: "dialog" for the
// new-password dialog, "prompt" for the password prompt, and a message
// box's text. A window that no action is left for is logged as
// "unexpected ..." and closed, so that a test never hangs.
class TModalScript : public QObject {
 public:
  using TAction = std::function<void(QWidget*)>;

  explicit TModalScript(std::deque<TAction> actions) : FActions(std::move(actions)) {
    connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start(10);
  }

  QStringList Log;
  // The new-password dialog, while it is shown.
  QPointer<TfmNewPassword> Dialog;
  // Whether every action was used.
  bool Done() const { return FActions.empty(); }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == FLast) return;
    FLast = modal;
    QString shown;
    if (auto* dialog = qobject_cast<TfmNewPassword*>(modal)) {
      Dialog = dialog;
      shown = "dialog";
    } else if (modal->objectName() == "fmPassword") {
      shown = "prompt";
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      shown = box->text();
    } else {
      shown = modal->objectName();
    }
    if (FActions.empty()) {
      Log << "unexpected " + shown;
      QTimer::singleShot(0, modal, [modal] { static_cast<QDialog*>(modal)->reject(); });
      return;
    }
    Log << shown;
    TAction action = std::move(FActions.front());
    FActions.pop_front();
    // Not from inside the poll: the action may run a modal loop of its own.
    QPointer<QWidget> target = modal;
    QTimer::singleShot(0, modal, [target, action] {
      if (target != nullptr) action(target);
    });
  }

  std::deque<TAction> FActions;
  QTimer FTimer;
  QPointer<QWidget> FLast;
};

// Types into the new-password dialog (the repeat box too, when given) and
// presses Save.
TModalScript::TAction Type(const QString& password, std::optional<QString> repeated = {}) {
  return [password, repeated](QWidget* modal) {
    auto* dialog = qobject_cast<TfmNewPassword*>(modal);
    if (dialog == nullptr) return;
    dialog->NewPassword()->setText(password);
    dialog->RepeatedPassword()->setText(repeated.value_or(password));
    dialog->SaveButton()->click();
  };
}

TModalScript::TAction Press(QMessageBox::StandardButton button) {
  return [button](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(button)->click();
  };
}

// Answers the password prompt.
TModalScript::TAction Answer(const char* password) {
  return [password](QWidget* modal) {
    modal->findChild<QLineEdit*>("edPassword")->setText(password);
    static_cast<QDialog*>(modal)->accept();
  };
}

// Cancels the dialog or the prompt.
TModalScript::TAction Cancel() {
  return [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); };
}

QString SuccessRemoved() {
  return QString(TPasswordChange::kSuccess) +
         ".\n\nThe backup files of the book, which still opened with the old password, were "
         "removed.";
}

QString SuccessNoBackups() {
  return QString(TPasswordChange::kSuccess) +
         ".\n\nNo backup file of the book opens with the old password.";
}

// The other process on the book (book_peer), given the master password and
// any more lines; its temporary files go below temp when given.
struct TPeer {
  QProcess Process;
  TPeer(const QString& directory, const char* mode, const QByteArray& input = kOld,
        const QString& temp = QString()) {
    if (!temp.isEmpty()) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("TMPDIR", temp);
      Process.setProcessEnvironment(environment);
    }
    Process.start(BOOK_PEER_PROGRAM, {directory, mode, "alpha"});
    Process.write(input + "\n");
  }
  ~TPeer() {
    Process.closeWriteChannel();
    if (!Process.waitForFinished(30000)) Process.kill();
  }
  QByteArray Line() {
    while (!Process.canReadLine() && Process.waitForReadyRead(30000)) {
    }
    return Process.readLine().trimmed();
  }
};

// The entries of a book as text, one line each with its RecordID, and the
// table's counters.
struct TContents {
  QStringList Entries;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  bool operator==(const TContents&) const = default;
};

TContents ReadContents(TZarnData& data) {
  TCairnTable& table = data.Table();
  TContents contents;
  for (table.First(); !table.Eof(); table.Next()) {
    contents.Entries << QString("%1 %2|%3|%4|%5|%6|%7")
                            .arg(table.RecordID())
                            .arg(data.PassID().AsInteger())
                            .arg(QString::fromStdString(data.Name().AsString()),
                                 QString::fromStdString(data.Username().AsString()),
                                 QString::fromStdString(data.Password1().AsString()),
                                 QString::fromStdString(data.Password2().AsString()),
                                 QString::fromStdString(data.Notes().AsString()));
  }
  contents.LastRecordID = table.Handle()->LastRecordID();
  contents.LastAutoIncID = table.Handle()->LastAutoIncID();
  return contents;
}

// Opens the book in the directory, offering that password alone: true and
// its contents when the book opens, false when the password is refused.
bool OpensWith(const QString& directory, const char* password, TContents& contents) {
  TProcessUnitsScope units;
  TZarnData data(directory.toStdString());
  bool offered = false;
  data.Session().OnPassword = [password, &offered](TComponent& session, bool& goOn) {
    goOn = !offered;
    if (goOn) static_cast<TCairnSession&>(session).AddPassword(password);
    offered = true;
  };
  try {
    data.Table().Open();
  } catch (const ECairnEngineError& e) {
    if (e.ErrorCode() == CAIRN_NOTSUFFTABLERIGHTS) return false;
    throw;
  }
  contents = ReadContents(data);
  return true;
}

// A book made with the password "old1" and a few entries (one deleted, so
// that the identifiers have a gap), with the window bound to it.
struct TBook : test::TOpenBook {
  // configure sets the engine up before it starts.
  explicit TBook(const std::function<void(TCairnEngine&)>& configure = {})
      : TOpenBook({}, configure, kOld) {
    const struct {
      const char* Name;
      const char* User;
      std::string Notes;
    } entries[] = {{"alpha", "al", "the first"},
                   {"gone", "", ""},
                   {"golf", "gina", std::string(3000, 'n')},
                   {"zeta", "zed", ""}};
    for (const auto& e : entries) {
      Table().Append();
      Data.Name().SetAsString(e.Name);
      Data.Username().SetAsString(e.User);
      Data.Password1().SetAsString(std::string("pw of ") + e.Name);
      Data.Notes().SetAsString(e.Notes);
      Table().Post();
    }
    QVERIFY(Table().Locate("Name", TValue(std::string("gone")), {}));
    Table().Delete();
    Table().First();
  }

  // Runs the change from the menu with the actions for its windows; the
  // windows shown.
  QStringList Change(std::deque<TModalScript::TAction> actions, bool* allUsed = nullptr) {
    TModalScript script(std::move(actions));
    Window.findChild<QAction*>("Changepassword1")->trigger();
    if (allUsed != nullptr) *allUsed = script.Done();
    return script.Log;
  }

  // The files in the data and the private directory, the lock file aside.
  QStringList Files() const {
    QStringList files;
    for (const QString& name : QDir(Path).entryList(QDir::Files))
      if (name != "cairn.lck") files << name;
    for (const QString& name : QDir(Private).entryList(QDir::Files))
      if (name != "cairn.lck") files << "private/" + name;
    return files;
  }
};

const QStringList kBookFiles = {"itzarn.blb", "itzarn.dat", "itzarn.idx"};

}  // namespace

class TPasswordChangeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { RegisterComponentsUnit(); }
  void StatementQuotesThePassword_data();
  void StatementQuotesThePassword();
  void DialogMasksAndAsksTwice();
  void ChangeReencryptsAndAsksForTheNewPassword();
  void SamePasswordChangesNothingAndDoesNotAsk();
  void CaseOfThePasswordCounts();
  void BackupThatCannotBeRemovedIsNamed();
  void RefusedPasswordKeepsTheDialogOpen();
  void PendingEditIsPostedFirst();
  void PostThatFailsStartsNoChange();
  void BookOpenElsewhereKeepsItsPassword();
  void IdleLockEndsTheDialogAndLocksTheBook();
  void KilledChangeLeavesTheOldOrTheNewBook();
};

void TPasswordChangeTest::StatementQuotesThePassword_data() {
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("line");
  QTest::newRow("quote, semicolon, colon") << kNew << "ENCRYPTED WITH 'new''pw;1:x'";
  QTest::newRow("quotes only") << "''"
                               << "ENCRYPTED WITH ''''''";
  QTest::newRow("blanks kept") << "  "
                               << "ENCRYPTED WITH '  '";
  QTest::newRow("not ASCII") << "m\u00f6t\u00f6r"
                             << "ENCRYPTED WITH 'm\u00f6t\u00f6r'";
}

void TPasswordChangeTest::StatementQuotesThePassword() {
  QFETCH(QString, password);
  QFETCH(QString, line);
  const std::vector<std::string> lines = AlterPasswordLines(password.toStdString());
  QCOMPARE(lines.size(), size_t{2});
  QCOMPARE(QString::fromStdString(lines[0]), QString("ALTER TABLE itzarn"));
  QCOMPARE(QString::fromStdString(lines[1]), line);
}

void TPasswordChangeTest::DialogMasksAndAsksTwice() {
  TfmNewPassword dialog;
  dialog.show();
  TPasswordEdit* box = dialog.NewPassword();
  TPasswordEdit* repeated = dialog.RepeatedPassword();
  QCOMPARE(dialog.objectName(), QString("fmNewPassword"));
  QCOMPARE(THelpSystem::HelpContextOf(box), int(hcNewPassword));
  QCOMPARE(box->echoMode(), QLineEdit::Password);
  QCOMPARE(repeated->echoMode(), QLineEdit::Password);
  QVERIFY(repeated->isVisible());
  QCOMPARE(dialog.AlterPassword().DatabaseName(), std::string("dbZarn"));
  QCOMPARE(dialog.AlterPassword().SessionName(), std::string("isZarn"));

  // Save does nothing, not even ask, for an empty box, a lone blank, a
  // text below the blank, or two boxes that differ.
  int asked = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&asked] {
    if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++asked;
      question->button(QMessageBox::No)->click();
    }
  });
  watch.start(10);
  const struct {
    QString First, Second;
    bool Asks;
  } saves[] = {{"", "", false},         {" ", " ", false},
               {"\t x", "\t x", false}, {"secret", "secreT", false},
               {"secret", "", false},   {"  ", "  ", true},
               {" a", " a", true}};
  for (const auto& save : saves) {
    asked = 0;
    box->setText(save.First);
    repeated->setText(save.Second);
    dialog.SaveButton()->click();
    QTest::qWait(50);
    QCOMPARE(asked, save.Asks ? 1 : 0);
    // No keeps the dialog open with the text.
    QVERIFY(dialog.isVisible());
    QCOMPARE(box->text(), save.First);
  }
  repeated->setText("secreX");
  box->setText("secret");
  QCOMPARE(dialog.findChild<QLabel*>("laProblem")->text(), QString("The two passwords differ."));

  // Shown, the password needs no repeat.
  box->RevealAction()->trigger();
  QCOMPARE(box->echoMode(), QLineEdit::Normal);
  QVERIFY(!repeated->isVisible());
  QVERIFY(repeated->text().isEmpty());
  asked = 0;
  dialog.SaveButton()->click();
  QTest::qWait(50);
  QCOMPARE(asked, 1);
  QVERIFY(!dialog.Changed());
  // Masked again, it is asked for again.
  box->RevealAction()->trigger();
  QVERIFY(repeated->isVisible());
  asked = 0;
  dialog.SaveButton()->click();
  QTest::qWait(50);
  QCOMPARE(asked, 0);

  // Shown again, the dialog starts empty and masked.
  dialog.hide();
  dialog.show();
  QVERIFY(box->text().isEmpty());
  QCOMPARE(box->echoMode(), QLineEdit::Password);
}

void TPasswordChangeTest::ChangeReencryptsAndAsksForTheNewPassword() {
  TBook book;
  const TContents before = ReadContents(book.Data);
  QCOMPARE(before.Entries.size(), 3);
  QStringList lines;
  int params = -1;
  // The statement as the engine is given it.
  const auto watchAndType = [&](QWidget* modal) {
    TCairnQuery& query = static_cast<TfmNewPassword*>(modal)->AlterPassword();
    query.BeforeExecute = [&](TComponent&) {
      for (const std::string& line : query.SQL().Lines()) lines << QString::fromStdString(line);
      params = query.ParamCount();
    };
    Type(kNew)(modal);
  };
  TModalScript script({watchAndType, Press(QMessageBox::Yes),
                       // The old password is refused: the prompt comes again.
                       Answer(kOld), Answer(kNew), Press(QMessageBox::Ok)});
  book.Window.findChild<QAction*>("Changepassword1")->trigger();
  QCOMPARE(script.Log, (QStringList{"dialog", Question(), "prompt", "prompt", SuccessRemoved()}));
  QCOMPARE(lines, (QStringList{"ALTER TABLE itzarn", "ENCRYPTED WITH 'new''pw;1:x'"}));
  QCOMPARE(params, 0);
  QVERIFY(book.Table().Active());
  QCOMPARE(ReadContents(book.Data), before);
  // No temporary table and no copy of the old contents is left.
  QCOMPARE(book.Files(), kBookFiles);
  QVERIFY(book.Window.EntryName()->isEnabled());
  QCOMPARE(book.Window.List()->model()->rowCount(), 3);

  // Another program, too, opens the book with the new password only.
  QCOMPARE(TPeer(book.Path, "edit", kOld).Line(), QByteArray("10498"));
  QCOMPARE(TPeer(book.Path, "edit", kNew).Line(), QByteArray("0"));
}

void TPasswordChangeTest::SamePasswordChangesNothingAndDoesNotAsk() {
  TBook book;
  const TContents before = ReadContents(book.Data);
  bool allUsed = false;
  const QStringList shown =
      book.Change({Type(kOld), Press(QMessageBox::Yes), Press(QMessageBox::Ok)}, &allUsed);
  QCOMPARE(shown, (QStringList{"dialog", Question(), SuccessNoBackups()}));
  QVERIFY(allUsed);
  QCOMPARE(book.Files(), kBookFiles);
  QVERIFY(book.Table().Active());
  QCOMPARE(ReadContents(book.Data), before);

  // Cancel reopens without a prompt too, and shows nothing.
  QCOMPARE(book.Change({Cancel()}), QStringList{"dialog"});
  QVERIFY(book.Table().Active());
}

void TPasswordChangeTest::CaseOfThePasswordCounts() {
  TBook book;
  const TContents before = ReadContents(book.Data);
  // The old contents are kept until the book opens with the new password.
  QStringList whileAsked;
  const QStringList shown = book.Change({Type("OLD1"), Press(QMessageBox::Yes),
                                         [&](QWidget* prompt) {
                                           whileAsked = book.Files();
                                           Answer(kOld)(prompt);
                                         },
                                         Answer("OLD1"), Press(QMessageBox::Ok)});
  QCOMPARE(shown, (QStringList{"dialog", Question(), "prompt", "prompt", SuccessRemoved()}));
  QCOMPARE(whileAsked, (QStringList{"itzarn.bbk", "itzarn.blb", "itzarn.dat", "itzarn.dbk",
                                    "itzarn.ibk", "itzarn.idx"}));
  QCOMPARE(book.Files(), kBookFiles);
  QCOMPARE(ReadContents(book.Data), before);
}

// A backup that somebody holds open cannot be deleted: the success message
// says so and names what is left, for the user to delete.
void TPasswordChangeTest::BackupThatCannotBeRemovedIsNamed() {
  TBook book;
  std::unique_ptr<TPlatformFile> held;
  QString shown;
  book.Change(
      {Type(kNew), Press(QMessageBox::Yes),
       [&](QWidget* prompt) {
         QCOMPARE(TPlatformFile::Open((book.Path + "/itzarn.ibk").toStdString(), true, false, held),
                  0);
         Answer(kNew)(prompt);
       },
       [&](QWidget* box) {
         shown = static_cast<QMessageBox*>(box)->text();
         Press(QMessageBox::Ok)(box);
       }});
  QVERIFY2(shown.startsWith(QString(TPasswordChange::kSuccess) +
                            ".\n\nThe backup files of the book, which still open with the old "
                            "password, could not all be removed (Cairn Engine Error # 11013"),
           qPrintable(shown));
  QVERIFY2(shown.endsWith(QDir::toNativeSeparators(book.Path) + ":\n\nitzarn.ibk\nitzarn.bbk"),
           qPrintable(shown));
  held.reset();
  QCOMPARE(book.Files(),
           (QStringList{"itzarn.bbk", "itzarn.blb", "itzarn.dat", "itzarn.ibk", "itzarn.idx"}));
}

void TPasswordChangeTest::RefusedPasswordKeepsTheDialogOpen() {
  TBook book;
  const TContents before = ReadContents(book.Data);
  const QStringList shown =
      book.Change({Type("  "), Press(QMessageBox::Yes), Press(QMessageBox::Ok), Cancel()});
  QCOMPARE(shown.size(), 4);
  QCOMPARE(shown.mid(0, 2), (QStringList{"dialog", Question()}));
  QCOMPARE(
      shown[2],
      QString("Cairn Engine Error # 10015 Password provided for the table 'itzarn' is invalid"));
  // The dialog stayed, and Cancel reopened the book without a prompt.
  QCOMPARE(shown[3], QString("dialog"));
  QVERIFY(book.Table().Active());
  QCOMPARE(ReadContents(book.Data), before);
  QCOMPARE(book.Files(), kBookFiles);
}

void TPasswordChangeTest::PendingEditIsPostedFirst() {
  TBook book;
  QVERIFY(book.Table().Locate("Name", TValue(std::string("zeta")), {}));
  QTest::keyClicks(book.Window.Username(), " edited");
  QCOMPARE(book.Table().State(), dsEdit);
  const QStringList shown =
      book.Change({Type(kNew), Press(QMessageBox::Yes), Answer(kNew), Press(QMessageBox::Ok)});
  QCOMPARE(shown, (QStringList{"dialog", Question(), "prompt", SuccessRemoved()}));
  QVERIFY(book.Table().Locate("Name", TValue(std::string("zeta")), {}));
  QCOMPARE(QString::fromStdString(book.Data.Username().AsString()), QString("zed edited"));
}

void TPasswordChangeTest::PostThatFailsStartsNoChange() {
  // The write lock is tried a few times only.
  TBook book([](TCairnEngine& engine) {
    engine.SetTableTransLockRetryCount(2);
    engine.SetTableWriteLockRetryCount(2);
  });
  QTest::keyClicks(book.Window.Username(), "ann");
  // The other process's transaction keeps the table from being written.
  TPeer peer(book.Path, "transact");
  QCOMPARE(peer.Line(), QByteArray("locked"));
  const QStringList shown = book.Change({Press(QMessageBox::Ok)});
  QCOMPARE(shown.size(), 1);
  QVERIFY2(shown[0].startsWith("Cairn Engine Error #"), qPrintable(shown[0]));
  QVERIFY2(shown[0].endsWith("The entry could not be saved, so the password was not changed."),
           qPrintable(shown[0]));
  QCOMPARE(book.Table().State(), dsEdit);
  QCOMPARE(book.Window.Username()->text(), QString("alann"));
}

void TPasswordChangeTest::BookOpenElsewhereKeepsItsPassword() {
  TBook book;
  const TContents before = ReadContents(book.Data);
  {
    TPeer peer(book.Path, "hold");
    QCOMPARE(peer.Line(), QByteArray("locked"));
    const QStringList shown =
        book.Change({Type(kNew), Press(QMessageBox::Yes), Press(QMessageBox::Ok), Cancel()});
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown[2],
             QString("Cairn Engine Error # 10253 The table 'itzarn' must be opened exclusively"));
    QCOMPARE(shown[3], QString("dialog"));
  }
  // Reopened without a prompt: the password is the old one.
  QVERIFY(book.Table().Active());
  QCOMPARE(ReadContents(book.Data), before);
  QCOMPARE(book.Files(), kBookFiles);
}

// The book locks while the dialog is open: the dialog ends as cancelled,
// the book opens again with its password unchanged, and then locks and asks
// for it.
void TPasswordChangeTest::IdleLockEndsTheDialogAndLocksTheBook() {
  TBook book;
  const TContents before = ReadContents(book.Data);
  TIdleLock lock(std::chrono::milliseconds(200), [&book] { book.Binding.Lock(); });
  lock.Start();
  TModalScript script({[](QWidget*) {}, Answer(kOld)});
  book.Window.findChild<QAction*>("Changepassword1")->trigger();
  QVERIFY(book.Table().Active());
  QTRY_COMPARE(script.Log, (QStringList{"dialog", "prompt"}));
  QTRY_VERIFY(book.Table().Active());
  QCOMPARE(ReadContents(book.Data), before);
  QCOMPARE(book.Files(), kBookFiles);
}

// The change runs in another process (book_peer rekey, through the book's
// own code) and is killed at a random moment of it; afterwards the book
// opens with exactly one of the two passwords and holds every entry.
// CAIRN_BOOK_KILLS=N in the environment kills N times (scripts/robustness.sh
// --book-kills).
void TPasswordChangeTest::KilledChangeLeavesTheOldOrTheNewBook() {
  const int kills = qEnvironmentVariableIsSet("CAIRN_BOOK_KILLS")
                        ? qEnvironmentVariableIntValue("CAIRN_BOOK_KILLS")
                        : 3;
  QTemporaryDir dir;
  const QString path = dir.path() + "/data";
  const QString copy = dir.path() + "/copy";
  const QString temp = dir.path() + "/tmp";
  QDir().mkpath(path);
  QDir().mkpath(copy);
  QDir().mkpath(temp);
  TContents whole;
  {
    TBook book;
    whole = ReadContents(book.Data);
    book.Table().Close();
    for (const QString& name : kBookFiles) QFile::copy(book.Path + "/" + name, copy + "/" + name);
  }
  const auto restore = [&] {
    for (const QString& name : QDir(path).entryList(QDir::Files)) QFile::remove(path + "/" + name);
    for (const QString& name : kBookFiles) QFile::copy(copy + "/" + name, path + "/" + name);
  };
  restore();

  // A whole change: how long it takes after "ready".
  qint64 span = 0;
  {
    TPeer peer(path, "rekey", QByteArray(kOld) + "\n" + kNew, temp);
    QCOMPARE(peer.Line(), QByteArray("ready"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(peer.Line(), QByteArray("0"));
    span = timer.nsecsElapsed() / 1000;
  }
  int oldOnes = 0, newOnes = 0;
  for (int run = 0; run < kills; ++run) {
    restore();
    const qint64 delay = QRandomGenerator::global()->bounded(span + 1);
    const QString trace = QString("kill %1 after %2 us of %3").arg(run).arg(delay).arg(span);
    {
      TPeer peer(path, "rekey", QByteArray(kOld) + "\n" + kNew, temp);
      QCOMPARE(peer.Line(), QByteArray("ready"));
      QThread::usleep(static_cast<unsigned long>(delay));
      peer.Process.kill();
      peer.Process.waitForFinished(30000);
    }
    int opened = 0;
    for (const char* password : {kOld, kNew}) {
      TContents contents;
      bool opens = false;
      try {
        opens = OpensWith(path, password, contents);
      } catch (const std::exception& e) {
        QFAIL(qPrintable(trace + ": " + e.what()));
      }
      if (!opens) continue;
      ++opened;
      ++(password == kOld ? oldOnes : newOnes);
      QVERIFY2(contents == whole, qPrintable(trace));
    }
    QVERIFY2(opened == 1, qPrintable(trace));
    // Whatever the change had made in its temporary directory is gone.
    QStringList left;
    QDirIterator files(temp, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString name = files.next();
      if (!name.endsWith("/cairn.lck")) left << name;
    }
    QVERIFY2(left.isEmpty(), qPrintable(trace + ": " + left.join(", ")));
  }
  qInfo("%d kills: %d books kept the old password, %d had the new one", kills, oldOnes, newOnes);
}

}  // namespace cairn

QTEST_MAIN(cairn::TPasswordChangeTest)
#include "password_change_qtest.moc"
