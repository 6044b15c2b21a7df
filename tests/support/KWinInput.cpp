/*
 * Sends key presses and clicks to KWin over a Wayland connection of its own, apart from Qt's.
 * Constructing the object connects, binds the fake-input global and authenticates; each event sent
 * later is followed by Sent, which waits before the next one goes out. Check Available first: Key
 * and Click pass the bound object on without testing it for null.
 */
#include "tests/support/KWinInput.h"

#include "fake-input-client-protocol.h"

#include <QTest>

#include <wayland-client.h>

#include <cstring>

namespace {
constexpr std::uint32_t BTN_LEFT = 0x110, BTN_RIGHT = 0x111, Pressed = 1, Released = 0;
}

struct TKWinInput::TConnection {
  wl_display* Display = wl_display_connect(nullptr);
  wl_registry* Registry = nullptr;
  org_kde_kwin_fake_input* Input = nullptr;

  static void Global(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface,
                     std::uint32_t Version) {
    auto* C = static_cast<TConnection*>(Data);
    // keyboard_key came with version 4 of the protocol, so an older global stays unbound and Input
    // stays null.
    if (std::strcmp(Interface, org_kde_kwin_fake_input_interface.name) == 0 && Version >= 4)
      C->Input = static_cast<org_kde_kwin_fake_input*>(
          wl_registry_bind(Registry, Name, &org_kde_kwin_fake_input_interface, 4));
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  TConnection() {
    if (!Display) return;
    static const wl_registry_listener Listener{&Global, &GlobalRemove};
    Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &Listener, this);
    // The listener runs inside this round trip, so Input is settled before it is tested below; the
    // second round trip has KWin process the authentication before any event follows.
    wl_display_roundtrip(Display);
    if (Input) org_kde_kwin_fake_input_authenticate(Input, "tests", "drives the program under test");
    wl_display_roundtrip(Display);
  }
  ~TConnection() {
    // Proxies go before the display they belong to; each is null if the connection or the binding
    // failed.
    if (Input) org_kde_kwin_fake_input_destroy(Input);
    if (Registry) wl_registry_destroy(Registry);
    if (Display) wl_display_disconnect(Display);
  }
};

TKWinInput::TKWinInput() : FConnection(std::make_unique<TConnection>()) {}

TKWinInput::~TKWinInput() = default;

bool TKWinInput::Available() const { return FConnection->Input != nullptr; }

void TKWinInput::Sent() {
  // Returns once the compositor has processed the requests; the wait after it runs Qt's event
  // loop, so windows of this process can react.
  wl_display_roundtrip(FConnection->Display);
  QTest::qWait(30);
}

void TKWinInput::Key(std::uint32_t Code) {
  org_kde_kwin_fake_input_keyboard_key(FConnection->Input, Code, Pressed);
  Sent();
  org_kde_kwin_fake_input_keyboard_key(FConnection->Input, Code, Released);
  Sent();
}

void TKWinInput::Click(QPoint Desktop, bool Right) {
  // The pointer moves first, so the press lands on Desktop. Coordinates travel as 24.8 fixed
  // point: 100 is sent as 25600.
  org_kde_kwin_fake_input_pointer_motion_absolute(FConnection->Input, wl_fixed_from_int(Desktop.x()),
                                                  wl_fixed_from_int(Desktop.y()));
  Sent();
  for (const std::uint32_t State : {Pressed, Released}) {
    org_kde_kwin_fake_input_button(FConnection->Input, Right ? BTN_RIGHT : BTN_LEFT, State);
    Sent();
  }
}
