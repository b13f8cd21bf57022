#include "app/byte_limited_edit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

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
  emit PasteRefused(tr("The text does not fit: this box holds at most %n byte(s), "
                       "and nothing was pasted.",
                       nullptr, FMaxBytes));
  return true;
}

void TByteLimitedEdit::PasteFromClipboard() {
  if (isReadOnly()) return;
  if (!RefuseUnlessFits(QGuiApplication::clipboard()->text(), true)) paste();
}

void TByteLimitedEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    PasteFromClipboard();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TByteLimitedEdit::PrepareContextMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->objectName() != QLatin1String("edit-paste")) continue;
    action->disconnect();
    connect(action, &QAction::triggered, this, &TByteLimitedEdit::PasteFromClipboard);
  }
}

void TByteLimitedEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  PrepareContextMenu(menu);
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
