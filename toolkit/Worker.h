#pragma once
// A worker that runs its body once on a thread of its own and frees itself when the body ends.
// Nobody waits for it; the process may end while it runs.
#include <memory>
#include <utility>

class TThread {
public:
  virtual ~TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Workers whose body has not yet ended.
  static int RunningCount();
  // Ends the program: while workers still run, the process ends at once and cuts them off where they
  // stand (a file being downloaded keeps what was written); otherwise returns Result for main.
  static int EndProgram(int Result);

  // Constructs the worker completely, then starts its body; the worker owns itself from then on.
  template <class T, class... Args>
  static void Start(Args&&... args) {
    Launch(std::make_unique<T>(std::forward<Args>(args)...));
  }

protected:
  TThread() = default;
  virtual void Execute() = 0;

private:
  static void Launch(std::unique_ptr<TThread> Thread);
};
