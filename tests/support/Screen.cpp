/*
 * Puts a known pattern on a monitor, grabs the desktop and compares or counts the pixels that come
 * back. TPatternWindow computes its whole picture in the constructor and only copies it out when
 * painting. Paste changes that picture without asking for a repaint, so it belongs before
 * ShowAndWait.
 */
#include "tests/support/Screen.h"

#include "tests/support/Gui.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

QRgb PatternPixel(int X, int Y, int Seed) {
  // Each channel wraps at 256: pixel (40, 10) with seed 0 is red 280 & 0xFF = 24, green 50, blue
  // 150. Seed 1 makes it 25, 53, 150, as blue ignores the seed.
  return qRgb((X * 7 + Seed) & 0xFF, (Y * 5 + Seed * 3) & 0xFF, ((X + Y) * 3) & 0xFF);
}

TPatternWindow::TPatternWindow(QScreen* Screen, int Seed) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  setScreen(Screen);
  setGeometry(Screen->geometry());
  // Screen geometry is in logical pixels: 1280x720 at a ratio of 1.5 needs a picture of 1920x1080.
  const QSize Device = Screen->geometry().size() * Screen->devicePixelRatio();
  FImage = QImage(Device, QImage::Format_RGB32);
  for (int Y = 0; Y < Device.height(); ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(FImage.scanLine(Y));
    for (int X = 0; X < Device.width(); ++X) Row[X] = PatternPixel(X, Y, Seed);
  }
  // With the ratio set, paintEvent draws one picture pixel on one device pixel; without it a
  // scaled screen would show the pattern enlarged.
  FImage.setDevicePixelRatio(Screen->devicePixelRatio());
}

void TPatternWindow::Paste(const QImage& Image, QPoint At) {
  const QImage Pixels = Image.convertToFormat(QImage::Format_RGB32);
  // Image has to fit inside the picture from At on, as setPixel accepts only coordinates within
  // it.
  for (int Y = 0; Y < Pixels.height(); ++Y)
    for (int X = 0; X < Pixels.width(); ++X) FImage.setPixel(At.x() + X, At.y() + Y, Pixels.pixel(X, Y));
}

void TPatternWindow::ShowAndWait() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    // The compositor places windows: the pattern covers its output as a full-screen window. No client
    // can read the screen back here, so the wait is for the window and a frame or two.
    showFullScreen();
    if (QTest::qWaitForWindowExposed(this)) QTest::qWait(500);
    return;
  }
  show();
  if (!QTest::qWaitForWindowExposed(this)) return;
  const QPoint Probe = mapToGlobal(QPoint(300, 300));
  // An exposed window may not have its pixels on the screen yet, so one pixel is polled until it
  // matches the picture. grabWindow counts from the screen's corner, hence the subtraction; at a
  // ratio of 2 the logical point (300, 300) is picture pixel (600, 600). The mask drops the unused
  // top byte.
  WaitUntil([&] {
    const QImage Now =
        screen()
            ->grabWindow(0, Probe.x() - screen()->geometry().x(), Probe.y() - screen()->geometry().y(), 1, 1)
            .toImage();
    return isVisible() &&
           (Now.pixel(0, 0) & 0xFFFFFF) ==
               (FImage.pixel(FImage.devicePixelRatio() * 300, FImage.devicePixelRatio() * 300) & 0xFFFFFF);
  });
}

void TPatternWindow::paintEvent(QPaintEvent*) { QPainter(this).drawImage(QPoint(0, 0), FImage); }

QImage GrabScreenNow() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

TDesktopGrab GrabDesktopThrough(const char* Way, const TGrabMemory* Memory) {
  // The variable holds only for this call and is removed afterwards; a value it had before is not
  // put back.
  qputenv("ZQT_CAPTURE", Way);
  TDesktopGrab Desktop = GrabDesktop(Memory);
  qunsetenv("ZQT_CAPTURE");
  return Desktop;
}

void ExpectSameDesktop(const TDesktopGrab& A, const TDesktopGrab& B) {
  // The loop indexes both lists by one counter, so their sizes must agree first. A failed ASSERT
  // leaves only this function; the calling test runs on.
  ASSERT_EQ(A.Monitors.size(), B.Monitors.size());
  ASSERT_FALSE(A.Monitors.empty());
  for (size_t I = 0; I < A.Monitors.size(); ++I) {
    const QImage &PA = A.Monitors[I].Picture, &PB = B.Monitors[I].Picture;
    EXPECT_EQ(A.Monitors[I].Geometry, B.Monitors[I].Geometry);
    EXPECT_EQ(PA.devicePixelRatio(), PB.devicePixelRatio());
    ASSERT_EQ(PA.size(), PB.size());
    // Both sides are brought to one format, so grabs that differ only in how they store pixels
    // compare equal.
    EXPECT_TRUE(PA.convertToFormat(QImage::Format_RGB32) == PB.convertToFormat(QImage::Format_RGB32))
        << "monitor " << I << ": other pixels";
  }
}

int RedPixels(const QImage& Picture) {
  const QImage Rgb = Picture.convertToFormat(QImage::Format_RGB32);
  int Count = 0;
  for (int Y = 0; Y < Rgb.height(); ++Y) {
    const auto* Line = reinterpret_cast<const QRgb*>(Rgb.constScanLine(Y));
    // The comparison adds 1 or 0. Only the exact colour counts: 0xFE0000, as a blended edge might
    // give, does not.
    for (int X = 0; X < Rgb.width(); ++X) Count += (Line[X] & 0xFFFFFF) == 0xFF0000;
  }
  return Count;
}

void PaintRed(QWidget& Window) {
  // Qt then fills the background from the palette's Window colour; changing a copy of the palette
  // leaves its other colours as they were.
  Window.setAutoFillBackground(true);
  QPalette Red = Window.palette();
  Red.setColor(QPalette::Window, Qt::red);
  Window.setPalette(Red);
}
