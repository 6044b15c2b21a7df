/*
 * Turns bytes or text into QR pictures through two encoders that share one painter. Each maker
 * reduces its symbol to a width and a test for dark modules, and Drawn turns these into pixels and
 * adds the quiet zone. OnCanvas then sets a finished picture on a larger background.
 */
#include "tests/support/QrImage.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>

#include <qrencode.h>

#include <functional>
#include <memory>

namespace {

// A symbol Width modules wide whose module (X, Y) is dark when Dark says so.
QImage Drawn(int Width, const std::function<bool(int, int)>& Dark, int ModuleSize, int QuietModules) {
  // The quiet zone counts on both sides: 21 modules with 4 quiet ones at 3 pixels give (21 + 8) *
  // 3 = 87 pixels, and module (0, 0) starts at pixel 12.
  const int Size = (Width + 2 * QuietModules) * ModuleSize;
  QImage Image(Size, Size, QImage::Format_RGB32);
  Image.fill(Qt::white);
  for (int Y = 0; Y < Width; ++Y)
    for (int X = 0; X < Width; ++X)
      if (Dark(X, Y))
        for (int DY = 0; DY < ModuleSize; ++DY)
          for (int DX = 0; DX < ModuleSize; ++DX)
            Image.setPixel((X + QuietModules) * ModuleSize + DX, (Y + QuietModules) * ModuleSize + DY, 0xFF000000);
  return Image;
}

QImage Drawn(const ZXing::BitMatrix& Matrix, int ModuleSize, int QuietModules) {
  return Drawn(
      Matrix.width(), [&](int X, int Y) { return Matrix.get(X, Y); }, ModuleSize, QuietModules);
}

}  // namespace

// libqrencode writes any bytes as they are, in 8-bit mode (zxing-cpp 2.3's encoder refuses the bytes
// 0x80 to 0x9F in its default character set).
QImage MakeQrImage(const std::string& Bytes, int ModuleSize, int QuietModules, int EccLevel) {
  // Nine levels fold into the four of the QR standard: 0-1 L, 2-4 M, 5-6 Q, 7 and up H. The
  // default of 2 gives M.
  const QRecLevel Level = EccLevel <= 1   ? QR_ECLEVEL_L
                          : EccLevel <= 4 ? QR_ECLEVEL_M
                          : EccLevel <= 6 ? QR_ECLEVEL_Q
                                          : QR_ECLEVEL_H;
  // Version 0 lets libqrencode pick the smallest symbol that holds the bytes. It returns null on
  // failure, for instance when there are too many, and the caller then gets a null image.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> Code(
      QRcode_encodeData(int(Bytes.size()), reinterpret_cast<const unsigned char*>(Bytes.data()), 0, Level),
      &QRcode_free);
  if (!Code) return {};
  // Modules lie row by row, one byte each; only the lowest bit is the colour, the others describe
  // the module's role.
  return Drawn(
      Code->width, [&](int X, int Y) { return (Code->data[Y * Code->width + X] & 1) != 0; }, ModuleSize, QuietModules);
}

QImage MakeQrImageInCharset(const QString& Text, const char* Charset, int ModuleSize) {
  // No margin and a requested size of 0 yield one matrix cell per module, as Drawn expects; it
  // adds the quiet zone itself.
  const ZXing::BitMatrix Matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                      .setMargin(0)
                                      .setEncoding(ZXing::CharacterSetFromString(Charset))
                                      .encode(Text.toStdWString(), 0, 0);
  return Drawn(Matrix, ModuleSize, 4);
}

QImage OnCanvas(const QImage& Image, QSize Canvas, QPoint At, QColor Background) {
  QImage Out(Canvas, QImage::Format_RGB32);
  Out.fill(Background);
  QPainter(&Out).drawImage(At, Image);
  return Out;
}
