// The program's help: the topic of a help context in the one help window,
// and F1 anywhere in the program.
//
// F1 shows the context of the focused place: the nearest widget, from the
// one with the focus up through its parents and its window, that carries a
// context (SetHelpContext). While a modal dialog runs, the help window
// belongs to it, so that it can be read and scrolled beside the dialog.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace cairn {

class THelpWindow;

class THelpSystem : public QObject {
  Q_OBJECT

 public:
  // Serves the topics of helpDirectory (ending with "/") and watches the
  // whole application for F1 while it lives.
  explicit THelpSystem(QString helpDirectory, QObject* parent = nullptr);
  ~THelpSystem() override;

  const QString& HelpDirectory() const { return FHelpDirectory; }

  // Shows the topic of context in the help window and raises it.
  void ShowContext(int context);

  // The help window, null until a topic was first shown.
  THelpWindow* Window() const;

  static void SetHelpContext(QWidget* widget, int context);
  // The context of the widget or its nearest ancestor that has one, 0 when
  // none has.
  static int HelpContextOf(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString FHelpDirectory;
  QPointer<THelpWindow> FWindow;
};

}  // namespace cairn
