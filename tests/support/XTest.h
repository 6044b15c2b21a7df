#pragma once
// Real input through the X server's XTEST extension: the events reach the program exactly as a
// user's would.
#include <QPoint>

namespace XTest {
bool Available();
void MoveTo(QPoint Screen);
void Button(int Number, bool Press);
void Click(QPoint Screen, int Number = 1);
void DoubleClick(QPoint Screen);
// A key by its X keysym, with X modifier keys (keysyms) held around it.
void Key(unsigned KeySym, bool Press);
void Tap(unsigned KeySym, std::initializer_list<unsigned> Modifiers = {});
// Drag with the left button, moving in Steps steps, letting the program handle each event.
void Drag(QPoint From, QPoint To, int Steps = 4);
}  // namespace XTest

// Keysyms used by the tests.
constexpr unsigned XK_F1 = 0xFFBE, XK_Escape = 0xFF1B, XK_Shift_L = 0xFFE1, XK_Control_L = 0xFFE3, XK_Num_Lock = 0xFF7F,
                   XK_Alt_L = 0xFFE9, XK_v = 0x0076, XK_c = 0x0063, XK_Return = 0xFF0D, XK_Tab = 0xFF09;
