#include "app/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace cairn {

namespace {

const QString kHintType = QStringLiteral("x-kde-passwordManagerHint");
const QByteArray kHintValue = QByteArrayLiteral("secret");

}  // namespace

TSecretClipboard::TSecretClipboard(std::chrono::milliseconds hold, QObject* parent)
    : QObject(parent) {
  FTimer.setSingleShot(true);
  FTimer.setInterval(hold);
  connect(&FTimer, &QTimer::timeout, this, &TSecretClipboard::ClearOurCopy);
}

TSecretClipboard::~TSecretClipboard() {
  ClearOurCopy();
}

void TSecretClipboard::Copy(const QString& text) {
  if (text.isEmpty()) return;
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(kHintType, kHintValue);
  QGuiApplication::clipboard()->setMimeData(data);
  FText = text;
  FTimer.start();
}

bool TSecretClipboard::HoldsOurCopy() const {
  if (FText.isEmpty()) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->data(kHintType) == kHintValue && data->text() == FText;
}

void TSecretClipboard::ClearOurCopy() {
  FTimer.stop();
  if (HoldsOurCopy()) QGuiApplication::clipboard()->clear();
  FText.clear();
}

}  // namespace cairn
