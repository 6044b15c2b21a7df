#pragma once
// A known screen content for capture tests: a full-screen window whose every device pixel has a colour
// computed from its position.
#include "desktop/ScreenGrab.h"

#include <QImage>
#include <QWidget>

class QScreen;

// The colour of device pixel (X, Y); Seed tells monitors apart.
QRgb PatternPixel(int X, int Y, int Seed = 0);

class TPatternWindow : public QWidget {
public:
  // Covers Screen (the primary one when null) with the pattern of Seed.
  explicit TPatternWindow(QScreen* Screen = nullptr, int Seed = 0);
  // Shows the window over its screen and waits until the server shows it.
  void ShowAndWait();
  // The pattern as painted, in device pixels.
  const QImage& Picture() const { return FImage; }
  // Puts Image into the picture with its top-left corner at device pixel At.
  void Paste(const QImage& Image, QPoint At);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QImage FImage;
};

// How many pixels of Picture are pure red (0xFF0000), as a red pop-up paints itself.
int RedPixels(const QImage& Picture);
// Paints Window's background pure red.
void PaintRed(QWidget& Window);

// The primary screen as the X server holds it now, in device pixels.
QImage GrabScreenNow();
// The desktop through one way of grabbing it only (a grabber's name, as ZQT_CAPTURE takes it).
TDesktopGrab GrabDesktopThrough(const char* Way, const TGrabMemory* Memory = nullptr);
// Whether two grabs of the desktop hold the same monitors: place, scale and every pixel.
void ExpectSameDesktop(const TDesktopGrab& A, const TDesktopGrab& B);
