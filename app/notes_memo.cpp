#include "app/notes_memo.h"

#include <QMimeData>

namespace cairn {

TNotesMemo::TNotesMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!FLoading) emit Edited();
  });
}

void TNotesMemo::LoadText(const QString& text) {
  FLoading = true;
  setPlainText(text);
  FLoading = false;
}

void TNotesMemo::insertFromMimeData(const QMimeData* source) {
  if (source != nullptr && source->hasText()) insertPlainText(source->text());
}

}  // namespace cairn
