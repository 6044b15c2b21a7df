// Download of a large file from a local server by the download worker beside `curl -o` from the same
// server, and the worker's peak memory growth.
#include "download/uDownloadThread.h"
#include "tests/support/HttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

long PeakRssKiB() {
  std::ifstream Status("/proc/self/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("VmHWM:", 0) == 0) return std::stol(Line.substr(6));
  return 0;
}

class TDoneProbe : public TMessageWindow {
public:
  bool Ended = false, Failed = false;
  long Progress = 0;
  LRESULT WndProc(const TMessage& M) override {
    if (M.Msg == WM_DOWNLOAD_PROGRESS) ++Progress;
    if (M.Msg == WM_DOWNLOAD_DONE || M.Msg == WM_DOWNLOAD_FAILED) Ended = true;
    Failed |= M.Msg == WM_DOWNLOAD_FAILED;
    return 0;
  }
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const long long Size = argc > 1 ? std::atoll(argv[1]) : (1LL << 30);
  const int Runs = 3;
  THttpServer Server([Size](const TRequest&) {
    TReply R{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Size) + "\r\nConnection: close", ""};
    R.StreamBytes = Size;
    return R;
  });
  QTemporaryDir Dir(QDir::tempPath() + "/zqt-bench-XXXXXX");
  const std::string Target = Dir.filePath("big.bin").toStdString();
  std::vector<double> Worker, Curl;
  const long RssBefore = PeakRssKiB();
  for (int Run = 0; Run < Runs; ++Run) {
    TDoneProbe Probe;
    QElapsedTimer Timer;
    Timer.start();
    TThread::Start<TDownThread>(Server.Url("/big.bin"), Target, Probe.Handle());
    while (!Probe.Ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Worker.push_back(Timer.elapsed() / 1000.0);
    std::printf("  run %d: %.2f s, %ld progress messages\n", Run, Worker.back(), Probe.Progress);
    if (Probe.Failed || QFile(QString::fromStdString(Target)).size() != Size) std::puts("worker download FAILED");
    while (TThread::RunningCount() > 0) QThread::msleep(1);
    QFile::remove(QString::fromStdString(Target));

    Timer.restart();
    QProcess::execute("curl",
                      {"-s", "-o", QString::fromStdString(Target), QString::fromStdString(Server.Url("/big.bin"))});
    Curl.push_back(Timer.elapsed() / 1000.0);
    QFile::remove(QString::fromStdString(Target));
  }
  const double W = Median(Worker), C = Median(Curl);
  std::printf("download of %lld bytes, median of %d runs\n", Size, Runs);
  std::printf("  worker   %.2f s  (%.0f MiB/s)\n", W, Size / W / 1048576.0);
  std::printf("  curl -o  %.2f s  (%.0f MiB/s)\n", C, Size / C / 1048576.0);
  std::printf("  throughput ratio worker/curl: %.2f\n", C / W);
  std::printf("  peak memory growth: %.1f MiB\n", (PeakRssKiB() - RssBefore) / 1024.0);
  return 0;
}
