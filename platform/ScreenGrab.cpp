#include "platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

std::vector<TMonitorPicture> GrabDesktop() {
  std::vector<TMonitorPicture> Monitors;
  QList<QScreen*> Screens = QGuiApplication::screens();
  std::stable_partition(Screens.begin(), Screens.end(),
                        [](QScreen* S) { return S == QGuiApplication::primaryScreen(); });
  for (QScreen* Screen : Screens) {
    QImage Image = Screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    Image.setDevicePixelRatio(Screen->devicePixelRatio());
    Monitors.push_back({Screen->geometry(), std::move(Image)});
  }
  return Monitors;
}

QRect DeviceRect(const QRect& Logical, qreal Ratio) {
  const auto Map = [Ratio](int V) { return static_cast<int>(std::lround(V * Ratio)); };
  const int Left = Map(Logical.x()), Top = Map(Logical.y());
  return {Left, Top, Map(Logical.x() + Logical.width()) - Left, Map(Logical.y() + Logical.height()) - Top};
}
