// A one-line edit box whose text is limited in UTF-8 bytes, the unit the
// field it edits is sized in (a password field holds 30 bytes, which may be
// fewer than 30 characters).
//
// Typing that would pass the limit is refused, character by character, and
// no text is ever cut to fit. A paste or a drop that does not fit whole is
// refused whole and reported through PasteRefused, for the window to show;
// this covers the paste keys, the context menu, middle-click and drops. The
// copy and cut keys and menu items go through CopySelection and
// CutSelection, which a derived box may route elsewhere.
#pragma once

#include <QLineEdit>

namespace cairn {

class TByteLimitedEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TByteLimitedEdit(int maxBytes, QWidget* parent = nullptr);

  int MaxBytes() const { return FMaxBytes; }

  // Whether inserted fits at the cursor: in place of the selection when
  // replaceSelection, else added to the whole text.
  bool Fits(const QString& inserted, bool replaceSelection = true) const;

 signals:
  void PasteRefused(const QString& message);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  // Whether the selection may be copied, and copies it: by default to the
  // clipboard, as the box shows it.
  virtual bool CanCopySelection() const;
  virtual void CopySelection();
  // Copies the selection as CopySelection does and removes it.
  void CutSelection();

 private:
  void PasteFromClipboard();
  bool RefuseUnlessFits(const QString& inserted, bool replaceSelection);

  int FMaxBytes;
};

}  // namespace cairn
