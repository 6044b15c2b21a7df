#include "desktop/ScreenGrab.h"

#include "desktop/grab/Grabber.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The native ways first (fast, exact per output), then the portal, which every Wayland desktop should
// have, then the X server. KWin's comes before screencopy, which KWin does not offer: asking KWin's
// bus name costs nothing, where a new Wayland connection to KWin costs it a look-up of our desktop
// entry (200-300 ms here). ZQT_CAPTURE, a comma-separated list of names, keeps only the ways it names.
std::vector<std::unique_ptr<TScreenGrabber>> Grabbers(const TGrabMemory* Memory) {
  std::vector<std::unique_ptr<TScreenGrabber>> All;
  All.push_back(MakeKWinGrabber());
  All.push_back(MakeScreencopyGrabber(Memory));
  All.push_back(MakePortalGrabber());
  All.push_back(MakeSharedMemoryGrabber(Memory));
  All.push_back(MakeServerGrabber());
  const QString Chosen = qEnvironmentVariable("ZQT_CAPTURE");
  if (!Chosen.isEmpty()) {
    const QStringList Names = Chosen.split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::erase_if(All, [&](const auto& Grabber) { return !Names.contains(Grabber->Name()); });
  }
  return All;
}

void PrimaryFirst(std::vector<TMonitorPicture>& Monitors) {
  const QScreen* Primary = QGuiApplication::primaryScreen();
  if (!Primary) return;
  std::stable_partition(Monitors.begin(), Monitors.end(),
                        [&](const TMonitorPicture& M) { return M.Geometry == Primary->geometry(); });
}

}  // namespace

TDesktopGrab GrabDesktop(const TGrabMemory* Memory) {
  TDesktopGrab Last;
  for (const auto& Grabber : Grabbers(Memory)) {
    if (!Grabber->IsAvailable()) continue;
    TDesktopGrab Desktop = Grabber->Grab();
    if (!Desktop.Monitors.empty()) {
      PrimaryFirst(Desktop.Monitors);
      Desktop.Source = Grabber->Name();
      return Desktop;
    }
    Last.NeedsPermission |= Desktop.NeedsPermission;
  }
  return Last;
}

QRect DeviceRect(const QRect& Logical, qreal Ratio) {
  const auto Map = [Ratio](int V) { return static_cast<int>(std::lround(V * Ratio)); };
  const int Left = Map(Logical.x()), Top = Map(Logical.y());
  return {Left, Top, Map(Logical.x() + Logical.width()) - Left, Map(Logical.y() + Logical.height()) - Top};
}
