#include "app/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace cairn {

namespace {

struct TButtonLook {
  const char* Name;
  const char16_t* Glyph;
  const char* Hint;
};

// In the order of TNavigatorButton.
constexpr TButtonLook kLooks[TNavigator::kButtonCount] = {
    {"buFirst", u"|\u25C0", QT_TRANSLATE_NOOP("cairn::TNavigator", "First record")},
    {"buPrior", u"\u25C0", QT_TRANSLATE_NOOP("cairn::TNavigator", "Prior record")},
    {"buNext", u"\u25B6", QT_TRANSLATE_NOOP("cairn::TNavigator", "Next record")},
    {"buLast", u"\u25B6|", QT_TRANSLATE_NOOP("cairn::TNavigator", "Last record")},
    {"buInsert", u"+", QT_TRANSLATE_NOOP("cairn::TNavigator", "Insert record")},
    {"buDelete", u"\u2212", QT_TRANSLATE_NOOP("cairn::TNavigator", "Delete record")},
    {"buPost", u"\u2714", QT_TRANSLATE_NOOP("cairn::TNavigator", "Post edit")},
    {"buCancel", u"\u2718", QT_TRANSLATE_NOOP("cairn::TNavigator", "Cancel edit")},
    {"buRefresh", u"\u21BB", QT_TRANSLATE_NOOP("cairn::TNavigator", "Refresh data")},
};

constexpr int kButtonWidth = 20;

}  // namespace

TNavigator::TNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kLooks[i].Name));
    button->setText(QString::fromUtf16(kLooks[i].Glyph));
    const QString hint = tr(kLooks[i].Hint);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    // Narrow buttons, so that the information panel beside them fits into
    // the designed width of the list.
    button->setFixedWidth(kButtonWidth);
    const auto which = static_cast<TNavigatorButton>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { emit Clicked(which); });
    layout->addWidget(button);
    if (i > 0) setTabOrder(FButtons[i - 1], button);
    FButtons[i] = button;
  }
  FInformation = new QLabel(this);
  FInformation->setObjectName(QStringLiteral("laInformation"));
  FInformation->setAlignment(Qt::AlignCenter);
  // The panel takes what the buttons leave, which in the designed window is
  // room for "50001 of 100000".
  layout->addWidget(FInformation, 1);
}

QToolButton* TNavigator::Button(TNavigatorButton button) const {
  return FButtons[static_cast<size_t>(button)];
}

void TNavigator::SetButtonEnabled(TNavigatorButton button, bool enabled) {
  Button(button)->setEnabled(enabled);
}

void TNavigator::SetInformation(const QString& text) {
  FInformation->setText(text);
}

QString TNavigator::Information() const {
  return FInformation->text();
}

QString TNavigator::InformationText(int recordIndex, int recordCount) {
  if (recordCount <= 0) return QString();
  return tr("%1 of %2").arg(recordIndex).arg(recordCount);
}

}  // namespace cairn
