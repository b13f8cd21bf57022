// The notes memo.
//
// Tab and Shift+Tab leave it, as they leave every other box of the entry; a
// paste inserts plain text only; and LoadText shows a record's notes without
// counting as a change: Edited is emitted for the user's changes only, so
// that showing a record never starts an edit.
#pragma once

#include <QPlainTextEdit>

namespace cairn {

class TNotesMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TNotesMemo(QWidget* parent = nullptr);

  // Shows text as the memo's content, emitting no Edited.
  void LoadText(const QString& text);

 signals:
  void Edited();

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  bool FLoading = false;
};

}  // namespace cairn
