// The overlay's frames on a desktop of two 3840x2160 monitors side by side: one pointer-move frame
// (only the old and new selection and instruction box are repainted) and one full frame, each beside
// a plain copy of the whole desktop's pixels made in the same run; the same frames with marks; and the
// background search for codes that runs from the first frame to the marks (goals: 100 ms for one
// 1920x1080 monitor with one code, 500 ms for two 3840x2160 monitors with three).
#include "capture/uCodeMarks.h"
#include "capture/uScreenFrm.h"
#include "resources/Resources.h"
#include "tests/support/QrImage.h"
#include "toolkit/Widgets.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int MonitorWidth = 3840, MonitorHeight = 2160;

QImage Pattern(int Seed) {
  QImage Screen(MonitorWidth, MonitorHeight, QImage::Format_RGB32);
  for (int Y = 0; Y < MonitorHeight; ++Y) {
    auto* Row = reinterpret_cast<QRgb*>(Screen.scanLine(Y));
    for (int X = 0; X < MonitorWidth; ++X) Row[X] = qRgb((X + Seed) & 255, Y & 255, (X ^ Y) & 255);
  }
  return Screen;
}

// The overlay over two monitors with a selection being drawn on the second one.
struct TDesktop {
  TImage Target;
  TScreenFrm Overlay{&Target};
  std::vector<QImage> Frames;  // what the two windows' back buffers hold (RGB32 at depth 24 on X11)
  TDesktop() {
    Overlay.Freeze({{QRect(0, 0, MonitorWidth, MonitorHeight), Pattern(0)},
                    {QRect(MonitorWidth, 0, MonitorWidth, MonitorHeight), Pattern(99)}});
    for (int I = 0; I < 2; ++I) Frames.emplace_back(MonitorWidth, MonitorHeight, QImage::Format_RGB32);
    TSnapRect& Snap = Overlay.SnapRect();
    Snap.Reset();
    Snap.HandleMouseMessage({WM_LBUTTONDOWN, 0, MakePointParam(MonitorWidth + 400, 300)});
    Snap.HandleMouseMessage({WM_MOUSEMOVE, 0, MakePointParam(MonitorWidth + 900, 700)});
  }
  // Paints Dirty (desktop coordinates) on both monitors, as the windows' paint events would.
  void Paint(const QRegion& Dirty) {
    for (size_t I = 0; I < Frames.size(); ++I) {
      const QRegion Local = Dirty.translated(-static_cast<int>(I) * MonitorWidth, 0)
                                .intersected(QRect(0, 0, MonitorWidth, MonitorHeight));
      if (Local.isEmpty()) continue;
      QPainter Canvas(&Frames[I]);
      if (Local != QRegion(0, 0, MonitorWidth, MonitorHeight)) Canvas.setClipRegion(Local);
      Overlay.PaintMonitor(Canvas, I, Local);
    }
  }
};

// One 1920x1080 monitor with one code, or two 3840x2160 monitors with three.
std::vector<TMonitorPicture> MonitorsWithCodes(bool TwoFourK) {
  std::vector<TMonitorPicture> Monitors;
  const QSize Size = TwoFourK ? QSize(MonitorWidth, MonitorHeight) : QSize(1920, 1080);
  for (int I = 0; I < (TwoFourK ? 2 : 1); ++I) {
    QImage Screen = Pattern(I * 99).copy(QRect(QPoint(0, 0), Size));
    QPainter P(&Screen);
    P.drawImage(300 + 900 * I, 400, MakeQrImage("http://dl.example/app-" + std::to_string(I) + ".apk", 4));
    if (TwoFourK && I == 1) P.drawImage(2400, 1200, MakeQrImage("http://dl.example/third.apk", 6));
    P.end();
    Monitors.push_back({QRect(QPoint(I * Size.width(), 0), Size), Screen});
  }
  return Monitors;
}

// A pointer-move frame; with marks, the codes of MonitorsWithCodes marked under the selection.
void MoveFrame(benchmark::State& State, bool WithMarks) {
  TDesktop Desktop;
  if (WithMarks) Desktop.Overlay.ShowMarks(FindCodeMarks(MonitorsWithCodes(true)));
  TSnapRect& Snap = Desktop.Overlay.SnapRect();
  int Step = 0;
  for (auto _ : State) {
    const QRegion Before = Desktop.Overlay.FrameArea();
    const int X = MonitorWidth + 900 + (Step++ % 200);
    Snap.HandleMouseMessage({WM_MOUSEMOVE, 0, MakePointParam(X, 700)});
    Desktop.Paint(Before.united(Desktop.Overlay.FrameArea()));
    benchmark::DoNotOptimize(Desktop.Frames[1].constBits());
  }
}

void FullFrame(benchmark::State& State) {
  TDesktop Desktop;
  const QRegion All(0, 0, 2 * MonitorWidth, MonitorHeight);
  for (auto _ : State) {
    Desktop.Paint(All);
    benchmark::DoNotOptimize(Desktop.Frames[0].constBits());
  }
}

// Both monitors' pixels and two back buffers to copy them into.
struct TCopies {
  const std::vector<QImage> Sources{Pattern(0), Pattern(99)};
  std::vector<QImage> Frames{QImage(MonitorWidth, MonitorHeight, QImage::Format_RGB32),
                             QImage(MonitorWidth, MonitorHeight, QImage::Format_RGB32)};
};

// The yardstick: copying every pixel of both monitors once.
void FullFrameCopy(benchmark::State& State) {
  TCopies Copies;
  auto& [Sources, Frames] = Copies;
  for (auto _ : State) {
    for (size_t I = 0; I < Frames.size(); ++I) {
      std::memcpy(Frames[I].bits(), Sources[I].constBits(), static_cast<size_t>(Sources[I].sizeInBytes()));
      benchmark::DoNotOptimize(Frames[I].constBits());
    }
  }
}

// The same pixels drawn by the toolkit's own plain blit, as a window's paint event draws an image: row
// by row, through the cache (a single large memcpy uses non-temporal stores and is faster).
void FullFrameBlit(benchmark::State& State) {
  TCopies Copies;
  auto& [Sources, Frames] = Copies;
  for (auto _ : State) {
    for (size_t I = 0; I < Frames.size(); ++I) {
      QPainter Canvas(&Frames[I]);
      Canvas.drawImage(QPoint(0, 0), Sources[I]);
      benchmark::DoNotOptimize(Frames[I].constBits());
    }
  }
}

}  // namespace

void MarksSearch(benchmark::State& State) {
  const bool TwoFourK = State.range(0) != 0;
  const std::vector<TMonitorPicture> Monitors = MonitorsWithCodes(TwoFourK);
  for (auto _ : State)
    if (FindCodeMarks(Monitors).size() != (TwoFourK ? 3u : 1u)) State.SkipWithError("codes not found");
}

BENCHMARK(MarksSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FullFrameBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(FullFrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MoveFrame, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MoveFrame, with_marks, true)->Unit(benchmark::kMillisecond);
BENCHMARK(FullFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  InitResources();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
