#pragma once
// The search behind the kit's calls, on a grey picture.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TLumImage {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;  // one byte a pixel, rows packed
};

struct TIntPoint {
  int X = 0, Y = 0;
};

struct TFoundSymbol {
  std::string Bytes;                // the decoded text in UTF-8
  std::array<TIntPoint, 3> Finder;  // top-left, top-right, bottom-left finder centres
};

TLumImage LuminanceOfBGRX(const std::uint8_t* Pixels, int Width, int Height, int Stride);
// Every QR code found, in the decoder's order. Two decoders (zxing-cpp, then ZBar) and passes that
// help screen captures (inverted, a light border added, enlarged) are tried one after the other,
// each only while nothing has been found. Only symbols whose error correction succeeded are listed.
std::vector<TFoundSymbol> ScanQRCodes(const TLumImage& Image);

// Byte data without an ECI, as UTF-8: valid UTF-8 as it is, else Shift_JIS where the bytes show marks
// only Japanese text has (full-width kana, a voiced sound mark after a half-width kana), else GB18030
// where valid (the code page of older Chinese generators), else ISO-8859-1 (the standard's default).
// Never cut.
std::string ByteDataAsUtf8(const std::string& Bytes);

// Catmull-Rom (bicubic) enlargement by a whole factor; exposed for the tests.
TLumImage Enlarged(const TLumImage& Image, int Factor);
