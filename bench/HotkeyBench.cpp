// From an injected F1 press to the overlay's first painted frame, over repeated captures, taking turns
// with the reference overlay (bench_reference_overlay, on F2): the least any Qt overlay can do.
#include "bench/CaptureTiming.h"
#include "tests/support/XTest.h"
#include "toolkit/Application.h"

#include <QProcess>

#include <chrono>
#include <cstdio>

namespace {

constexpr unsigned XK_F2 = 0xFFBF;

// The reference's frame time comes from another process, so both sides need a clock that counts
// from the same start; on Linux the steady clock is shared by all processes.
qint64 SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One F2 press to the reference's first frame, in milliseconds; negative when no frame came.
double TimeReference(QProcess& Reference) {
  const qint64 Pressed = SteadyNs();
  XTest::Tap(XK_F2);
  QByteArray Line;
  // Each poll reads at most one line and drops those that are not a frame report.
  if (!WaitUntil(
          [&] {
            if (!Reference.canReadLine()) return false;
            Line = Reference.readLine().trimmed();
            return Line.startsWith("frame ");
          },
          5000))
    return -1;
  QTest::qWait(300);  // it hides itself after 100 ms
  // The number follows the six characters of "frame ". Pressed at 5000000000 and painted at
  // 5012000000 gives 12.0 ms.
  return (Line.mid(6).toLongLong() - Pressed) / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone; Ms must not be empty.
void Report(const char* What, std::vector<double> Ms) {
  std::sort(Ms.begin(), Ms.end());
  std::printf("  %-28s median %7.1f ms, min %7.1f ms, max %7.1f ms over %zu\n", What, Ms[Ms.size() / 2], Ms.front(),
              Ms.back(), Ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitApplication(App);
  TVzMainFrm Form;
  VzMainFrm = &Form;
  Form.show();
  if (!QTest::qWaitForWindowExposed(&Form)) return 1;
  QProcess Reference;
  Reference.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_reference_overlay"), {});
  // Reading the "ready" line also takes it off the pipe before the first F2 press.
  if (!WaitUntil([&] { return Reference.canReadLine() && Reference.readLine().startsWith("ready"); }, 10000)) {
    std::puts("the reference overlay did not start");
    return 1;
  }
  std::vector<double> Ours, Anchor;
  for (int Run = 0; Run < 11; ++Run) {
    // One capture per call, so that program and reference alternate and a change in machine load
    // touches both.
    const std::vector<double> Ms = TimeCaptures(
        Form, 1, [] { XTest::Tap(XK_F1); },
        [] {
          // Escape goes out only while a widget of this process holds the keyboard; otherwise the
          // timer in TimeCaptures tries again.
          if (QWidget::keyboardGrabber()) XTest::Tap(XK_Escape);
        },
        10000);
    const double Base = TimeReference(Reference);
    if (Ms.empty() || Base < 0) {
      std::puts(Ms.empty() ? "no overlay" : "no reference frame");
      return 1;
    }
    Ours.push_back(Ms.front());
    Anchor.push_back(Base);
  }
  Reference.kill();
  Reference.waitForFinished();
  const QSize Size = QGuiApplication::primaryScreen()->size();
  std::printf("F1 to the first overlay frame at %dx%d, taking turns with the reference:\n", Size.width(),
              Size.height());
  Report("the program", Ours);
  Report("reference (grabWindow+dim)", Anchor);
  // Report sorted only its copies; with 11 runs the median is element 5.
  std::sort(Ours.begin(), Ours.end());
  std::sort(Anchor.begin(), Anchor.end());
  std::printf("  ratio of medians: %.2fx\n", Ours[Ours.size() / 2] / Anchor[Anchor.size() / 2]);
  return 0;
}
