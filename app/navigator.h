// The record navigator below the entry list: nine buttons, first, prior,
// next, last, insert, delete, post, cancel and refresh, in that order and
// each with its hint, and the information panel beside them.
//
// The buttons are tool buttons that take the focus by Tab, in their order,
// so the keyboard reaches them from the list. Which of them are enabled, and
// what the panel says, is set by whoever binds the navigator to the entries.
#pragma once

#include <QWidget>
#include <array>

class QLabel;
class QToolButton;

namespace cairn {

enum class TNavigatorButton { First, Prior, Next, Last, Insert, Delete, Post, Cancel, Refresh };

class TNavigator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtonCount = 9;

  explicit TNavigator(QWidget* parent = nullptr);

  QToolButton* Button(TNavigatorButton button) const;
  QToolButton* FirstButton() const { return FButtons.front(); }
  QToolButton* LastButton() const { return FButtons.back(); }
  void SetButtonEnabled(TNavigatorButton button, bool enabled);

  // The panel's text: "[RecordIndex] of [RecordCount]", or empty.
  void SetInformation(const QString& text);
  QString Information() const;

  // "2 of 4" for the second of four records; empty when there are none.
  static QString InformationText(int recordIndex, int recordCount);

 signals:
  void Clicked(TNavigatorButton button);

 private:
  std::array<QToolButton*, kButtonCount> FButtons{};
  QLabel* FInformation;
};

}  // namespace cairn
