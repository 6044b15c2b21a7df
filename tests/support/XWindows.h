#pragma once
// Finding another program's top-level windows on the X server, by title.
#include <QRect>
#include <QString>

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
// Waits for such a window to be mapped.
TXWindow WaitForXWindow(const QString& Title, int TimeoutMs = 15000);
