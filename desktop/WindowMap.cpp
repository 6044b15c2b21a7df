#include "desktop/WindowMap.h"

#include <cstdlib>

#include "desktop/X11.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The window as the screen shows it: its topmost ancestor below the root, which is the window
// manager's frame when it has one; 0 when the window is gone.
xcb_window_t TopAncestor(xcb_connection_t* C, xcb_window_t Window) {
  for (;;) {
    const TXReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, xcb_query_tree(C, Window), nullptr), &free);
    if (!Tree) return 0;
    if (Tree->parent == Tree->root || Tree->parent == XCB_NONE) return Window;
    Window = Tree->parent;
  }
}

bool Viewable(xcb_connection_t* C, xcb_window_t Window) {
  const xcb_window_t Top = TopAncestor(C, Window);
  if (Top == 0) return false;
  const TXReply<xcb_get_window_attributes_reply_t> Attributes(
      xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, Top), nullptr), &free);
  return Attributes && Attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

void UnmapWindow(WId Window) {
  if (xcb_connection_t* C = X11Connection()) {
    xcb_unmap_window(C, static_cast<xcb_window_t>(Window));
    xcb_flush(C);
  }
}

void MapWindow(WId Window) {
  if (xcb_connection_t* C = X11Connection()) {
    xcb_map_window(C, static_cast<xcb_window_t>(Window));
    xcb_flush(C);
  }
}

bool WindowManagerRunning() {
  xcb_connection_t* C = X11Connection();
  if (!C) return false;
  constexpr char Name[] = "_NET_SUPPORTING_WM_CHECK";
  const TXReply<xcb_intern_atom_reply_t> Atom(
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, sizeof Name - 1, Name), nullptr), &free);
  if (!Atom || Atom->atom == XCB_NONE) return false;
  // The root names the window manager's check window, which names itself; a window manager that died
  // leaves the root's property behind, naming a window that is gone.
  const auto CheckWindow = [&](xcb_window_t Of) -> xcb_window_t {
    xcb_generic_error_t* Error = nullptr;  // taken here: a window that is gone is no fault of ours
    const TXReply<xcb_get_property_reply_t> Property(
        xcb_get_property_reply(C, xcb_get_property(C, 0, Of, Atom->atom, XCB_ATOM_WINDOW, 0, 1), &Error), &free);
    std::free(Error);
    if (!Property || xcb_get_property_value_length(Property.get()) < int(sizeof(xcb_window_t))) return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(Property.get()));
  };
  const xcb_window_t Check = CheckWindow(X11Root(C));
  return Check != XCB_NONE && CheckWindow(Check) == Check;
}

namespace {
// Waits until every one of Windows is on the screen (OnScreen true) or off it, or until TimeoutMs has
// passed.
void WaitUntil(const std::vector<WId>& Windows, bool OnScreen, int TimeoutMs) {
  xcb_connection_t* C = X11Connection();
  if (!C) return;
  xcb_flush(C);
  QElapsedTimer Clock;
  Clock.start();
  const auto NotYet = [C, OnScreen](WId W) { return Viewable(C, static_cast<xcb_window_t>(W)) != OnScreen; };
  while (std::any_of(Windows.begin(), Windows.end(), NotYet) && Clock.elapsed() < TimeoutMs) QThread::msleep(5);
}
}  // namespace

void WaitUntilOffScreen(const std::vector<WId>& Windows, int TimeoutMs) { WaitUntil(Windows, false, TimeoutMs); }

void WaitUntilOnScreen(const std::vector<WId>& Windows, int TimeoutMs) { WaitUntil(Windows, true, TimeoutMs); }

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool GnomeShellRuns() {
  const QDBusConnectionInterface* Bus = QDBusConnection::sessionBus().interface();
  return Bus && Bus->isServiceRegistered(QStringLiteral("org.gnome.Shell")).value();
}

void SyncWithCompositor() {
  if (!OnWayland()) return;
  QGuiApplication::sync();  // a round trip to the compositor
  // GNOME Shell animates a window that goes away (a modal dialog folds up, a window shrinks and fades,
  // for up to 150 ms) and shows it until the animation ends: a box was still in the picture without
  // this wait, never with 100 ms.
  constexpr auto GnomeCloseAnimation = std::chrono::milliseconds(200);
  if (GnomeShellRuns()) std::this_thread::sleep_for(GnomeCloseAnimation);
}
