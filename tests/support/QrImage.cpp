#include "tests/support/QrImage.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>

namespace {

QImage Drawn(const ZXing::BitMatrix& Matrix, int ModuleSize, int QuietModules) {
  const int Size = (Matrix.width() + 2 * QuietModules) * ModuleSize;
  QImage Image(Size, Size, QImage::Format_RGB32);
  Image.fill(Qt::white);
  for (int Y = 0; Y < Matrix.height(); ++Y)
    for (int X = 0; X < Matrix.width(); ++X)
      if (Matrix.get(X, Y))
        for (int DY = 0; DY < ModuleSize; ++DY)
          for (int DX = 0; DX < ModuleSize; ++DX)
            Image.setPixel((X + QuietModules) * ModuleSize + DX, (Y + QuietModules) * ModuleSize + DY, 0xFF000000);
  return Image;
}

}  // namespace

QImage MakeQrImage(const std::string& Bytes, int ModuleSize, int QuietModules, int EccLevel) {
  std::wstring Latin1;
  for (const unsigned char C : Bytes) Latin1 += static_cast<wchar_t>(C);
  return Drawn(
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).setEccLevel(EccLevel).encode(Latin1, 0, 0),
      ModuleSize, QuietModules);
}

QImage MakeQrImageInCharset(const QString& Text, const char* Charset, int ModuleSize) {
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
