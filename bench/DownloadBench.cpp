// Download of a large file from a local server by the download worker beside `curl -o` from the same
// server, and the worker's peak memory growth; a download cut halfway that goes on by itself (the bytes
// transferred after the cut); and the memory a resolution takes over a long redirect chain that sets a
// new cookie at every hop.
#include "download/uDownloadThread.h"
#include "net/HttpClient.h"
#include "tests/support/HttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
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

// Resolves a chain of Hops distinct addresses, each setting a new cookie of 4000 bytes; returns the
// growth of the peak memory in MiB.
double RedirectChainGrowth(int Hops) {
  THttpServer Server([Hops](const TRequest& R) {
    const int Hop = std::atoi(R.Target.c_str() + 7);  // "/chain/N"
    if (Hop >= Hops) return Answer(200, "end");
    return Answer(302, "moved",
                  "Set-Cookie: c" + std::to_string(Hop) + "=" + std::string(4000, 'v') +
                      "; Path=/\r\nLocation: /chain/" + std::to_string(Hop + 1) + "\r\n");
  });
  const long Before = PeakRssKiB();
  THttpClient Client;
  Client.HandleRedirects = true;
  Client.RedirectMaximum = 30000;
  Client.Head(Server.Url("/chain/0"));
  if (Client.URL().GetFullURI() != Server.Url("/chain/" + std::to_string(Hops))) std::puts("chain NOT followed");
  return (PeakRssKiB() - Before) / 1024.0;
}

// A download cut after half the bytes, which goes on by itself: the bytes transferred after the cut.
long long ResumedBytes(long long Size, const std::string& Target) {
  std::atomic<bool> First{true};
  THttpServer Server([&](const TRequest& R) {
    TReply Reply = Generated(R, Size, "\"v1\"", "ETag: \"v1\"\r\n");
    if (R.Method == "GET" && First.exchange(false)) Reply.CutAfter = Size / 2;
    return Reply;
  });
  TDoneProbe Probe;
  TThread::Start<TDownThread>(Server.Url("/big.bin"), Target, Probe.Handle());
  while (!Probe.Ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  while (TThread::RunningCount() > 0) QThread::msleep(1);
  if (Probe.Failed || QFile(QString::fromStdString(Target)).size() != Size) std::puts("resumed download FAILED");
  QFile::remove(QString::fromStdString(Target));
  return Server.BodyBytesSent() - Size / 2;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const long long Size = argc > 1 ? std::atoll(argv[1]) : (1LL << 30);
  const int Runs = 3;
  std::printf("redirect chain of 200 hops, a new 4000-byte cookie at each: peak memory growth %.1f MiB\n",
              RedirectChainGrowth(200));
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
  const long long Resumed = ResumedBytes(Size, Target);
  std::printf("cut after %lld of %lld bytes, gone on with by itself: %lld bytes transferred after the cut\n", Size / 2,
              Size, Resumed);
  return 0;
}
