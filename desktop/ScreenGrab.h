#pragma once
// The frozen desktop: every monitor as a picture in device pixels. The overlay asks for it here and
// does not know which way the desktop gave it (desktop/grab/: one grabber per way).
#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

// A frozen copy of one monitor in device pixels; its device pixel ratio is the monitor's, so it paints
// pixel for pixel over a window that covers that monitor. Geometry is the monitor's place on the
// desktop, in logical pixels.
struct TMonitorPicture {
  QRect Geometry;
  QImage Picture;
  // Another window holds this monitor in full screen (known where the compositor lists its windows:
  // wlroots' foreign-toplevel list).
  bool UnderFullScreen = false;
};

struct TDesktopGrab {
  // Every monitor, the primary one first; empty when no way gave a picture.
  std::vector<TMonitorPicture> Monitors;
  // The desktop would give a picture once the user allows it (GNOME keeps that permission per
  // program and asks only a program that has the focus).
  bool NeedsPermission = false;
  // The way that gave the picture ("screencopy", "kwin", "portal", "x11"; see desktop/grab/).
  QString Source;
};

// Memory that pictures are grabbed into, kept from one capture to the next by whoever captures more
// than once (the main window): a whole screen of fresh memory costs more in page faults than the grab
// itself (about 20 ms for 1920x1080 here), so a grab reuses what an earlier one's pictures have let go
// of. The X11 shared-memory way and sway's screencopy use it.
class TGrabMemory {
public:
  TGrabMemory();
  ~TGrabMemory();
  TGrabMemory(const TGrabMemory&) = delete;
  TGrabMemory& operator=(const TGrabMemory&) = delete;
  struct TKept;  // desktop/grab/KeptMemory.h
  TKept& Kept() const { return *FKept; }

private:
  std::unique_ptr<TKept> FKept;
};

// Memory, when given, is reused for the pictures.
TDesktopGrab GrabDesktop(const TGrabMemory* Memory = nullptr);

// The device pixels that a rectangle in logical (window) coordinates covers on a monitor of the given
// ratio. Painting and cropping both use this mapping, so the crop is exactly what was shown.
QRect DeviceRect(const QRect& Logical, qreal Ratio);
