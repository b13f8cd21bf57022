#include "app/field_box.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/notes_memo.h"
#include "engine/foundation/errors.h"
#include "toolkit/dataset.h"
#include "toolkit/field.h"

namespace cairn {

TFieldBox::TFieldBox(QLineEdit* box, TDataSource& source, const std::string& fieldName)
    : TFieldBox(box, box, nullptr, source, fieldName) {}

TFieldBox::TFieldBox(TNotesMemo* memo, TDataSource& source, const std::string& fieldName)
    : TFieldBox(memo, nullptr, memo, source, fieldName) {}

TFieldBox::TFieldBox(QWidget* box, QLineEdit* line, TNotesMemo* memo, TDataSource& source,
                     const std::string& fieldName)
    : QObject(box), FBox(box), FLine(line), FMemo(memo) {
  FLink.OnDataChange = [this] { ShowField(); };
  FLink.OnEditingChange = [this] { UpdateReadOnly(); };
  FLink.OnActiveChange = [this] { UpdateReadOnly(); };
  FLink.OnUpdateData = [this] { FLink.Field()->SetAsString(Text().toStdString()); };
  FLink.OnFocusControl = [this] { FBox->setFocus(Qt::OtherFocusReason); };
  if (FLine != nullptr) {
    connect(FLine, &QLineEdit::textEdited, this, [this] { FLink.Modified(); });
  } else {
    connect(FMemo, &TNotesMemo::Edited, this, [this] { FLink.Modified(); });
  }
  FBox->installEventFilter(this);
  FLink.SetFieldName(fieldName);
  FLink.SetDataSource(&source);
  UpdateReadOnly();
}

TFieldBox::~TFieldBox() {
  // The box may be half destroyed already (this object is its child): the
  // link lets go without telling it.
  FLink.OnDataChange = FLink.OnEditingChange = FLink.OnActiveChange = nullptr;
  FLink.SetDataSource(nullptr);
}

void TFieldBox::SetAvailable(bool available) {
  FAvailable = available;
  ShowField();
  UpdateReadOnly();
}

bool TFieldBox::Fill(const QString& text) {
  if (!FAvailable || !FLink.Active() || !FLink.CanModify() || !StartEdit()) return false;
  SetText(text);
  FLink.Modified();
  return true;
}

bool TFieldBox::ChangesText(const QKeyEvent* event) const {
  static const QKeySequence::StandardKey kEditing[] = {QKeySequence::Paste,
                                                       QKeySequence::Cut,
                                                       QKeySequence::Undo,
                                                       QKeySequence::Redo,
                                                       QKeySequence::Delete,
                                                       QKeySequence::Backspace,
                                                       QKeySequence::DeleteEndOfWord,
                                                       QKeySequence::DeleteStartOfWord,
                                                       QKeySequence::DeleteEndOfLine,
                                                       QKeySequence::DeleteCompleteLine};
  for (QKeySequence::StandardKey key : kEditing) {
    if (event->matches(key)) return true;
  }
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return true;
  if (FMemo != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) return true;
  if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
    return false;
  const QString text = event->text();
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (!c.isPrint()) return false;
  }
  return true;
}

bool TFieldBox::StartEdit() {
  if (FLink.Editing()) return true;
  try {
    return FLink.Edit();
  } catch (const ECairnEngineError& e) {
    emit Failed(QString::fromStdString(e.what()), e.ErrorCode());
  } catch (const std::exception& e) {
    emit Failed(QString::fromStdString(e.what()), 0);
  }
  return false;
}

bool TFieldBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FBox || !FAvailable || !FLink.Active() || FLink.Editing()) return false;
  bool changes = false;
  if (event->type() == QEvent::KeyPress) {
    changes = ChangesText(static_cast<QKeyEvent*>(event));
  } else if (event->type() == QEvent::InputMethod) {
    const auto* input = static_cast<QInputMethodEvent*>(event);
    changes = !input->commitString().isEmpty() || !input->preeditString().isEmpty();
  }
  if (!changes || !FLink.CanModify()) return false;
  // The input goes on to the box only once the edit holds the record.
  return !StartEdit();
}

void TFieldBox::ShowField() {
  TField* field = FLink.Field();
  const QString text = FAvailable && field != nullptr && !FLink.DataSet()->IsEmpty()
                           ? QString::fromStdString(field->AsString())
                           : QString();
  if (text != Text()) SetText(text);
}

void TFieldBox::UpdateReadOnly() {
  const bool writable = FAvailable && FLink.Editing();
  if (FLine != nullptr) {
    FLine->setReadOnly(!writable);
  } else {
    FMemo->setReadOnly(!writable);
  }
  // A read-only box takes no input-method text; this one does, so that a
  // composed character starts the edit as a key does.
  FBox->setAttribute(Qt::WA_InputMethodEnabled, FAvailable);
}

void TFieldBox::SetText(const QString& text) {
  if (FLine != nullptr) {
    FLine->setText(text);
  } else {
    FMemo->LoadText(text);
  }
}

QString TFieldBox::Text() const {
  return FLine != nullptr ? FLine->text() : FMemo->toPlainText();
}

}  // namespace cairn
