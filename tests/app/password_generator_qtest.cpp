// The password generator's dialog: its rules and what it says when they
// cannot be met, and the entry's password box it fills.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include "app/password_edit.h"
#include "app/password_generator_dialog.h"
#include "app/secret_clipboard.h"
#include "tests/app/book_fixture.h"

namespace cairn {

namespace {

using test::TOpenBook;

bool OnlyOf(const QString& text, TCharacterClasses classes) {
  for (QChar ch : text) {
    bool found = false;
    for (TCharacterClass c : {ccLower, ccUpper, ccDigits, ccSymbols}) {
      if ((classes & c) != 0 &&
          CharacterClassAlphabet(c).find(ch.toLatin1()) != std::string_view::npos)
        found = true;
    }
    if (!found) return false;
  }
  return true;
}

QAction* GenerateAction(TfmZarn& window) {
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_G)) return action;
  }
  return nullptr;
}

}  // namespace

class TPasswordGeneratorTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { RegisterComponentsUnit(); }
  void DrawsByItsRulesAndSaysWhyNot();
  void FillsTheChosenPasswordOfTheEntry_data();
  void FillsTheChosenPasswordOfTheEntry();
  void OffersNothingWithoutAnEntry();
};

void TPasswordGeneratorTest::DrawsByItsRulesAndSaysWhyNot() {
  TPasswordGeneratorDialog dialog(TPasswordTarget::Primary, TPasswordRules(), 30);
  TPasswordEdit* password = dialog.Password();
  QCOMPARE(dialog.Length()->minimum(), 1);
  QCOMPARE(dialog.Length()->maximum(), 30);
  QCOMPARE(password->text().size(), 20);
  QVERIFY(OnlyOf(password->text(), kAllCharacterClasses));
  QVERIFY(!password->IsRevealed());
  QVERIFY(password->isReadOnly());
  QVERIFY(dialog.FillButton()->isEnabled());
  QVERIFY(dialog.Problem()->isHidden());
  const QString first = password->text();
  dialog.GenerateAgain()->click();
  QVERIFY(password->text() != first);

  dialog.Length()->setValue(30);
  for (TCharacterClass c : {ccUpper, ccDigits, ccSymbols}) dialog.ClassBox(c)->setChecked(false);
  QCOMPARE(password->text().size(), 30);
  QVERIFY(OnlyOf(password->text(), ccLower));

  const struct {
    int Length;
    TCharacterClasses Classes;
    const char* Problem;
  } refused[] = {
      {30, 0, "Choose at least one kind of character."},
      {1, ccLower | ccDigits, "A password with 2 kinds of character needs at least 2 characters."},
  };
  for (const auto& r : refused) {
    dialog.Length()->setValue(r.Length);
    for (TCharacterClass c : {ccLower, ccUpper, ccDigits, ccSymbols})
      dialog.ClassBox(c)->setChecked((r.Classes & c) != 0);
    QCOMPARE(dialog.Problem()->text(), QString(r.Problem));
    QVERIFY(!dialog.Problem()->isHidden());
    QVERIFY(password->text().isEmpty());
    QVERIFY(!dialog.FillButton()->isEnabled());
    QVERIFY(!dialog.GenerateAgain()->isEnabled());
  }
  dialog.Length()->setValue(2);
  QCOMPARE(password->text().size(), 2);
  QVERIFY(dialog.FillButton()->isEnabled());
  // Taken only from an accepted dialog.
  QVERIFY(dialog.TakePassword().isEmpty());

  // It opens with the rules given, the length cut to the field's size.
  const struct {
    TPasswordRules Given;
    int Length;
  } opened[] = {{{8, ccDigits}, 8}, {{99, ccDigits}, 30}};
  for (const auto& o : opened) {
    TPasswordGeneratorDialog again(TPasswordTarget::Primary, o.Given, 30);
    QCOMPARE(again.Length()->value(), o.Length);
    QCOMPARE(again.Password()->text().size(), o.Length);
    QVERIFY(OnlyOf(again.Password()->text(), ccDigits));
    QCOMPARE(again.Rules().Classes, TCharacterClasses(ccDigits));
  }
}

void TPasswordGeneratorTest::FillsTheChosenPasswordOfTheEntry_data() {
  QTest::addColumn<bool>("focusSecondary");
  QTest::addColumn<bool>("chooseOther");
  QTest::addColumn<bool>("fillsSecondary");
  QTest::newRow("primary by default") << false << false << false;
  QTest::newRow("the focused secondary") << true << false << true;
  QTest::newRow("chosen in the dialog") << true << true << false;
}

void TPasswordGeneratorTest::FillsTheChosenPasswordOfTheEntry() {
  QFETCH(bool, focusSecondary);
  QFETCH(bool, chooseOther);
  QFETCH(bool, fillsSecondary);
  TOpenBook book({"alpha"});
  TfmZarn& window = book.Window;
  if (focusSecondary) {
    window.SecondaryPassword()->setFocus();
    QTRY_VERIFY(window.SecondaryPassword()->hasFocus());
  }
  QString generated;
  test::AnswerNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TPasswordGeneratorDialog*>(modal);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->SecondaryTarget()->isChecked(), focusSecondary);
    if (chooseOther)
      (focusSecondary ? dialog->PrimaryTarget() : dialog->SecondaryTarget())->click();
    dialog->Length()->setValue(30);
    generated = dialog->Password()->text();
    // Shown, it is copied as the entry's passwords are: marked and timed.
    dialog->Password()->SetRevealed(true);
    dialog->Password()->selectAll();
    QTest::keyClick(dialog->Password(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(window.Clipboard()->HoldsOurCopy());
    QCOMPARE(QApplication::clipboard()->text(), generated);
    dialog->FillButton()->click();
  });
  GenerateAction(window)->trigger();
  QCOMPARE(generated.size(), 30);
  TPasswordEdit* filled = fillsSecondary ? window.SecondaryPassword() : window.PrimaryPassword();
  TPasswordEdit* other = fillsSecondary ? window.PrimaryPassword() : window.SecondaryPassword();
  QCOMPARE(book.Table().State(), dsEdit);
  QCOMPARE(filled->text(), generated);
  QVERIFY(other->text().isEmpty());
  QCOMPARE(window.focusWidget(), static_cast<QWidget*>(filled));

  book.Table().Post();
  const TStringField& field = fillsSecondary ? book.Data.Password2() : book.Data.Password1();
  const TStringField& untouched = fillsSecondary ? book.Data.Password1() : book.Data.Password2();
  QCOMPARE(QString::fromStdString(field.AsString()), generated);
  QVERIFY(untouched.AsString().empty());

  // The next use starts from the rules of this one; Cancel fills nothing.
  int length = 0;
  test::AnswerNextModal([&length](QWidget* modal) {
    length = qobject_cast<TPasswordGeneratorDialog*>(modal)->Length()->value();
    static_cast<QDialog*>(modal)->reject();
  });
  GenerateAction(window)->trigger();
  QCOMPARE(length, 30);
  QCOMPARE(book.Table().State(), dsBrowse);
  QCOMPARE(filled->text(), generated);
}

void TPasswordGeneratorTest::OffersNothingWithoutAnEntry() {
  TOpenBook book({});
  QAction* generate = GenerateAction(book.Window);
  QVERIFY(generate != nullptr);
  QVERIFY(!generate->isEnabled());
  book.Window.Navigator()->Button(TNavigatorButton::Insert)->click();
  QVERIFY(generate->isEnabled());
}

}  // namespace cairn

QTEST_MAIN(cairn::TPasswordGeneratorTest)
#include "password_generator_qtest.moc"
