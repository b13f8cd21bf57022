#include "app/about_box.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/version_record.h"
#include "engine/core/engine_version.h"

namespace cairn {

namespace {

// The program's picture fitted proportionally into size.
QPixmap ProgramPicture(QSize size, qreal devicePixelRatio) {
  QSvgRenderer renderer(QStringLiteral(":/qevzarn/qevzarn.svg"));
  QSize fitted = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
  QPixmap picture(fitted * devicePixelRatio);
  picture.setDevicePixelRatio(devicePixelRatio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  renderer.render(&painter, QRectF(QPointF(0, 0), fitted));
  return picture;
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), text.size());
}

}  // namespace

void OpenWithShell(const QString& target) {
  QDesktopServices::openUrl(QUrl(target));
}

TfmQEVAbout::TfmQEVAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fmQEVAbout"));
  setWindowTitle(tr("About"));
  setCursor(Qt::PointingHandCursor);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(white);

  auto* picture = new QLabel(panel);
  picture->setPixmap(ProgramPicture(QSize(121, 99), devicePixelRatioF()));
  picture->setAlignment(Qt::AlignCenter);

  FProductName = new QLabel(panel);
  FProductName->setObjectName(QStringLiteral("laProductName"));
  QFont bold = FProductName->font();
  bold.setBold(true);
  bold.setPointSize(12);
  FProductName->setFont(bold);
  FVersionInfo = new QLabel(panel);
  FVersionInfo->setObjectName(QStringLiteral("laVersionInfo"));
  FEngineVersion = new QLabel(panel);
  FEngineVersion->setObjectName(QStringLiteral("laEngineVersion"));
  FCopyright = new QLabel(panel);
  FCopyright->setObjectName(QStringLiteral("laCopyright"));

  auto* grid = new QGridLayout(panel);
  grid->addWidget(picture, 0, 0, 7, 1, Qt::AlignTop);
  grid->addWidget(FProductName, 0, 1, 1, 2);
  grid->addWidget(new QLabel(tr("Version:"), panel), 1, 1);
  grid->addWidget(FVersionInfo, 1, 2);
  grid->addWidget(new QLabel(tr("Engine:"), panel), 2, 1);
  grid->addWidget(FEngineVersion, 2, 2);
  grid->addWidget(FCopyright, 3, 1, 1, 2);
  grid->addWidget(new QLabel(tr("All Rights Reserved"), panel), 4, 1, 1, 2);
  grid->addWidget(new QLabel(tr("Email:"), panel), 5, 1);
  FMailLink = AddLink(QString::fromLatin1(kMailAddress),
                      QStringLiteral("mailto:") + QString::fromLatin1(kMailAddress));
  grid->addWidget(FMailLink, 5, 2);
  grid->addWidget(new QLabel(tr("Web:"), panel), 6, 1);
  FWebLink = AddLink(QString::fromLatin1(kWebSite), QString::fromLatin1(kWebSite));
  grid->addWidget(FWebLink, 6, 2);

  FClose = new QPushButton(tr("Close"), panel);
  FClose->setObjectName(QStringLiteral("buClose"));
  FClose->setDefault(true);
  FClose->hide();
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
  grid->addWidget(FClose, 7, 0, 1, 3, Qt::AlignRight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
}

QLabel* TfmQEVAbout::AddLink(const QString& shown, const QString& target) {
  auto* link = new QLabel(this);
  link->setText(QStringLiteral("<a href=\"%1\" style=\"color: blue; text-decoration: underline\">"
                               "%2</a>")
                    .arg(target.toHtmlEscaped(), shown.toHtmlEscaped()));
  link->setTextFormat(Qt::RichText);
  link->setToolTip(target);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(link, &QLabel::linkActivated, this, [link] { OpenWithShell(link->toolTip()); });
  return link;
}

void TfmQEVAbout::showEvent(QShowEvent* event) {
  FProductName->setText(FromUtf8(GetVersionInfoString("ProductName")));
  FVersionInfo->setText(FromUtf8(GetVersionInfoString("FileVersion")));
  FEngineVersion->setText(QString::fromUtf8(EngineVersion()));
  FCopyright->setText(FromUtf8(GetVersionInfoString("LegalCopyright")));
  adjustSize();
  if (const QScreen* screen = this->screen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

int ShowAboutBox(QWidget* parent) {
  auto box = std::make_unique<TfmQEVAbout>(parent);
  box->CloseButton()->show();
  return box->exec();
}

}  // namespace cairn
