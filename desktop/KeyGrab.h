#pragma once
// System-wide hotkeys, in the shape of the calls the hotkey component makes: on X11 a grab on the
// server; on Wayland a shortcut offered through the desktop portal, which the desktop binds (where its
// portal has GlobalShortcuts). Elsewhere every call is a quiet no-op.
#include "toolkit/Messages.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr unsigned VK_F1 = 0x70;

class TPortalShortcut;

// A hidden window that receives hotkey presses and hands them to its window procedure.
class TUtilWindow : public QAbstractNativeEventFilter {
public:
  using TWndProc = std::function<LRESULT(const TMessage&)>;
  explicit TUtilWindow(TWndProc WndProc);
  ~TUtilWindow() override;
  TUtilWindow(const TUtilWindow&) = delete;
  TUtilWindow& operator=(const TUtilWindow&) = delete;

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
  friend bool RegisterHotKey(TUtilWindow*, int, unsigned, unsigned);
  friend bool UnregisterHotKey(TUtilWindow*, int);
  struct TGrab {
    int Id;
    std::uint8_t KeyCode;
  };
  TWndProc FWndProc;
  std::vector<TGrab> FGrabs;
  std::unique_ptr<TPortalShortcut> FShortcut;  // Wayland
  int FShortcutId = 0;
};

// An identifier for Name that every client of the X server shares; 0 when there is none.
std::uint32_t GlobalAddAtomA(const char* Name);
// X atoms live as long as the server; nothing to give back.
inline void GlobalDeleteAtom(std::uint16_t) {}
// Claims the key without modifiers (CapsLock and NumLock do not count as modifiers); false when
// another client holds it or there is no X connection. On Wayland it offers the key to the desktop
// through the portal, which binds it later or never: true once offered.
bool RegisterHotKey(TUtilWindow* Wnd, int Id, unsigned Modifiers, unsigned VirtualKey);
bool UnregisterHotKey(TUtilWindow* Wnd, int Id);
