#include "app/new_password_dialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/entry_table.h"
#include "app/help_system.h"
#include "app/help_topics.h"
#include "app/message_boxes.h"
#include "app/password_edit.h"
#include "components/cairn_query.h"
#include "engine/foundation/password.h"
#include "platform/secret_input.h"

namespace cairn {

namespace {

// The longest password the engine takes, in UTF-8 bytes; the engine itself
// counts its characters.
constexpr int kPasswordBytes = static_cast<int>(kMaxTablePasswordLength) * 4;

TPasswordEdit* PasswordBox(QWidget* parent, const char* name) {
  auto* box = new TPasswordEdit(kPasswordBytes, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setMinimumWidth(264);
  return box;
}

// The lines of the statement, wiped when they go.
struct TStatementLines {
  std::vector<std::string> Lines;
  ~TStatementLines() {
    for (std::string& line : Lines) WipeSecret(line);
  }
};

}  // namespace

std::vector<std::string> AlterPasswordLines(const std::string& password) {
  std::string quoted = "ENCRYPTED WITH '";
  for (char c : password) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return {std::string("ALTER TABLE ") + kEntryTableName, quoted};
}

void RunAlterPassword(TCairnQuery& query, const std::string& password) {
  TStatementLines statement{AlterPasswordLines(password)};
  const auto clear = [&query] {
    query.Close();
    query.SQL().Clear();
  };
  clear();
  for (const std::string& line : statement.Lines) query.SQL().Add(line);
  try {
    query.ExecSQL();
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

TfmNewPassword::TfmNewPassword(QWidget* parent)
    : QDialog(parent), FOwner(std::make_unique<TComponent>(nullptr)) {
  setObjectName(QStringLiteral("fmNewPassword"));
  setWindowTitle(QStringLiteral("fmNewPassword"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  THelpSystem::SetHelpContext(this, hcNewPassword);

  FNewPassword = PasswordBox(this, "edNewPassword");
  FRepeated = PasswordBox(this, "edRepeatedPassword");
  // The second box only repeats the first: it is masked whenever it shows.
  FRepeated->RevealAction()->setVisible(false);
  for (TPasswordEdit* box : {FNewPassword, FRepeated}) {
    connect(box, &TByteLimitedEdit::PasteRefused, this,
            [this](const QString& message) { ShowWarning(this, message); });
  }
  FRepeatLabel = new QLabel(tr("&Repeat it: "), this);
  FRepeatLabel->setBuddy(FRepeated);
  FProblem = new QLabel(this);
  FProblem->setObjectName(QStringLiteral("laProblem"));
  connect(FNewPassword->RevealAction(), &QAction::toggled, this, &TfmNewPassword::UpdateRepeat);
  connect(FNewPassword, &QLineEdit::textChanged, this, &TfmNewPassword::UpdateRepeat);
  connect(FRepeated, &QLineEdit::textChanged, this, &TfmNewPassword::UpdateRepeat);

  FCancel =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), this);
  FCancel->setObjectName(QStringLiteral("buCancel"));
  FCancel->setAutoDefault(false);
  FSave = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("&Save"), this);
  FSave->setObjectName(QStringLiteral("buSave"));
  FSave->setDefault(true);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FSave, &QPushButton::clicked, this, &TfmNewPassword::buSaveClick);

  auto* form = new QFormLayout;
  form->addRow(tr("&Enter new password: "), FNewPassword);
  form->addRow(FRepeatLabel, FRepeated);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(FCancel);
  buttons->addWidget(FSave);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(FProblem);
  layout->addLayout(buttons);
  resize(340, 122);

  FQuery = TComponent::Create<TCairnQuery>(FOwner.get());
  FQuery->SetName("quAlterPassword");
  FQuery->SetDatabaseName("dbZarn");
  FQuery->SetSessionName("isZarn");
  UpdateRepeat();
}

TfmNewPassword::~TfmNewPassword() {
  ClearBoxes();
}

void TfmNewPassword::ClearBoxes() {
  FNewPassword->clear();
  FRepeated->clear();
}

void TfmNewPassword::showEvent(QShowEvent* event) {
  ClearBoxes();
  FNewPassword->SetRevealed(false);
  FNewPassword->setFocus();
  QDialog::showEvent(event);
}

void TfmNewPassword::UpdateRepeat() {
  const bool asked = !FNewPassword->IsRevealed();
  FRepeatLabel->setVisible(asked);
  FRepeated->setVisible(asked);
  if (!asked) FRepeated->clear();
  FProblem->setText(asked && !FRepeated->text().isEmpty() &&
                            FRepeated->text() != FNewPassword->text()
                        ? tr("The two passwords differ.")
                        : QString());
}

void TfmNewPassword::buSaveClick() {
  const QString text = FNewPassword->text();
  if (!(text > QStringLiteral(" "))) return;
  if (!FNewPassword->IsRevealed() && FRepeated->text() != text) {
    FProblem->setText(tr("Type the same password in both boxes."));
    FRepeated->setFocus();
    return;
  }
  std::string password = text.toStdString();
  bool changed = false;
  try {
    changed = ChangePassword(password);
  } catch (const std::exception& e) {
    WipeSecret(password);
    ShowError(this, QString::fromStdString(e.what()));
    return;
  }
  WipeSecret(password);
  if (changed) accept();
}

bool TfmNewPassword::ChangePassword(const std::string& password) {
  if (!AskYesNo(this, tr(kQuestion))) return false;
  RunAlterPassword(*FQuery, password);
  FChanged = true;
  return true;
}

bool ShowNewPasswordDialog(QWidget* owner) {
  // The owner may go while the dialog runs, and the dialog with it.
  QPointer<TfmNewPassword> dialog = new TfmNewPassword(owner);
  dialog->exec();
  TfmNewPassword* const alive = dialog.data();
  if (alive == nullptr) return false;
  const bool changed = alive->Changed();
  delete alive;
  return changed;
}

}  // namespace cairn
