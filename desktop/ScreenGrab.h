#pragma once
// The frozen desktop: every monitor as a picture in device pixels. The overlay asks for it here and
// does not know which way the desktop gave it (desktop/grab/: one grabber per way).
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// A frozen copy of one monitor in device pixels; its device pixel ratio is the monitor's, so it paints
// pixel for pixel over a window that covers that monitor. Geometry is the monitor's place on the
// desktop, in logical pixels.
struct TMonitorPicture {
  QRect Geometry;
  QImage Picture;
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

TDesktopGrab GrabDesktop();

// The device pixels that a rectangle in logical (window) coordinates covers on a monitor of the given
// ratio. Painting and cropping both use this mapping, so the crop is exactly what was shown.
QRect DeviceRect(const QRect& Logical, qreal Ratio);
