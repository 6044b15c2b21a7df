// The marks of the codes found on a frozen monitor: each code's outline, and what a double-click on
// it takes (the code with its quiet zone, clipped to the monitor).
#include "capture/uCodeMarks.h"
#include "decoder/PtBarcodeDec.h"
#include "tests/support/QrImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr QSize Monitor(800, 600);

// Whether Take is Expected, give or take the pixel that a module measured in whole pixels may add.
bool AboutTheSame(const QRect& Take, const QRect& Expected) {
  return Take.adjusted(-1, -1, 1, 1).contains(Expected) && Expected.adjusted(-1, -1, 1, 1).contains(Take);
}

std::vector<std::string> Decoded(const QImage& Picture) {
  const QImage Pixels = Picture.convertToFormat(QImage::Format_RGB32);
  TQRDecodeParams Params{0, 0, 0, 0, 0};
  TQRDecodeResult Result;
  PtQRDecodeInit(&Result);
  std::vector<std::string> Texts;
  if (PtQRDecode(Pixels.constBits(), Pixels.width(), Pixels.height(), int(Pixels.bytesPerLine()), &Params, &Result) ==
      QR_DECODE_OK)
    for (std::uint32_t I = 0; I < Result.SymbolCount; ++I)
      Texts.emplace_back(reinterpret_cast<const char*>(Result.SymbolList[I].Payload),
                         Result.SymbolList[I].PayloadLength);
  PtQRDecodeFree(&Result);
  return Texts;
}

// A code whose symbol touches the monitor's left and top edges (no quiet zone there): the take holds
// the whole symbol and the quiet zone that the monitor has, and decodes.
TEST(CodeMarks, ACodeTouchingTheMonitorsEdgeIsTakenWhole) {
  const std::string Link = "http://dl.example/files/edge-of-the-screen.apk";
  constexpr int Module = 5;
  const QImage Symbol = MakeQrImage(Link, Module, 0);
  for (const QPoint At : {QPoint(0, 0), QPoint(0, 200), QPoint(300, 0)}) {
    SCOPED_TRACE(At.x() * 1000 + At.y());
    const QImage Picture = OnCanvas(Symbol, Monitor, At);
    const std::vector<TCodeMark> Marks = FindCodeMarks({{QRect(QPoint(0, 0), Monitor), Picture}});
    ASSERT_EQ(Marks.size(), 1u);
    const QRect Expected =
        QRect(At, Symbol.size()).adjusted(-4 * Module, -4 * Module, 4 * Module, 4 * Module).intersected(Picture.rect());
    EXPECT_TRUE(AboutTheSame(Marks[0].Take, Expected)) << Marks[0].Take.x() << "," << Marks[0].Take.y() << " "
                                                       << Marks[0].Take.width() << "x" << Marks[0].Take.height();
    EXPECT_EQ(Decoded(Picture.copy(Marks[0].Take)), std::vector<std::string>{Link});
  }
}

// A light-on-dark code beside an ordinary one: each is marked.
TEST(CodeMarks, ALightOnDarkCodeBesideAnOrdinaryOneIsMarkedToo) {
  const std::string Dark = "http://dl.example/ordinary.apk", Light = "http://dl.example/inverted.apk";
  QImage Picture = OnCanvas(MakeQrImage(Dark, 4), Monitor, QPoint(40, 40));
  QImage Inverted = MakeQrImage(Light, 4);
  Inverted.invertPixels();
  const QRect InvertedAt(QPoint(420, 200), Inverted.size());
  for (int Y = 0; Y < Inverted.height(); ++Y)
    for (int X = 0; X < Inverted.width(); ++X)
      Picture.setPixel(InvertedAt.topLeft() + QPoint(X, Y), Inverted.pixel(X, Y));
  const std::vector<TCodeMark> Marks = FindCodeMarks({{QRect(QPoint(0, 0), Monitor), Picture}});
  ASSERT_EQ(Marks.size(), 2u);
  std::vector<std::string> Taken;
  for (const TCodeMark& Mark : Marks) {
    QImage Crop = Picture.copy(Mark.Take);
    if (InvertedAt.contains(Mark.Take.center())) {
      EXPECT_TRUE(AboutTheSame(Mark.Take, InvertedAt));
      Crop.invertPixels();
    }
    for (const std::string& Text : Decoded(Crop)) Taken.push_back(Text);
  }
  std::sort(Taken.begin(), Taken.end());
  EXPECT_EQ(Taken, (std::vector<std::string>{Light, Dark}));
}

}  // namespace
