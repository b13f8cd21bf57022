// x11_screenshot FILE: saves the screen of $DISPLAY as a PNG once something
// is drawn on it (a screen of one colour is waited for up to 20 seconds).
// Exit status 0 when a picture with content was saved.
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

bool HasContent(const QImage& image) {
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x11_screenshot FILE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication application(argc, argv);
  QDeadlineTimer deadline(20000);
  QImage image;
  do {
    QThread::msleep(200);
    image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  } while (!HasContent(image) && !deadline.hasExpired());
  if (!HasContent(image) || !image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "x11_screenshot: nothing was drawn on the screen\n");
    return 1;
  }
  return 0;
}
