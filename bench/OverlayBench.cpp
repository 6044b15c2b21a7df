// Time to compose one full overlay frame: the dimmed screen, the undimmed selection, outline, grips and
// the instruction box.
#include "capture/uScreenFrm.h"
#include "platform/Widgets.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

static void ComposeFrame(benchmark::State& State) {
  const QSize Size(static_cast<int>(State.range(0)), static_cast<int>(State.range(1)));
  QImage Screen(Size, QImage::Format_RGB32);
  for (int Y = 0; Y < Size.height(); ++Y)
    for (int X = 0; X < Size.width(); ++X) Screen.setPixel(X, Y, qRgb(X & 255, Y & 255, (X ^ Y) & 255));
  TImage Target;
  TScreenFrm Overlay(&Target);
  Overlay.Freeze(Screen);
  TSnapRect& Snap = Overlay.SnapRect();
  Snap.Reset();
  Snap.HandleMouseMessage({WM_LBUTTONDOWN, 0, MakePointParam(400, 300)});
  Snap.HandleMouseMessage({WM_MOUSEMOVE, 0, MakePointParam(900, 700)});
  QImage Frame(Size, QImage::Format_ARGB32_Premultiplied);  // what a window's back buffer holds
  for (auto _ : State) {
    QPainter Canvas(&Frame);
    Overlay.PaintFrame(Canvas);
    benchmark::DoNotOptimize(Frame.constBits());
  }
}
BENCHMARK(ComposeFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
