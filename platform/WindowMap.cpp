#include "platform/WindowMap.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

xcb_connection_t* Connection() {
  const auto* App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return App ? App->connection() : nullptr;
}

template <class T>
using TReply = std::unique_ptr<T, decltype(&free)>;

// The window as the screen shows it: its topmost ancestor below the root, which is the window
// manager's frame when it has one; 0 when the window is gone.
xcb_window_t TopAncestor(xcb_connection_t* C, xcb_window_t Window) {
  for (;;) {
    const TReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, xcb_query_tree(C, Window), nullptr), &free);
    if (!Tree) return 0;
    if (Tree->parent == Tree->root || Tree->parent == XCB_NONE) return Window;
    Window = Tree->parent;
  }
}

bool Viewable(xcb_connection_t* C, xcb_window_t Window) {
  const xcb_window_t Top = TopAncestor(C, Window);
  if (Top == 0) return false;
  const TReply<xcb_get_window_attributes_reply_t> Attributes(
      xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, Top), nullptr), &free);
  return Attributes && Attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

void UnmapWindow(WId Window) {
  if (xcb_connection_t* C = Connection()) {
    xcb_unmap_window(C, static_cast<xcb_window_t>(Window));
    xcb_flush(C);
  }
}

void MapWindow(WId Window) {
  if (xcb_connection_t* C = Connection()) {
    xcb_map_window(C, static_cast<xcb_window_t>(Window));
    xcb_flush(C);
  }
}

void WaitUntilOffScreen(const std::vector<WId>& Windows, int TimeoutMs) {
  xcb_connection_t* C = Connection();
  if (!C) return;
  xcb_flush(C);
  QElapsedTimer Clock;
  Clock.start();
  const auto Shown = [C](WId W) { return Viewable(C, static_cast<xcb_window_t>(W)); };
  while (std::any_of(Windows.begin(), Windows.end(), Shown) && Clock.elapsed() < TimeoutMs) QThread::msleep(5);
}
