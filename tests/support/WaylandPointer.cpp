/*
 * Opens a connection to the compositor apart from Qt's own, binds the virtual-pointer manager if
 * the registry announces one, and turns moves and button changes into requests on a single virtual
 * pointer. MoveTo and Button each end in Sent, which completes the event and lets this program
 * react; clicks and drags are sequences of those two. Available must be true before anything is
 * sent, since Pointer is used without a check.
 */
#include "tests/support/WaylandPointer.h"

#include "virtual-pointer-client-protocol.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <wayland-client.h>

#include <cstring>

namespace {
constexpr std::uint32_t BTN_LEFT = 0x110, BTN_RIGHT = 0x111;
}

struct TWaylandPointer::TConnection {
  wl_display* Display = wl_display_connect(nullptr);
  wl_registry* Registry = nullptr;
  zwlr_virtual_pointer_manager_v1* Manager = nullptr;
  zwlr_virtual_pointer_v1* Pointer = nullptr;
  std::uint32_t Time = 0;

  static void Global(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t) {
    auto* C = static_cast<TConnection*>(Data);
    if (std::strcmp(Interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
      C->Manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(Registry, Name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  TConnection() {
    if (!Display) return;
    static const wl_registry_listener Listener{&Global, &GlobalRemove};
    Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &Listener, this);
    // Global runs during this round trip, so Manager is set, where the compositor has one, before
    // the next line tests it.
    wl_display_roundtrip(Display);
    if (Manager) Pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(Manager, nullptr);
    wl_display_roundtrip(Display);
  }
  ~TConnection() {
    if (Pointer) zwlr_virtual_pointer_v1_destroy(Pointer);
    if (Manager) zwlr_virtual_pointer_manager_v1_destroy(Manager);
    if (Registry) wl_registry_destroy(Registry);
    if (Display) wl_display_disconnect(Display);
  }
};

TWaylandPointer::TWaylandPointer() : FConnection(std::make_unique<TConnection>()) {}

TWaylandPointer::~TWaylandPointer() = default;

bool TWaylandPointer::Available() const { return FConnection->Pointer != nullptr; }

void TWaylandPointer::Sent() {
  // The frame marks the event as complete, the round trip makes sure the compositor has processed
  // it, and the wait runs Qt's event loop so that this program handles the result.
  zwlr_virtual_pointer_v1_frame(FConnection->Pointer);
  wl_display_roundtrip(FConnection->Display);
  QTest::qWait(20);
}

void TWaylandPointer::MoveTo(QPoint Desktop) {
  QRect Layout;
  for (QScreen* Screen : QGuiApplication::screens()) Layout |= Screen->geometry();
  // The protocol takes an unsigned position within an extent, so it is measured from the layout's
  // corner: with a screen starting at x = -1920, desktop x = -100 becomes 1820.
  const QPoint At = Desktop - Layout.topLeft();
  zwlr_virtual_pointer_v1_motion_absolute(FConnection->Pointer, FConnection->Time += 10, std::uint32_t(At.x()),
                                          std::uint32_t(At.y()), std::uint32_t(Layout.width()),
                                          std::uint32_t(Layout.height()));
  Sent();
}

void TWaylandPointer::Button(bool Press, bool Right) {
  zwlr_virtual_pointer_v1_button(FConnection->Pointer, FConnection->Time += 10, Right ? BTN_RIGHT : BTN_LEFT,
                                 Press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  Sent();
}

void TWaylandPointer::Click(QPoint Desktop, bool Right) {
  MoveTo(Desktop);
  Button(true, Right);
  Button(false, Right);
}

void TWaylandPointer::DoubleClick(QPoint Desktop) {
  Click(Desktop);
  Click(Desktop);
}

void TWaylandPointer::Drag(QPoint From, QPoint To, int Steps) {
  MoveTo(From);
  Button(true);
  // Multiplying before dividing makes the last step land exactly on To: 10 pixels in 4 steps give
  // offsets 3, 5, 8 and 10, as QPoint rounds.
  for (int I = 1; I <= Steps; ++I) MoveTo(From + (To - From) * I / Steps);
  Button(false);
}
