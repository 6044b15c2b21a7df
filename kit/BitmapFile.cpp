/*
 * Turns a bitmap file into one grey byte per pixel, top row first. The header is checked field by
 * field, then the size against the shared bounds, and only after that are buffers made and rows
 * read one at a time.
 */
#include "kit/BitmapFile.h"

#include "kit/PtQRDecode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <class T>
T At(const unsigned char* Bytes) {
  T Value;
  std::memcpy(&Value, Bytes, sizeof Value);
  return Value;  // little-endian, as the file and this machine are
}

}  // namespace

// In 64 bits the product of two 32-bit sides cannot overflow. The bounds themselves pass: 16384 x
// 4096 is exactly the pixel limit.
bool TooLarge(std::int64_t Width, std::int64_t Height) {
  return Width > QR_MAX_SIDE || Height > QR_MAX_SIDE || Width * Height > QR_MAX_PIXELS;
}

std::optional<TLumImage> ReadPlainBitmap(const char* FileName, bool& TooLargeFound) {
  const TFile File(fopen(FileName, "rb"));
  unsigned char Header[54];
  if (!File || fread(Header, 1, sizeof Header, File.get()) != sizeof Header) return std::nullopt;
  if (Header[0] != 'B' || Header[1] != 'M' || At<std::uint32_t>(Header + 14) < 40) return std::nullopt;
  const auto Offset = At<std::uint32_t>(Header + 10);
  const auto Width = At<std::int32_t>(Header + 18), Height = At<std::int32_t>(Header + 22);
  const auto Planes = At<std::uint16_t>(Header + 26), Bits = At<std::uint16_t>(Header + 28);
  const auto Compression = At<std::uint32_t>(Header + 30);
  if (Planes != 1 || (Bits != 24 && Bits != 32) || Compression != 0) return std::nullopt;
  // INT32_MIN has no positive counterpart, so std::abs below could not take it.
  if (Width <= 0 || Height == 0 || Height == INT32_MIN) return std::nullopt;
  const int Rows = std::abs(Height);
  if (TooLarge(Width, Rows)) {
    TooLargeFound = true;
    return std::nullopt;
  }
  const int Step = Bits / 8;
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15, stored as 16.
  const size_t RowBytes = (size_t(Width) * Step + 3) & ~size_t(3);
  if (fseek(File.get(), long(Offset), SEEK_SET) != 0) return std::nullopt;
  TLumImage Image{Width, Rows, std::vector<std::uint8_t>(size_t(Width) * Rows)};
  std::vector<unsigned char> Row(RowBytes);
  for (int I = 0; I < Rows; ++I) {
    if (fread(Row.data(), 1, RowBytes, File.get()) != RowBytes) return std::nullopt;
    const int Y = Height > 0 ? Rows - 1 - I : I;  // a positive height stores the rows bottom-up
    std::uint8_t* Dest = &Image.Pixels[size_t(Y) * Width];
    const unsigned char* Pixel = Row.data();
    // The weights add up to 256, so white stays 255 after the shift.
    for (int X = 0; X < Width; ++X, Pixel += Step)
      Dest[X] = static_cast<std::uint8_t>((Pixel[2] * 77 + Pixel[1] * 150 + Pixel[0] * 29) >> 8);
  }
  return Image;
}
