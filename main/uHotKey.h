#pragma once
// Claims F1 without modifiers as a system-wide hotkey for as long as the component exists, and raises
// OnHotKey at each press, whichever program has the focus. A key that another program holds is
// silently not claimed.
#include "desktop/KeyGrab.h"

#include <cstdint>
#include <functional>

class THotkey {
public:
  using TNotifyEvent = std::function<void(THotkey* Sender)>;
  static constexpr const char* AtomName = "ZhuQingTingSnapShot";

  THotkey();
  ~THotkey();
  THotkey(const THotkey&) = delete;
  THotkey& operator=(const THotkey&) = delete;

  TNotifyEvent OnHotKey;
  std::uint32_t HotKeyId() const { return FHotKeyId; }
  // Whether this copy holds the key; another program may have claimed it first.
  bool Claimed() const { return FClaimed; }

private:
  LRESULT WndProc(const TMessage& Message);

  std::uint32_t FHotKeyId = 0;
  bool FClaimed = false;
  TUtilWindow FWindowHandle;
};
