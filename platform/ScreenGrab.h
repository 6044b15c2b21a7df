#pragma once
// The frozen desktop: every monitor as a picture in device pixels. One interface for the ways a
// desktop gives its pixels: on X11 the server's own screens, on Wayland the Screenshot portal.
#include <QImage>
#include <QRect>

#include <vector>

// A frozen copy of one monitor in device pixels; its device pixel ratio is the monitor's, so it paints
// pixel for pixel over a window that covers that monitor. Geometry is the monitor's place on the
// desktop, in logical pixels.
struct TMonitorPicture {
  QRect Geometry;
  QImage Picture;
};

// Every monitor, the primary one first; empty when the desktop gives no picture (a portal that
// refused or failed).
std::vector<TMonitorPicture> GrabDesktop();

// The whole desktop from org.freedesktop.portal.Screenshot, without asking; null when the portal is
// missing, refuses or fails. The file the portal wrote is deleted.
QImage ScreenshotFromPortal();

// The device pixels that a rectangle in logical (window) coordinates covers on a monitor of the given
// ratio. Painting and cropping both use this mapping, so the crop is exactly what was shown.
QRect DeviceRect(const QRect& Logical, qreal Ratio);
