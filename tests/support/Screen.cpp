#include "tests/support/Screen.h"

#include "tests/support/Gui.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

QRgb PatternPixel(int X, int Y) { return qRgb((X * 7) & 0xFF, (Y * 5) & 0xFF, ((X + Y) * 3) & 0xFF); }

TPatternWindow::TPatternWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  QScreen* Screen = QGuiApplication::primaryScreen();
  setGeometry(Screen->geometry());
  const QSize Device = Screen->geometry().size() * Screen->devicePixelRatio();
  FImage = QImage(Device, QImage::Format_RGB32);
  for (int Y = 0; Y < Device.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(FImage.scanLine(Y));
    for (int X = 0; X < Device.width(); ++X) Row[X] = PatternPixel(X, Y);
  }
  FImage.setDevicePixelRatio(Screen->devicePixelRatio());
}

void TPatternWindow::ShowAndWait() {
  show();
  WaitUntil([this] { return isVisible() && GrabScreenNow().pixel(300, 300) == PatternPixel(300, 300); });
}

void TPatternWindow::paintEvent(QPaintEvent*) { QPainter(this).drawImage(QPoint(0, 0), FImage); }

QImage GrabScreenNow() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}
