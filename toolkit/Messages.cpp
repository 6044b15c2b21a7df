#include "toolkit/Messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// The one long-lived object through which every message is delivered. It lives on the
// user-interface thread and is never destroyed, so a worker's call can never reach a freed receiver.
class TDispatcher final : public QObject {
public:
  TDispatcher() { moveToThread(QCoreApplication::instance()->thread()); }

  // Windows are added, removed and looked up on the user-interface thread only, so a window found
  // stays alive for the whole call and no lock is needed.
  void Add(HWND Wnd, TMessageWindow* Window) { FWindows.emplace(Wnd, Window); }
  void Remove(HWND Wnd) { FWindows.erase(Wnd); }
  LRESULT Deliver(const TMessage& Message, HWND Wnd) {
    const auto It = FWindows.find(Wnd);
    return It == FWindows.end() ? 0 : It->second->WndProc(Message);
  }
  bool OnOwnThread() const { return QThread::currentThread() == thread(); }
  // Runs a delivery now, or, while a hold lives, once the last one has gone (in arrival order).
  void Run(std::function<void()> Delivery) {
    if (FHolds > 0)
      FHeld.push_back(std::move(Delivery));
    else
      Delivery();
  }
  void Hold() { ++FHolds; }
  void Release() {
    if (--FHolds > 0 || FHeld.empty()) return;
    QMetaObject::invokeMethod(
        this, [this] { RunHeld(); }, Qt::QueuedConnection);
  }

private:
  // What came while held runs before anything that comes later; a box one of them opens lets later
  // messages through, as any modal loop does.
  void RunHeld() {
    if (FHolds > 0) return;
    while (!FHeld.empty() && FHolds == 0) {
      const std::function<void()> Delivery = std::move(FHeld.front());
      FHeld.erase(FHeld.begin());
      Delivery();
    }
  }

  std::unordered_map<HWND, TMessageWindow*> FWindows;
  int FHolds = 0;
  std::vector<std::function<void()>> FHeld;
};

TDispatcher& Dispatcher() {
  static TDispatcher* const Instance = new TDispatcher;  // deliberately never destroyed
  return *Instance;
}

std::atomic<HWND> NextHandle{0x10000};

}  // namespace

// Handles step by 4, as window handles do on the original platform; none is ever reused.
TMessageWindow::TMessageWindow() : FHandle(NextHandle.fetch_add(4)) { Dispatcher().Add(FHandle, this); }

TMessageWindow::~TMessageWindow() { Dispatcher().Remove(FHandle); }

namespace {

// The wait of one sent message. The handler's side lives in the queued call and marks the call done
// when it is destroyed, after it has run, or unrun when the application goes away first: the sender
// is released either way.
struct TSentCall {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  LRESULT Result = 0;
};

struct TSentCallRelease {
  std::shared_ptr<TSentCall> Call;
  ~TSentCallRelease() {
    {
      const std::lock_guard Lock(Call->Mutex);
      Call->Finished = true;
    }
    Call->Done.notify_one();
  }
};

}  // namespace

LRESULT SendMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TDispatcher& D = Dispatcher();
  const TMessage Message{Msg, WParam, LParam};
  if (D.OnOwnThread()) return D.Deliver(Message, Wnd);
  const auto Call = std::make_shared<TSentCall>();
  {
    const auto Release = std::make_shared<TSentCallRelease>(Call);
    QMetaObject::invokeMethod(
        &D,
        [&D, Message, Wnd, Release] {
          D.Run([&D, Message, Wnd, Release] {
            const LRESULT Result = D.Deliver(Message, Wnd);
            const std::lock_guard Lock(Release->Call->Mutex);
            Release->Call->Result = Result;
          });
        },
        Qt::QueuedConnection);
  }
  std::unique_lock Lock(Call->Mutex);
  Call->Done.wait(Lock, [&] { return Call->Finished; });
  return Call->Result;
}

bool PostMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TDispatcher& D = Dispatcher();
  const TMessage Message{Msg, WParam, LParam};
  QMetaObject::invokeMethod(
      &D, [&D, Message, Wnd] { D.Run([&D, Message, Wnd] { D.Deliver(Message, Wnd); }); }, Qt::QueuedConnection);
  return true;
}

TMessageHold::TMessageHold() { Dispatcher().Hold(); }

TMessageHold::~TMessageHold() { Dispatcher().Release(); }
