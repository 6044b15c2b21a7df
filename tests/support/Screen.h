#pragma once
// A known screen content for capture tests: a full-screen window whose every device pixel has a colour
// computed from its position.
#include <QImage>
#include <QWidget>

QRgb PatternPixel(int X, int Y);

class TPatternWindow : public QWidget {
public:
  TPatternWindow();
  // Shows the window over the primary screen and waits until the server shows it.
  void ShowAndWait();

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QImage FImage;
};

// The primary screen as the X server holds it now, in device pixels.
QImage GrabScreenNow();
