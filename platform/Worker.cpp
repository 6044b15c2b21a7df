#include "platform/Worker.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<int> Running{0};
}

int TThread::RunningCount() { return Running.load(); }

void TThread::Launch(std::unique_ptr<TThread> Thread) {
  ++Running;
  std::thread([Self = std::move(Thread)]() mutable {
    Self->Execute();
    Self.reset();
    --Running;
  }).detach();
}
