#include "platform/Messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// The one long-lived object through which every message is delivered. It lives on the
// user-interface thread and is never destroyed, so a worker's call can never reach a freed receiver;
// when the application object goes away, a pending blocking call is released unanswered.
class TDispatcher final : public QObject {
public:
  TDispatcher() { moveToThread(QCoreApplication::instance()->thread()); }

  void Add(HWND Wnd, TMessageWindow* Window) {
    const std::lock_guard Lock(FMutex);
    FWindows.emplace(Wnd, Window);
  }
  void Remove(HWND Wnd) {
    const std::lock_guard Lock(FMutex);
    FWindows.erase(Wnd);
  }
  bool Exists(HWND Wnd) {
    const std::lock_guard Lock(FMutex);
    return FWindows.contains(Wnd);
  }
  // User-interface thread only: windows are added and removed there, so the window found stays
  // alive for the whole call.
  LRESULT Deliver(const TMessage& Message, HWND Wnd) {
    TMessageWindow* Window = nullptr;
    {
      const std::lock_guard Lock(FMutex);
      const auto It = FWindows.find(Wnd);
      if (It == FWindows.end()) return 0;
      Window = It->second;
    }
    return Window->WndProc(Message);
  }
  bool OnOwnThread() const { return QThread::currentThread() == thread(); }

private:
  std::mutex FMutex;
  std::unordered_map<HWND, TMessageWindow*> FWindows;
};

TDispatcher& Dispatcher() {
  static TDispatcher* const Instance = new TDispatcher;  // deliberately never destroyed
  return *Instance;
}

std::atomic<HWND> NextHandle{0x10000};

}  // namespace

TMessageWindow::TMessageWindow() : FHandle(NextHandle.fetch_add(4)) { Dispatcher().Add(FHandle, this); }

TMessageWindow::~TMessageWindow() { Dispatcher().Remove(FHandle); }

bool IsWindow(HWND Wnd) { return Dispatcher().Exists(Wnd); }

LRESULT SendMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TDispatcher& D = Dispatcher();
  const TMessage Message{Msg, WParam, LParam};
  if (D.OnOwnThread()) return D.Deliver(Message, Wnd);
  if (!D.Exists(Wnd)) return 0;
  LRESULT Result = 0;
  QMetaObject::invokeMethod(
      &D, [&] { Result = D.Deliver(Message, Wnd); }, Qt::BlockingQueuedConnection);
  return Result;
}

bool PostMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TDispatcher& D = Dispatcher();
  if (!D.Exists(Wnd)) return false;
  const TMessage Message{Msg, WParam, LParam};
  QMetaObject::invokeMethod(
      &D, [&D, Message, Wnd] { D.Deliver(Message, Wnd); }, Qt::QueuedConnection);
  return true;
}
