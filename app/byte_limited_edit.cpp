#include "app/byte_limited_edit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>
#include <functional>

namespace cairn {

namespace {

// Refuses every change that would make the text longer than the limit in
// UTF-8 bytes; Qt then keeps the text as it was.
class TUtf8ByteValidator : public QValidator {
 public:
  TUtf8ByteValidator(int maxBytes, QObject* parent) : QValidator(parent), FMaxBytes(maxBytes) {}

  State validate(QString& input, int&) const override {
    return input.toUtf8().size() <= FMaxBytes ? Acceptable : Invalid;
  }

 private:
  int FMaxBytes;
};

}  // namespace

TByteLimitedEdit::TByteLimitedEdit(int maxBytes, QWidget* parent)
    : QLineEdit(parent), FMaxBytes(maxBytes) {
  setValidator(new TUtf8ByteValidator(maxBytes, this));
}

bool TByteLimitedEdit::Fits(const QString& inserted, bool replaceSelection) const {
  QString result = text();
  if (replaceSelection && hasSelectedText()) {
    result.replace(selectionStart(), selectedText().size(), inserted);
  } else {
    result.insert(cursorPosition(), inserted);
  }
  return result.toUtf8().size() <= FMaxBytes;
}

bool TByteLimitedEdit::RefuseUnlessFits(const QString& inserted, bool replaceSelection) {
  if (Fits(inserted, replaceSelection)) return false;
  emit PasteRefused(
      tr("The text does not fit: this box holds at most %1 bytes, and nothing was pasted.")
          .arg(FMaxBytes));
  return true;
}

void TByteLimitedEdit::PasteFromClipboard() {
  if (isReadOnly()) return;
  if (!RefuseUnlessFits(QGuiApplication::clipboard()->text(), true)) paste();
}

bool TByteLimitedEdit::CanCopySelection() const {
  return hasSelectedText() && echoMode() == QLineEdit::Normal;
}

void TByteLimitedEdit::CopySelection() {
  copy();
}

void TByteLimitedEdit::CutSelection() {
  if (!CanCopySelection() || isReadOnly()) return;
  CopySelection();
  del();
}

void TByteLimitedEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    PasteFromClipboard();
  } else if (event->matches(QKeySequence::Copy)) {
    if (CanCopySelection()) CopySelection();
  } else if (event->matches(QKeySequence::Cut)) {
    CutSelection();
  } else {
    QLineEdit::keyPressEvent(event);
    return;
  }
  event->accept();
}

void TByteLimitedEdit::contextMenuEvent(QContextMenuEvent* event) {
  // Our own menu, so that every clipboard item takes the checks above.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool editable = !isReadOnly();
  const struct {
    QString Text;
    QKeySequence::StandardKey Key;
    bool Enabled;
    std::function<void()> Run;
  } items[] = {
      {tr("&Undo"), QKeySequence::Undo, editable && isUndoAvailable(), [this] { undo(); }},
      {tr("&Redo"), QKeySequence::Redo, editable && isRedoAvailable(), [this] { redo(); }},
      {QString(), QKeySequence::UnknownKey, false, nullptr},
      {tr("Cu&t"), QKeySequence::Cut, editable && CanCopySelection(), [this] { CutSelection(); }},
      {tr("&Copy"), QKeySequence::Copy, CanCopySelection(), [this] { CopySelection(); }},
      {tr("&Paste"), QKeySequence::Paste,
       editable && !QGuiApplication::clipboard()->text().isEmpty(),
       [this] { PasteFromClipboard(); }},
      {tr("Delete"), QKeySequence::UnknownKey, editable && hasSelectedText(), [this] { del(); }},
      {QString(), QKeySequence::UnknownKey, false, nullptr},
      {tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), [this] { selectAll(); }},
  };
  for (const auto& item : items) {
    if (!item.Run) {
      menu->addSeparator();
      continue;
    }
    QString caption = item.Text;
    if (item.Key != QKeySequence::UnknownKey) {
      caption += '\t' + QKeySequence(item.Key).toString(QKeySequence::NativeText);
    }
    QAction* action = menu->addAction(caption, this, item.Run);
    action->setEnabled(item.Enabled);
  }
  menu->popup(event->globalPos());
}

void TByteLimitedEdit::dropEvent(QDropEvent* event) {
  const QMimeData* dropped = event->mimeData();
  if (dropped != nullptr && dropped->hasText() && event->source() != this &&
      RefuseUnlessFits(dropped->text(), false)) {
    event->ignore();
    return;
  }
  QLineEdit::dropEvent(event);
}

void TByteLimitedEdit::mouseReleaseEvent(QMouseEvent* event) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly() &&
      RefuseUnlessFits(clipboard->text(QClipboard::Selection), false)) {
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

}  // namespace cairn
