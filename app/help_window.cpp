#include "app/help_window.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/help_topics.h"

namespace cairn {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("fmHelp"));
  setWindowTitle(tr("qevZarn Help"));
  FBrowser = new QTextBrowser(this);
  FBrowser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBrowser);
  resize(560, 480);
}

void THelpWindow::ShowContext(const QString& helpDirectory, int context) {
  FContext = context;
  const QString file = helpDirectory + HelpTopicFile(context);
  if (HelpTopicFile(context).isEmpty() || !QFileInfo(file).isFile()) {
    FBrowser->setPlainText(tr("The help topic %1 was not found in %2.")
                               .arg(context)
                               .arg(QFileInfo(helpDirectory).absoluteFilePath()));
    return;
  }
  FBrowser->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

}  // namespace cairn
