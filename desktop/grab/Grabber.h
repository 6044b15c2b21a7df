#pragma once
// One way of getting the desktop's pixels. GrabDesktop asks each in turn (desktop/ScreenGrab.cpp)
// and takes the first picture given; a way that is missing or refuses leaves it to the next.
#include "desktop/ScreenGrab.h"
#include "desktop/WindowMap.h"

#include <QString>

#include <memory>

class TScreenGrabber {
public:
  virtual ~TScreenGrabber() = default;
  // The name ZQT_CAPTURE uses to pick it.
  virtual QString Name() const = 0;
  // Whether this desktop offers this way at all; cheap, asks nothing of the user.
  virtual bool IsAvailable() = 0;
  // Every monitor in device pixels, in any order; empty when this way failed or was refused.
  virtual TDesktopGrab Grab() = 0;
};

// wlroots' screencopy protocol (sway and other wlroots compositors): each output into shared memory,
// Memory's files when given.
std::unique_ptr<TScreenGrabber> MakeScreencopyGrabber(const TGrabMemory* Memory);
// KWin's ScreenShot2 D-Bus interface: each screen through a pipe, for programs KWin trusts.
std::unique_ptr<TScreenGrabber> MakeKWinGrabber();
// The desktop portal's Screenshot: one picture of the whole desktop, cut into each monitor.
std::unique_ptr<TScreenGrabber> MakePortalGrabber();
// X11 through MIT-SHM, where a local server offers it for a plain 24-bit root; into Memory's segments
// when given.
std::unique_ptr<TScreenGrabber> MakeSharedMemoryGrabber(const TGrabMemory* Memory);
// X11: the server's own screens.
std::unique_ptr<TScreenGrabber> MakeServerGrabber();
