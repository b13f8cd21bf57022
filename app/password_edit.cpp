#include "app/password_edit.h"

#include <QAction>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>

namespace cairn {

namespace {

constexpr Qt::InputMethodHints kSensitiveHints =
    Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

}  // namespace

TPasswordEdit::TPasswordEdit(int maxBytes, QWidget* parent) : TByteLimitedEdit(maxBytes, parent) {
  setDragEnabled(false);
  FRevealAction = addAction(QIcon(QStringLiteral(":/qevzarn/reveal.svg")),
                            QLineEdit::TrailingPosition);
  FRevealAction->setCheckable(true);
  FRevealAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  FRevealAction->setShortcutContext(Qt::WidgetShortcut);
  connect(FRevealAction, &QAction::toggled, this, &TPasswordEdit::SetRevealed);
  SetRevealed(false);
}

void TPasswordEdit::SetRevealed(bool revealed) {
  // Qt drops the sensitive hints whenever a box shows its text: put them back.
  setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
  setInputMethodHints(inputMethodHints() | kSensitiveHints);
  FRevealAction->setChecked(revealed);
  FRevealAction->setToolTip(revealed ? tr("Hide the password (Ctrl+R)")
                                     : tr("Show the password (Ctrl+R)"));
}

void TPasswordEdit::CopySelection() {
  if (IsRevealed() && hasSelectedText()) emit SecretCopyRequested(selectedText());
}

void TPasswordEdit::CutSelection() {
  if (!IsRevealed() || !hasSelectedText() || isReadOnly()) return;
  emit SecretCopyRequested(selectedText());
  del();
}

void TPasswordEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
  } else if (event->matches(QKeySequence::Cut)) {
    CutSelection();
  } else {
    TByteLimitedEdit::keyPressEvent(event);
    return;
  }
  event->accept();
}

void TPasswordEdit::PrepareContextMenu(QMenu* menu) {
  TByteLimitedEdit::PrepareContextMenu(menu);
  for (QAction* action : menu->actions()) {
    const QString name = action->objectName();
    if (name != QLatin1String("edit-copy") && name != QLatin1String("edit-cut")) continue;
    action->disconnect();
    const bool copy = name == QLatin1String("edit-copy");
    action->setEnabled(IsRevealed() && hasSelectedText() && (copy || !isReadOnly()));
    connect(action, &QAction::triggered, this,
            copy ? &TPasswordEdit::CopySelection : &TPasswordEdit::CutSelection);
  }
}

}  // namespace cairn
