// An edit box for a password: masked until its reveal toggle (the eye in the
// box, or Ctrl+R while the box has the focus) shows the text.
//
// Masked or shown, the box keeps the input hints that mark its text as
// sensitive, so that input methods neither predict nor learn it. A shown
// password is copied and cut only through SecretCopyRequested, which the
// window routes to its timed, marked clipboard copy; the plain clipboard
// never sees it. A masked box copies nothing, and text is never dragged out.
#pragma once

#include "app/byte_limited_edit.h"

class QAction;

namespace cairn {

class TPasswordEdit : public TByteLimitedEdit {
  Q_OBJECT

 public:
  explicit TPasswordEdit(int maxBytes, QWidget* parent = nullptr);

  bool IsRevealed() const { return echoMode() == QLineEdit::Normal; }
  void SetRevealed(bool revealed);
  QAction* RevealAction() const { return FRevealAction; }

 signals:
  void SecretCopyRequested(const QString& text);

 protected:
  bool CanCopySelection() const override;
  void CopySelection() override;

 private:
  QAction* FRevealAction;
};

}  // namespace cairn
