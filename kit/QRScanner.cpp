#include "kit/QRScanner.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// How a pass's picture relates to the caller's: pass = caller * Scale + Offset.
struct TPass {
  TLumImage Image;
  int Offset = 0;
  int Scale = 1;
};

constexpr long MaxEnlargedPixels = 4'500'000;

bool IsUtf8(const std::string& Text) {
  for (size_t I = 0; I < Text.size();) {
    const auto C = static_cast<unsigned char>(Text[I]);
    const int Extra = C < 0x80 ? 0 : (C >> 5) == 6 ? 1 : (C >> 4) == 14 ? 2 : (C >> 3) == 30 ? 3 : -1;
    if (Extra < 0 || I + size_t(Extra) >= Text.size() + (Extra == 0)) return false;
    for (int K = 1; K <= Extra; ++K)
      if ((static_cast<unsigned char>(Text[I + K]) >> 6) != 2) return false;
    I += size_t(Extra) + 1;
  }
  return true;
}

// The text as UTF-8. Without an ECI marker, bytes that already form valid UTF-8 are taken as they
// are: many generators write UTF-8 without saying so, and guessing would turn Chinese into Shift-JIS.
std::string TextOf(const ZXing::Result& R) {
  const ZXing::ByteArray& Bytes = R.bytes();
  std::string Raw(Bytes.begin(), Bytes.end());
  if (!R.hasECI() && IsUtf8(Raw)) return Raw;
  return R.text();
}

TLumImage Inverted(const TLumImage& Image) {
  TLumImage Out = Image;
  for (auto& P : Out.Pixels) P = static_cast<std::uint8_t>(255 - P);
  return Out;
}

TLumImage Padded(const TLumImage& Image, int Border) {
  TLumImage Out{Image.Width + 2 * Border, Image.Height + 2 * Border, {}};
  Out.Pixels.assign(size_t(Out.Width) * Out.Height, 255);
  for (int Y = 0; Y < Image.Height; ++Y)
    std::copy_n(&Image.Pixels[size_t(Y) * Image.Width], Image.Width,
                &Out.Pixels[size_t(Y + Border) * Out.Width + Border]);
  return Out;
}

// Bilinear enlargement, so that edges smoothed by a browser's scaling stay sharp enough to binarise.
TLumImage Enlarged(const TLumImage& Image, int Factor) {
  TLumImage Out{Image.Width * Factor, Image.Height * Factor, {}};
  Out.Pixels.resize(size_t(Out.Width) * Out.Height);
  const auto At = [&](int X, int Y) {
    return Image.Pixels[size_t(std::clamp(Y, 0, Image.Height - 1)) * Image.Width + std::clamp(X, 0, Image.Width - 1)];
  };
  for (int Y = 0; Y < Out.Height; ++Y) {
    const float SY = (Y + 0.5f) / Factor - 0.5f;
    const int Y0 = static_cast<int>(std::floor(SY));
    const float FY = SY - Y0;
    for (int X = 0; X < Out.Width; ++X) {
      const float SX = (X + 0.5f) / Factor - 0.5f;
      const int X0 = static_cast<int>(std::floor(SX));
      const float FX = SX - X0;
      const float Top = At(X0, Y0) * (1 - FX) + At(X0 + 1, Y0) * FX;
      const float Bottom = At(X0, Y0 + 1) * (1 - FX) + At(X0 + 1, Y0 + 1) * FX;
      Out.Pixels[size_t(Y) * Out.Width + X] = static_cast<std::uint8_t>(Top * (1 - FY) + Bottom * FY + 0.5f);
    }
  }
  return Out;
}

ZXing::DecodeHints Hints() {
  ZXing::DecodeHints H;
  H.setFormats(ZXing::BarcodeFormat::QRCode);
  H.setTryHarder(true);
  H.setTryRotate(true);
  return H;
}

TIntPoint Lerp(ZXing::PointF From, ZXing::PointF A, ZXing::PointF B, double F, const TPass& Pass) {
  // A finder's centre lies 3.5 modules inside its corner; symbols of links are mostly 25 modules wide.
  const double X = From.x + (A.x - From.x) * F + (B.x - From.x) * F;
  const double Y = From.y + (A.y - From.y) * F + (B.y - From.y) * F;
  return {static_cast<int>(std::lround((X - Pass.Offset) / Pass.Scale)),
          static_cast<int>(std::lround((Y - Pass.Offset) / Pass.Scale))};
}

std::vector<TFoundSymbol> Read(const TPass& Pass) {
  const ZXing::ImageView View(Pass.Image.Pixels.data(), Pass.Image.Width, Pass.Image.Height, ZXing::ImageFormat::Lum,
                              Pass.Image.Width);
  std::vector<TFoundSymbol> Found;
  for (const ZXing::Result& R : ZXing::ReadBarcodes(View, Hints())) {
    if (!R.isValid()) continue;
    const auto& Q = R.position();
    const ZXing::PointF TL(Q.topLeft()), TR(Q.topRight()), BR(Q.bottomRight()), BL(Q.bottomLeft());
    constexpr double F = 3.5 / 25.0;
    TFoundSymbol S{TextOf(R), {Lerp(TL, TR, BL, F, Pass), Lerp(TR, TL, BR, F, Pass), Lerp(BL, BR, TL, F, Pass)}};
    const bool Duplicate = std::any_of(Found.begin(), Found.end(), [&](const TFoundSymbol& Other) {
      return Other.Bytes == S.Bytes && std::abs(Other.Finder[0].X - S.Finder[0].X) < 8 &&
             std::abs(Other.Finder[0].Y - S.Finder[0].Y) < 8;
    });
    if (!Duplicate) Found.push_back(std::move(S));
  }
  return Found;
}

}  // namespace

TLumImage LuminanceOfBGRX(const std::uint8_t* Pixels, int Width, int Height, int Stride) {
  TLumImage Out{Width, Height, std::vector<std::uint8_t>(size_t(Width) * Height)};
  for (int Y = 0; Y < Height; ++Y) {
    const std::uint8_t* Row = Pixels + size_t(Y) * Stride;
    std::uint8_t* Dest = &Out.Pixels[size_t(Y) * Width];
    for (int X = 0; X < Width; ++X, Row += 4) Dest[X] = static_cast<std::uint8_t>((Row[0] * 29 + Row[1] * 150 + Row[2] * 77) >> 8);
  }
  return Out;
}

std::vector<TFoundSymbol> ScanQRCodes(const TLumImage& Image) {
  const int Border = std::min(256, std::max(Image.Width, Image.Height) / 5 + 8);
  const long Area = long(Image.Width + 2 * Border) * (Image.Height + 2 * Border);
  std::vector<std::function<TPass()>> Passes{
      [&] { return TPass{Image}; },
      [&] { return TPass{Inverted(Image)}; },
      [&] { return TPass{Padded(Image, Border), Border}; },
      [&] { return TPass{Padded(Inverted(Image), Border), Border}; },
  };
  for (const int Factor : {2, 3}) {
    if (Area * Factor * Factor > MaxEnlargedPixels) break;
    Passes.push_back([&, Factor] { return TPass{Enlarged(Padded(Image, Border), Factor), Border * Factor, Factor}; });
    Passes.push_back(
        [&, Factor] { return TPass{Enlarged(Padded(Inverted(Image), Border), Factor), Border * Factor, Factor}; });
  }
  for (const auto& MakePass : Passes)
    if (auto Found = Read(MakePass()); !Found.empty()) return Found;
  return {};
}
