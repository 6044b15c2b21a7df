/*
 * Registers F1 under a global atom's number and turns each WM_HOTKEY message carrying that number
 * into an OnHotKey call.
 */
#include "main/uHotKey.h"

#include "toolkit/Application.h"

THotkey::THotkey() : FWindowHandle([this](const TMessage& Message) { return WndProc(Message); }) {
  FHotKeyId = GlobalAddAtomA(AtomName);
  FClaimed = RegisterHotKey(&FWindowHandle, static_cast<int>(FHotKeyId), 0, VK_F1);
}

THotkey::~THotkey() {
  UnregisterHotKey(&FWindowHandle, static_cast<int>(FHotKeyId));
  GlobalDeleteAtom(static_cast<std::uint16_t>(FHotKeyId));
}

LRESULT THotkey::WndProc(const TMessage& Message) {
  if (Message.Msg == WM_HOTKEY && Message.WParam == FHotKeyId) {
    // A press before OnHotKey is assigned does nothing; calling an empty std::function would
    // throw.
    if (OnHotKey) Guarded([this] { OnHotKey(this); });
    return 0;
  }
  return 0;  // the default procedure: nothing else is ours to answer
}
