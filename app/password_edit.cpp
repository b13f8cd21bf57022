#include "app/password_edit.h"

#include <QAction>
#include <QIcon>

namespace cairn {

namespace {

constexpr Qt::InputMethodHints kSensitiveHints =
    Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

}  // namespace

TPasswordEdit::TPasswordEdit(int maxBytes, QWidget* parent) : TByteLimitedEdit(maxBytes, parent) {
  setDragEnabled(false);
  FRevealAction =
      addAction(QIcon(QStringLiteral(":/qevzarn/reveal.svg")), QLineEdit::TrailingPosition);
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

bool TPasswordEdit::CanCopySelection() const {
  return IsRevealed() && hasSelectedText();
}

void TPasswordEdit::CopySelection() {
  if (CanCopySelection()) emit SecretCopyRequested(selectedText());
}

}  // namespace cairn
