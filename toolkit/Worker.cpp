/*
 * Runs each worker on a detached thread and keeps the count by which EndProgram decides how to
 * finish.
 */
#include "toolkit/Worker.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
std::atomic<int> Running{0};
}

int TThread::RunningCount() { return Running.load(); }

int TThread::EndProgram(int Result) {
  if (RunningCount() > 0) std::quick_exit(Result);
  return Result;
}

void TThread::Launch(std::unique_ptr<TThread> Thread) {
  // Raised before the thread exists, so a worker just launched is already counted.
  ++Running;
  std::thread([Self = std::move(Thread)]() mutable {
    Self->Execute();
    // Destroyed before the count drops, so a worker still inside its destructor counts as running.
    Self.reset();
    --Running;
  }).detach();
}
