#pragma once
// Taking the program's windows off the screen and back behind the toolkit's back, on X11. A window so
// taken keeps its state: a dialog in its modal loop stays in it. Without an X connection (Wayland,
// offscreen) these do nothing.
#include <QWidget>

#include <vector>

// Unmaps or maps a top-level window.
void UnmapWindow(WId Window);
void MapWindow(WId Window);
// Whether a window manager runs (one that could iconify a window); false without an X connection.
bool WindowManagerRunning();
// Whether the program runs as a Wayland client.
bool OnWayland();
// Whether the desktop is GNOME Shell (its name on the session bus; other desktops, sway's among them,
// may name GNOME in XDG_CURRENT_DESKTOP for GNOME's portal backends).
bool GnomeShellRuns();
// Wayland: returns once the compositor has handled every request the program made so far, so that a
// window just hidden is gone from the compositor's next frame (on GNOME Shell, once its animation of
// a closing window has ended). Does nothing elsewhere.
void SyncWithCompositor();
// Waits until all of Windows are on the screen, or until TimeoutMs has passed. A window the program has
// just shown is on the screen only once the window manager has mapped it.
void WaitUntilOnScreen(const std::vector<WId>& Windows, int TimeoutMs);
// Waits until none of Windows is on the screen, the window manager's frame included, or until
// TimeoutMs has passed.
void WaitUntilOffScreen(const std::vector<WId>& Windows, int TimeoutMs);
