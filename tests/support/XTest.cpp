#include "tests/support/XTest.h"

#include "desktop/X11.h"

#include <QGuiApplication>
#include <QTest>
#include <QThread>

#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Sends one event, then lets 5 ms pass; with Settle this program handles what it got meanwhile.
void Fake(std::uint8_t Type, std::uint8_t Detail, QPoint At = {}, bool Settle = true) {
  xcb_connection_t* C = X11Connection();
  xcb_test_fake_input(C, Type, Detail, XCB_CURRENT_TIME, Type == XCB_MOTION_NOTIFY ? X11Root(C) : XCB_NONE,
                      static_cast<int16_t>(At.x()), static_cast<int16_t>(At.y()), 0);
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));  // a round trip: the server has it
  if (Settle)
    QTest::qWait(5);
  else
    QThread::msleep(5);
}

}  // namespace

namespace XTest {

bool Available() { return X11Connection() != nullptr; }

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
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer this program's repaint after the first click takes seconds: the four button
  // events go out at the usual pace without this program handling any of them in between, or the two
  // clicks would be further apart than a double-click allows.
  MoveTo(Screen);
  for (const bool Press : {true, false, true, false}) Fake(Press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, {}, false);
  QTest::qWait(5);
#else
  Click(Screen);
  Click(Screen);
#endif
}

void Key(unsigned KeySym, bool Press) {
  Fake(Press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, X11KeyCode(X11Connection(), KeySym));
}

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
