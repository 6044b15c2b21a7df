/*
 * Grabs the desktop through Qt alone: each screen's pixels become an RGB32 image, stored with the
 * screen's logical rectangle and pixel ratio.
 */
#include "desktop/grab/Grabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

class TServerGrabber : public TScreenGrabber {
public:
  QString Name() const override { return QStringLiteral("x11"); }
  bool IsAvailable() override { return !OnWayland(); }
  TDesktopGrab Grab() override {
    TDesktopGrab Desktop;
    for (QScreen* Screen : QGuiApplication::screens()) {
      // Window 0 means the whole screen.
      QImage Image = Screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
      Image.setDevicePixelRatio(Screen->devicePixelRatio());
      Desktop.Monitors.push_back({Screen->geometry(), std::move(Image)});
    }
    return Desktop;
  }
};

}  // namespace

std::unique_ptr<TScreenGrabber> MakeServerGrabber() { return std::make_unique<TServerGrabber>(); }
