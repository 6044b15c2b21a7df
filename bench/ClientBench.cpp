// "ZhuQingTing_QRCode --capture" as a client of a running copy, against "ZhuQingTing_QRCode --version",
// which loads the same libraries and starts nothing: the wall time and the peak memory of each, median
// of repeated runs taking turns. The running copy's side is the real socket server, in this process;
// it takes each request and does nothing with it.
#include "desktop/CaptureCommand.h"

#include <QApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TRun {
  double Ms = 0;
  long PeakKiB = 0;
  int Status = -1;
};

// Runs the program with one argument, serving this process's events until it ends.
TRun Run(const char* Argument) {
  QElapsedTimer Clock;
  Clock.start();
  const pid_t Child = ::fork();
  if (Child == 0) {
    const int Quiet = ::open("/dev/null", O_WRONLY);  // --version prints the version
    ::dup2(Quiet, STDOUT_FILENO);
    ::execl(ZQT_PROGRAM, ZQT_PROGRAM, Argument, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TRun Result;
  rusage Usage{};
  int Status = 0;
  while (::wait4(Child, &Status, WNOHANG, &Usage) == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  Result.Ms = Clock.nsecsElapsed() / 1e6;
  Result.PeakKiB = Usage.ru_maxrss;
  Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Result;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  const TInstanceLock Instance;  // held, as the running copy holds it
  int Taken = 0;
  const TCaptureServer Server([&](const TCommand&) { ++Taken; });
  if (!Instance.Held() || !Server.Listening()) {
    std::fputs("bench_client: another copy runs, or the socket server did not start\n", stderr);
    return 1;
  }
  constexpr int Runs = 21;
  std::vector<double> ClientMs, VersionMs, ClientKiB, VersionKiB;
  for (int I = 0; I < Runs; ++I) {
    const TRun Client = Run("--capture"), Version = Run("--version");
    if (Client.Status != 0 || Version.Status != 0) {
      std::fprintf(stderr, "bench_client: a run failed (%d, %d)\n", Client.Status, Version.Status);
      return 1;
    }
    ClientMs.push_back(Client.Ms);
    VersionMs.push_back(Version.Ms);
    ClientKiB.push_back(double(Client.PeakKiB));
    VersionKiB.push_back(double(Version.PeakKiB));
  }
  std::printf("--capture to a running copy: %.1f ms, %.1f MiB peak (median of %d; %d requests taken)\n",
              Median(ClientMs), Median(ClientKiB) / 1024, Runs, Taken);
  std::printf("--version:                   %.1f ms, %.1f MiB peak\n", Median(VersionMs), Median(VersionKiB) / 1024);
  std::printf("ratio: %.2fx time, %.2fx memory\n", Median(ClientMs) / Median(VersionMs),
              Median(ClientKiB) / Median(VersionKiB));
  return 0;
}
