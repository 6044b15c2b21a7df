#pragma once
// Finding another program's top-level windows on the X server, by title.
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

struct TXWindow {
  std::uint32_t Id = 0;
  QRect Client;  // the client area, in screen coordinates
  explicit operator bool() const { return Id != 0; }
};

// The first mapped window whose title is Title, or an empty one.
TXWindow FindXWindow(const QString& Title);
// How many mapped windows carry the title.
int CountXWindows(const QString& Title);
// The title of the window the window manager calls active; empty when none.
QString ActiveXWindowTitle();
// The actions the window manager allows on the window (_NET_WM_ALLOWED_ACTIONS of the client window,
// by name), sorted.
QStringList AllowedActions(const TXWindow& Window);
// The window functions the client asks the window manager for in _MOTIF_WM_HINTS (MWM_FUNC_* bits; 1,
// all of them, when it asks for none in particular).
std::uint32_t MotifFunctions(const TXWindow& Window);
// Waits for such a window to be mapped.
TXWindow WaitForXWindow(const QString& Title, int TimeoutMs = 15000);
// Takes the keyboard focus away from every window, as another program taking it would: none of this
// program's windows is active once Qt has seen it.
void FocusElsewhere();
