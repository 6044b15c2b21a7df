// The kit's call beside a bare zxing-cpp ReadBarcodes on the same pixels; the worst case, pictures
// without any code, where every extra pass runs; and "确定" on such pictures as the program does it: a
// bitmap file written, the kit's whole process timed (goals: 250 ms up to 1920x1080, 1 s at 4000x4000).
#define ZX_USE_UTF8 1
#include "decoder/PtBarcodeDec.h"
#include "tests/support/QrImage.h"

#include <ZXing/ReadBarcode.h>
#if __has_include(<ZXing/Version.h>)
#include <ZXing/Version.h>
#else
#include <ZXing/ZXVersion.h>
#endif

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "toolkit/Bitmap.h"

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

// zxing-cpp 2 renamed its options and the 32-bit pixel format.
#if ZXING_VERSION_MAJOR >= 2
using TReaderOptions = ZXing::ReaderOptions;
constexpr ZXing::ImageFormat PixelFormat = ZXing::ImageFormat::BGRA;
#else
using TReaderOptions = ZXing::DecodeHints;
constexpr ZXing::ImageFormat PixelFormat = ZXing::ImageFormat::BGRX;
#endif

// zxing-cpp as it comes (its own defaults), for QR codes only.
void BareZXing(benchmark::State& State) {
  const QImage Image = Screen({int(State.range(0)), int(State.range(1))}, true);
  TReaderOptions Hints;
  Hints.setFormats(ZXing::BarcodeFormat::QRCode);
  for (auto _ : State) {
    const auto Results = ZXing::ReadBarcodes(
        ZXing::ImageView(Image.constBits(), Image.width(), Image.height(), PixelFormat, int(Image.bytesPerLine())),
        Hints);
    if (Results.size() != 1) State.SkipWithError("code not found");
  }
}

QImage Noise(QSize Size) {
  QImage Image(Size, QImage::Format_RGB32);
  QRandomGenerator Random(7);
  for (int Y = 0; Y < Size.height(); ++Y) Random.fillRange(reinterpret_cast<quint32*>(Image.scanLine(Y)), Size.width());
  return Image;
}

// kit_decode, beside this program, on a bitmap file of the picture: the time of the whole process.
void NoCodeWholeProcess(benchmark::State& State, bool IsNoise) {
  const QSize Size(int(State.range(0)), int(State.range(1)));
  QTemporaryDir Dir;
  const QString File = Dir.filePath("temp.bmp");
  if (!SaveBitmap32(IsNoise ? Noise(Size) : Screen(Size, false), File)) State.SkipWithError("cannot write");
  const QString Decoder = QCoreApplication::applicationDirPath() + "/kit_decode";
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    QProcess Process;
    Process.start(Decoder, {File});
    if (!Process.waitForFinished(60000) || !Process.readAllStandardOutput().isEmpty()) State.SkipWithError("bad run");
    State.SetIterationTime(double(Clock.nsecsElapsed()) / 1e9);
  }
}

}  // namespace

BENCHMARK_CAPTURE(NoCodeWholeProcess, noise, true)
    ->Args({447, 447})
    ->Args({700, 700})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({4000, 4000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NoCodeWholeProcess, screen, false)
    ->Args({447, 447})
    ->Args({1920, 1080})
    ->Args({4000, 4000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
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
