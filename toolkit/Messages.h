#pragma once
// Window messages between worker threads and the windows of the user-interface thread.
//
// A window that takes worker messages derives from TMessageWindow and gets a handle that is never
// reused. Workers hold handles only, never window objects: every delivery looks the handle up on the
// user-interface thread, so a message for a window that is already gone is dropped there, and a
// freed window can never be reached.
#include <cstdint>

using HWND = std::uint32_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// The general messages; each component numbers its own from WM_USER on, in its own folder.
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207,
               WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_USER = 1024;

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
};

class TMessageWindow {
public:
  TMessageWindow();
  virtual ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  HWND Handle() const { return FHandle; }
  // Runs on the user-interface thread only.
  virtual LRESULT WndProc(const TMessage& Message) = 0;

private:
  const HWND FHandle;
};

// Blocks the calling thread until the window's handler has returned on the user-interface thread;
// for a handle whose window is gone it returns 0 as soon as that thread has looked. From the
// user-interface thread it calls the handler directly.
LRESULT SendMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Queues the message and returns at once. Messages posted by one thread arrive in the order posted;
// a message whose window is gone by then is dropped.
bool PostMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// While one lives (a capture of the screen, say), messages for windows wait, in order, and a sent
// one keeps its sender waiting: a handler that would open a box under the overlay runs once the last
// hold has gone, from the event loop.
class TMessageHold {
public:
  TMessageHold();
  ~TMessageHold();
  TMessageHold(const TMessageHold&) = delete;
  TMessageHold& operator=(const TMessageHold&) = delete;
};
