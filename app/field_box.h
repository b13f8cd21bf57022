// Binds one edit box of the entry (a line edit or the notes memo) to a
// field of the entry table through a field data link.
//
// The box shows the active record's value. While the dataset browses, the
// box is read-only, so that no input can change it before the record is
// re-read and locked: a key or an input-method commit that would change the
// text first starts the edit, and only when the edit succeeded does the
// input land, on the record as it was re-read. When the edit fails (the
// record is locked by another process, or changed since it was read) the
// input is dropped, the box keeps the record's value and Failed carries the
// error's message and engine code (0 for a failure of another kind). The user's changes go into the
// field when the dataset posts (or a control asks for the pending values).
//
// A box that is unavailable (SetAvailable(false): the list shows no entry)
// is blank and read-only whatever the dataset does.
#pragma once

#include <QObject>
#include <QString>

#include "toolkit/data_links.h"

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace cairn {

class TNotesMemo;

class TFieldBox : public QObject {
  Q_OBJECT

 public:
  TFieldBox(QLineEdit* box, TDataSource& source, const std::string& fieldName);
  TFieldBox(TNotesMemo* memo, TDataSource& source, const std::string& fieldName);
  ~TFieldBox() override;

  QWidget* Box() const { return FBox; }
  void SetAvailable(bool available);
  // Puts text in place of the box's whole text as typed input would: the
  // edit starts first and the text lands only when it succeeded. False when
  // the box takes no input now or the edit failed (Failed then says why).
  bool Fill(const QString& text);

 signals:
  void Failed(const QString& message, int code);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TFieldBox(QWidget* box, QLineEdit* line, TNotesMemo* memo, TDataSource& source,
            const std::string& fieldName);
  bool ChangesText(const QKeyEvent* event) const;
  // Starts the edit before input lands; false when it failed.
  bool StartEdit();
  void ShowField();
  void UpdateReadOnly();
  void SetText(const QString& text);
  QString Text() const;

  QWidget* FBox;
  QLineEdit* FLine;
  TNotesMemo* FMemo;
  TFieldDataLink FLink;
  bool FAvailable = true;
};

}  // namespace cairn
