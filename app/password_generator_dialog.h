// The dialog that makes a new password for the entry (Edit, Generate
// password): its length and kinds of character, the password drawn from
// them (masked, with the reveal toggle of the entry's password boxes; the
// window routes its copy to the timed clipboard copy as theirs), and
// which of the entry's two passwords it is to fill.
//
// It opens with the rules it is given (the window keeps those of the last
// use) and draws a new password then, at every change of the rules and on
// "Generate again". While the rules cannot be met the dialog
// says why and offers no password; Fill is enabled only while it shows
// one. The password lives in the dialog's box alone, which is cleared when
// the dialog goes.
#pragma once

#include <QDialog>
#include <QString>

#include "app/password_generator.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace cairn {

class TPasswordEdit;

enum class TPasswordTarget { Primary, Secondary };

class TPasswordGeneratorDialog : public QDialog {
  Q_OBJECT

 public:
  // maxBytes: the size of the password fields, the longest length offered;
  // a length of the rules beyond it is cut to it.
  TPasswordGeneratorDialog(TPasswordTarget target, const TPasswordRules& rules, int maxBytes,
                           QWidget* parent = nullptr);
  ~TPasswordGeneratorDialog() override;

  QSpinBox* Length() const { return FLength; }
  QCheckBox* ClassBox(TCharacterClass characterClass) const;
  TPasswordEdit* Password() const { return FPassword; }
  QPushButton* GenerateAgain() const { return FGenerateAgain; }
  QRadioButton* PrimaryTarget() const { return FPrimary; }
  QRadioButton* SecondaryTarget() const { return FSecondary; }
  QLabel* Problem() const { return FProblem; }
  QPushButton* FillButton() const;

  TPasswordTarget Target() const;
  TPasswordRules Rules() const;
  // The password shown, taken out of the dialog; empty unless it was
  // accepted.
  QString TakePassword();

 private:
  void Generate();

  int FMaxBytes;
  QSpinBox* FLength;
  QCheckBox* FClassBoxes[4];
  TPasswordEdit* FPassword;
  QPushButton* FGenerateAgain;
  QRadioButton* FPrimary;
  QRadioButton* FSecondary;
  QLabel* FProblem;
  QDialogButtonBox* FButtons;
};

}  // namespace cairn
