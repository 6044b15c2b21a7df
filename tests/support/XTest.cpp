#include "tests/support/XTest.h"

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace {

xcb_connection_t* Connection() {
  const auto* App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return App ? App->connection() : nullptr;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

void Fake(std::uint8_t Type, std::uint8_t Detail, QPoint At = {}) {
  xcb_connection_t* C = Connection();
  xcb_test_fake_input(C, Type, Detail, XCB_CURRENT_TIME, Type == XCB_MOTION_NOTIFY ? Root() : XCB_NONE,
                      static_cast<int16_t>(At.x()), static_cast<int16_t>(At.y()), 0);
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));  // a round trip: the server has it
  QTest::qWait(5);
}

std::uint8_t KeyCode(unsigned KeySym) {
  const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> Symbols(xcb_key_symbols_alloc(Connection()),
                                                                                    &xcb_key_symbols_free);
  const std::unique_ptr<xcb_keycode_t, decltype(&free)> Codes(xcb_key_symbols_get_keycode(Symbols.get(), KeySym),
                                                              &free);
  return Codes ? Codes.get()[0] : 0;
}

}  // namespace

namespace XTest {

bool Available() { return Connection() != nullptr; }

void MoveTo(QPoint Screen) { Fake(XCB_MOTION_NOTIFY, 0, Screen); }

void Button(int Number, bool Press) {
  Fake(Press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(Number));
}

void Click(QPoint Screen, int Number) {
  MoveTo(Screen);
  Button(Number, true);
  Button(Number, false);
}

void DoubleClick(QPoint Screen) {
  Click(Screen);
  Click(Screen);
}

void Key(unsigned KeySym, bool Press) { Fake(Press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, KeyCode(KeySym)); }

void Tap(unsigned KeySym, std::initializer_list<unsigned> Modifiers) {
  for (const unsigned M : Modifiers) Key(M, true);
  Key(KeySym, true);
  Key(KeySym, false);
  for (const unsigned M : Modifiers) Key(M, false);
}

void Drag(QPoint From, QPoint To, int Steps) {
  MoveTo(From);
  Button(1, true);
  for (int I = 1; I <= Steps; ++I) MoveTo(From + (To - From) * I / Steps);
  Button(1, false);
}

}  // namespace XTest
