#include "app/password_generator_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/password_edit.h"
#include "platform/secret_input.h"

namespace cairn {

namespace {

const struct {
  TCharacterClass Class;
  const char* Name;
  const char* Caption;
} kClassBoxes[] = {
    {ccLower, "cbLower",
     QT_TRANSLATE_NOOP("TPasswordGeneratorDialog", "&Lower-case letters (a-z)")},
    {ccUpper, "cbUpper",
     QT_TRANSLATE_NOOP("TPasswordGeneratorDialog", "&Upper-case letters (A-Z)")},
    {ccDigits, "cbDigits", QT_TRANSLATE_NOOP("TPasswordGeneratorDialog", "&Digits (0-9)")},
    {ccSymbols, "cbSymbols", QT_TRANSLATE_NOOP("TPasswordGeneratorDialog", "&Symbols (!#$%...)")},
};

}  // namespace

TPasswordGeneratorDialog::TPasswordGeneratorDialog(TPasswordTarget target,
                                                   const TPasswordRules& rules, int maxBytes,
                                                   QWidget* parent)
    : QDialog(parent), FMaxBytes(maxBytes) {
  setObjectName(QStringLiteral("fmGeneratePassword"));
  setWindowTitle(tr("Generate password"));

  FLength = new QSpinBox(this);
  FLength->setObjectName(QStringLiteral("seLength"));
  FLength->setRange(1, maxBytes);
  FLength->setValue(std::clamp(rules.Length, 1, maxBytes));
  connect(FLength, &QSpinBox::valueChanged, this, &TPasswordGeneratorDialog::Generate);

  auto* kinds = new QGroupBox(tr("Characters"), this);
  auto* kindsLayout = new QVBoxLayout(kinds);
  for (size_t i = 0; i < std::size(kClassBoxes); ++i) {
    FClassBoxes[i] = new QCheckBox(tr(kClassBoxes[i].Caption), kinds);
    FClassBoxes[i]->setObjectName(QString::fromLatin1(kClassBoxes[i].Name));
    FClassBoxes[i]->setChecked((rules.Classes & kClassBoxes[i].Class) != 0);
    connect(FClassBoxes[i], &QCheckBox::toggled, this, &TPasswordGeneratorDialog::Generate);
    kindsLayout->addWidget(FClassBoxes[i]);
  }

  FPassword = new TPasswordEdit(maxBytes, this);
  FPassword->setObjectName(QStringLiteral("edGenerated"));
  FPassword->setReadOnly(true);
  // Wide enough for the longest password, masked or shown.
  FPassword->setMinimumWidth(FPassword->fontMetrics().horizontalAdvance(QLatin1Char('W')) *
                             (maxBytes + 2));
  FGenerateAgain = new QPushButton(tr("Generate &again"), this);
  FGenerateAgain->setObjectName(QStringLiteral("buGenerate"));
  FGenerateAgain->setAutoDefault(false);
  connect(FGenerateAgain, &QPushButton::clicked, this, &TPasswordGeneratorDialog::Generate);
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(FPassword, 1);
  passwordRow->addWidget(FGenerateAgain);

  auto* fills = new QGroupBox(tr("Fill"), this);
  FPrimary = new QRadioButton(tr("&Primary Password"), fills);
  FPrimary->setObjectName(QStringLiteral("rbPrimary"));
  FSecondary = new QRadioButton(tr("S&econdary Password"), fills);
  FSecondary->setObjectName(QStringLiteral("rbSecondary"));
  (target == TPasswordTarget::Secondary ? FSecondary : FPrimary)->setChecked(true);
  auto* fillsLayout = new QVBoxLayout(fills);
  fillsLayout->addWidget(FPrimary);
  fillsLayout->addWidget(FSecondary);

  FProblem = new QLabel(this);
  FProblem->setObjectName(QStringLiteral("laProblem"));
  FProblem->setWordWrap(true);
  FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  FillButton()->setText(tr("&Fill"));
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(tr("L&ength:"), FLength);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(kinds);
  layout->addLayout(passwordRow);
  layout->addWidget(fills);
  layout->addWidget(FProblem);
  layout->addWidget(FButtons);
  Generate();
}

TPasswordGeneratorDialog::~TPasswordGeneratorDialog() {
  FPassword->clear();
}

QCheckBox* TPasswordGeneratorDialog::ClassBox(TCharacterClass characterClass) const {
  for (size_t i = 0; i < std::size(kClassBoxes); ++i) {
    if (kClassBoxes[i].Class == characterClass) return FClassBoxes[i];
  }
  return nullptr;
}

QPushButton* TPasswordGeneratorDialog::FillButton() const {
  return FButtons->button(QDialogButtonBox::Ok);
}

TPasswordTarget TPasswordGeneratorDialog::Target() const {
  return FSecondary->isChecked() ? TPasswordTarget::Secondary : TPasswordTarget::Primary;
}

TPasswordRules TPasswordGeneratorDialog::Rules() const {
  TPasswordRules rules;
  rules.Length = FLength->value();
  rules.Classes = 0;
  for (size_t i = 0; i < std::size(kClassBoxes); ++i) {
    if (FClassBoxes[i]->isChecked()) rules.Classes |= kClassBoxes[i].Class;
  }
  return rules;
}

void TPasswordGeneratorDialog::Generate() {
  const TPasswordRules rules = Rules();
  FPassword->clear();
  QString problem = QString::fromStdString(PasswordRulesProblem(rules, FMaxBytes));
  if (problem.isEmpty()) {
    try {
      std::string password = GeneratePassword(rules, FMaxBytes);
      FPassword->setText(QString::fromStdString(password));
      WipeSecret(password);
    } catch (const std::exception& e) {
      problem = QString::fromStdString(e.what());
    }
  }
  FProblem->setText(problem);
  FProblem->setVisible(!problem.isEmpty());
  FillButton()->setEnabled(problem.isEmpty());
  FGenerateAgain->setEnabled(problem.isEmpty());
}

QString TPasswordGeneratorDialog::TakePassword() {
  QString password = result() == QDialog::Accepted ? FPassword->text() : QString();
  FPassword->clear();
  return password;
}

}  // namespace cairn
