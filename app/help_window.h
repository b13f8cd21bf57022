// The help window: shows the program's HTML help topics, follows the links
// between them (Alt+Left goes back) and hands links to mail addresses and web
// sites to the desktop.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace cairn {

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows the topic of context from the help directory (ending with "/");
  // a topic that is not there is named with the directory it was looked for
  // in.
  void ShowContext(const QString& helpDirectory, int context);

  // The context shown last, 0 before the first.
  int Context() const { return FContext; }
  QTextBrowser* Browser() const { return FBrowser; }

 private:
  QTextBrowser* FBrowser;
  int FContext = 0;
};

}  // namespace cairn
