/*
 * Turns presses of F1 into WM_HOTKEY messages for a window procedure. With an X connection,
 * RegisterHotKey grabs the key on the root window and notes it in FGrabs, against which
 * nativeEventFilter checks each key press. On Wayland without one, a TPortalShortcut calls the
 * window procedure itself. UnregisterHotKey undoes either by the same Id.
 */
#include "desktop/KeyGrab.h"

#include "desktop/PortalShortcut.h"
#include "desktop/WindowMap.h"
#include "desktop/X11.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t XK_F1 = 0xFFBE;
// CapsLock and NumLock are states, not modifiers: grab every combination of them.
constexpr std::array<std::uint16_t, 4> LockStates{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                  XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Releases the first Count entries of LockStates, so it must walk them in the order RegisterHotKey
// grabs them: when the grab at index 2 fails, indexes 0 and 1 are given back. xcb only queues
// requests, hence the flush.
void Ungrab(xcb_connection_t* C, std::uint8_t KeyCode, size_t Count) {
  for (size_t I = 0; I < Count; ++I) xcb_ungrab_key(C, KeyCode, X11Root(C), LockStates[I]);
  xcb_flush(C);
}

}  // namespace

TUtilWindow::TUtilWindow(TWndProc WndProc) : FWndProc(std::move(WndProc)) {
  if (X11Connection()) QCoreApplication::instance()->installNativeEventFilter(this);
}

TUtilWindow::~TUtilWindow() {
  // The application may already be gone when the window is destroyed.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TUtilWindow::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  if (EventType != "xcb_generic_event_t") return false;
  const auto* Event = static_cast<xcb_generic_event_t*>(Message);
  if ((Event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  const auto* Press = reinterpret_cast<const xcb_key_press_event_t*>(Event);
  // Only the eight core modifier bits count: the state also carries the pointer buttons held and the
  // keyboard group (a second layout), which the passive grab ignores too.
  constexpr std::uint16_t CoreModifiers = 0xFF;
  // NumLock with a second layout gives 0x2010: the first mask leaves 0x10, the second 0, a match.
  // Ctrl leaves 0x04, no match.
  const std::uint16_t Modifiers = Press->state & CoreModifiers & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
  const auto Grab = std::find_if(FGrabs.begin(), FGrabs.end(), [&](const TGrab& G) {
    return G.KeyCode == Press->detail && Modifiers == 0 && Press->event == Press->root;
  });
  if (Grab == FGrabs.end()) return false;
  FWndProc(TMessage{WM_HOTKEY, static_cast<WPARAM>(Grab->Id), 0});
  // True keeps Qt from handling the press any further.
  return true;
}

std::uint32_t GlobalAddAtomA(const char* Name) {
  xcb_connection_t* C = X11Connection();
  if (!C) return 0;
  const auto Cookie = xcb_intern_atom(C, 0, static_cast<std::uint16_t>(strlen(Name)), Name);
  const TXReply<xcb_intern_atom_reply_t> Reply(xcb_intern_atom_reply(C, Cookie, nullptr), &free);
  return Reply ? Reply->atom : 0;
}

bool RegisterHotKey(TUtilWindow* Wnd, int Id, unsigned Modifiers, unsigned VirtualKey) {
  xcb_connection_t* C = X11Connection();
  if (!Wnd || Modifiers != 0 || VirtualKey != VK_F1) return false;
  if (!C) {
    if (!OnWayland()) return false;
    Wnd->FShortcutId = Id;
    // The callback's bare Wnd stays valid because Wnd owns the shortcut.
    Wnd->FShortcut = std::make_unique<TPortalShortcut>(QStringLiteral("capture"), QStringLiteral("截图识别二维码"),
                                                       QStringLiteral("F1"), [Wnd, Id] {
                                                         Wnd->FWndProc(TMessage{WM_HOTKEY, static_cast<WPARAM>(Id), 0});
                                                       });
    return true;
  }
  const std::uint8_t KeyCode = X11KeyCode(C, XK_F1);
  if (KeyCode == 0) return false;
  for (size_t I = 0; I < LockStates.size(); ++I) {
    // Owner events are off (the first 0), so presses arrive with the root as their event window,
    // as nativeEventFilter demands.
    const auto Cookie =
        xcb_grab_key_checked(C, 0, X11Root(C), LockStates[I], KeyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (const TXReply<xcb_generic_error_t> Error(xcb_request_check(C, Cookie), &free); Error) {
      Ungrab(C, KeyCode, I);  // another client holds the key: give back what we took
      return false;
    }
  }
  Wnd->FGrabs.push_back({Id, KeyCode});
  return true;
}

bool UnregisterHotKey(TUtilWindow* Wnd, int Id) {
  xcb_connection_t* C = X11Connection();
  // Looked at before the connection, which is null when the portal shortcut was made.
  if (Wnd && Wnd->FShortcut && Wnd->FShortcutId == Id) {
    Wnd->FShortcut.reset();
    return true;
  }
  if (!C || !Wnd) return false;
  const auto Grab = std::find_if(Wnd->FGrabs.begin(), Wnd->FGrabs.end(), [Id](const auto& G) { return G.Id == Id; });
  if (Grab == Wnd->FGrabs.end()) return false;
  Ungrab(C, Grab->KeyCode, LockStates.size());
  Wnd->FGrabs.erase(Grab);
  return true;
}
