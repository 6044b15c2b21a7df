// The kit's call beside a bare zxing-cpp ReadBarcodes on the same pixels, and the worst case: a full
// screen without any code, where every extra pass runs.
#define ZX_USE_UTF8 1
#include "decoder/PtBarcodeDec.h"
#include "tests/support/QrImage.h"

#include <ZXing/ReadBarcode.h>

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QImage Screen(QSize Size, bool WithCode) {
  QImage Image(Size, QImage::Format_RGB32);
  QPainter P(&Image);
  P.fillRect(Image.rect(), QColor(245, 245, 245));
  for (int Y = 40; Y < Size.height(); Y += 36)
    P.fillRect(60, Y, Size.width() / 2, 14, QColor(90, 90, 90));  // text lines
  if (WithCode) P.drawImage(Size.width() * 2 / 3, Size.height() / 3, MakeQrImage("http://dl.example/app.apk", 5));
  return Image;
}

void KitCall(benchmark::State& State, bool WithCode) {
  const QImage Image = Screen({int(State.range(0)), int(State.range(1))}, WithCode);
  for (auto _ : State) {
    TQRDecodeParams Params{};
    TQRDecodeResult Result;
    PtQRDecodeInit(&Result);
    PtQRDecode(Image.constBits(), Image.width(), Image.height(), int(Image.bytesPerLine()), &Params, &Result);
    if (WithCode && Result.SymbolCount != 1) State.SkipWithError("code not found");
    PtQRDecodeFree(&Result);
  }
}

void BareZXing(benchmark::State& State) {
  const QImage Image = Screen({int(State.range(0)), int(State.range(1))}, true);
  ZXing::DecodeHints Hints;
  Hints.setFormats(ZXing::BarcodeFormat::QRCode);
  for (auto _ : State) {
    const auto Results = ZXing::ReadBarcodes(ZXing::ImageView(Image.constBits(), Image.width(), Image.height(),
                                                              ZXing::ImageFormat::BGRX, int(Image.bytesPerLine())),
                                             Hints);
    if (Results.size() != 1) State.SkipWithError("code not found");
  }
}

}  // namespace

BENCHMARK_CAPTURE(KitCall, one_code, true)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BareZXing)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KitCall, no_code, false)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
