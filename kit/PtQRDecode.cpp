// The QR decoding kit: finds and decodes every QR code in a picture, with the extra passes that
// screen captures need.
#include "kit/PtQRDecode.h"
#include "kit/BitmapFile.h"
#include "kit/QRScanner.h"

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#define PT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A bitmap whose header announces no pixels, or whose file ends where its pixels should begin; stb_image
// says it cannot read the one and reads the other as black.
bool IsEmptyBitmap(const char* FileName) {
  // A file that cannot be opened or is too short gives false, which leaves the verdict to the
  // readers that follow.
  const TFile File(fopen(FileName, "rb"));
  unsigned char Header[26];
  if (!File || fread(Header, 1, sizeof Header, File.get()) != sizeof Header) return false;
  if (Header[0] != 'B' || Header[1] != 'M') return false;
  std::uint32_t PixelOffset;
  std::int32_t Width, Height;
  memcpy(&PixelOffset, Header + 10, 4);
  memcpy(&Width, Header + 18, 4);
  memcpy(&Height, Header + 22, 4);
  if (Width == 0 || Height == 0) return true;
  if (fseek(File.get(), 0, SEEK_END) != 0) return false;
  const long Size = ftell(File.get());
  // With pixels due at offset 54, a file of 54 bytes counts as empty and one of 55 does not.
  return Size >= 0 && static_cast<unsigned long>(Size) <= PixelOffset;
}

// Copies the found symbols into the record, which Prepare must have emptied and given its list. If
// a payload cannot be allocated, the symbols listed so far stay in the record, counted, for
// FreeResult to release.
std::int32_t List(const std::vector<TFoundSymbol>& Found, std::uint32_t MaxSymbols, TQRDecodeResult* Result) {
  const std::uint32_t Limit = MaxSymbols == 0 || MaxSymbols > QR_MAX_SYMBOLS ? QR_MAX_SYMBOLS : MaxSymbols;
  for (const TFoundSymbol& Symbol : Found) {
    if (Result->SymbolCount >= Limit) break;
    auto* Payload = static_cast<std::uint8_t*>(calloc(QR_PAYLOAD_BUFFER, 1));
    if (!Payload) return QR_DECODE_NO_MEMORY;
    // At most 7999 bytes are copied, so a zero byte from calloc still ends the payload; anything
    // longer is cut.
    const size_t Length = std::min<size_t>(Symbol.Bytes.size(), QR_PAYLOAD_BUFFER - 1);
    memcpy(Payload, Symbol.Bytes.data(), Length);
    TQRSymbol& Entry = Result->SymbolList[Result->SymbolCount++];
    // The fourth point completes the parallelogram: finders at (10,10), (50,10) and (10,50) give
    // (50,50).
    Entry = {Symbol.Finder[0].X,
             Symbol.Finder[0].Y,
             Symbol.Finder[1].X,
             Symbol.Finder[1].Y,
             Symbol.Finder[2].X,
             Symbol.Finder[2].Y,
             Symbol.Finder[1].X + Symbol.Finder[2].X - Symbol.Finder[0].X,
             Symbol.Finder[1].Y + Symbol.Finder[2].Y - Symbol.Finder[0].Y,
             Payload,
             static_cast<std::uint32_t>(Length)};
  }
  return QR_DECODE_OK;
}

// Payloads go before the list that holds their pointers. The record ends up empty, so freeing it
// again does nothing.
void FreeResult(TQRDecodeResult* Result) {
  if (!Result) return;
  for (std::uint32_t I = 0; Result->SymbolList && I < Result->SymbolCount; ++I) free(Result->SymbolList[I].Payload);
  free(Result->SymbolList);
  *Result = {nullptr, 0};
}

// Empties the record, then makes room for the symbols.
bool Prepare(TQRDecodeResult* Result) {
  // This frees whatever the record points to, so it must have passed through PtQRDecodeInit, or
  // been zeroed, before its first decode.
  FreeResult(Result);
  Result->SymbolList = static_cast<TQRSymbol*>(calloc(QR_MAX_SYMBOLS, sizeof(TQRSymbol)));
  return Result->SymbolList != nullptr;
}

}  // namespace

// Overwrites the record without freeing, so it is for a new record; symbols still held by a used
// one would be leaked.
PT_EXPORT TQRDecodeResult* PtQRDecodeInit(TQRDecodeResult* Result) {
  if (Result) *Result = {nullptr, 0};
  return Result;
}

PT_EXPORT void PtQRDecodeFree(TQRDecodeResult* Result) { FreeResult(Result); }

// Tries the plain bitmap reader first and stb_image for the rest, both feeding the same scan and
// List. The caller's region fields are set to zero, as the whole picture is scanned. Once Prepare
// has succeeded, a failing status still leaves an allocated list, so PtQRDecodeFree is needed in
// the end whatever the result.
PT_EXPORT std::int32_t PtQRDecodeFromFile(const char* FileName, TQRDecodeParams* Params, TQRDecodeResult* Result) {
  if (!FileName || !Params || !Result) return QR_DECODE_UNREADABLE;
  if (!Prepare(Result)) return QR_DECODE_NO_MEMORY;
  Params->RegionLeft = Params->RegionTop = Params->RegionRight = Params->RegionBottom = 0;
  if (IsEmptyBitmap(FileName)) return QR_DECODE_NO_PIXELS;
  int Width = 0, Height = 0, Channels = 0;
  // The header alone tells the size: a picture no screen reaches is refused before it is unpacked.
  if (stbi_info(FileName, &Width, &Height, &Channels) && TooLarge(Width, Height)) return QR_DECODE_NO_MEMORY;
  try {
    bool Refused = false;
    if (std::optional<TLumImage> Plain = ReadPlainBitmap(FileName, Refused))
      return List(ScanQRCodes(*Plain), Params->MaxSymbols, Result);
    if (Refused) return QR_DECODE_NO_MEMORY;
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> Pixels(
        stbi_load(FileName, &Width, &Height, &Channels, 1), &stbi_image_free);
    if (!Pixels) {
      const char* Reason = stbi_failure_reason();
      return Reason && strcmp(Reason, "outofmem") == 0 ? QR_DECODE_NO_MEMORY : QR_DECODE_UNREADABLE;
    }
    if (Width <= 0 || Height <= 0) return QR_DECODE_NO_PIXELS;
    const TLumImage Image{Width, Height,
                          std::vector<std::uint8_t>(Pixels.get(), Pixels.get() + size_t(Width) * Height)};
    return List(ScanQRCodes(Image), Params->MaxSymbols, Result);
  } catch (const std::bad_alloc&) {
    return QR_DECODE_NO_MEMORY;
  } catch (...) {
    return QR_DECODE_UNREADABLE;  // nothing may leave a C call
  }
}

PT_EXPORT std::int32_t PtQRDecode(const std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height,
                                  std::int32_t Stride, TQRDecodeParams* Params, TQRDecodeResult* Result) {
  if (!Params || !Result) return QR_DECODE_UNREADABLE;
  if (!Prepare(Result)) return QR_DECODE_NO_MEMORY;
  // The stride is compared in 64 bits, since Width * 4 can overflow 32.
  if (!Pixels || Width <= 0 || Height <= 0 || std::int64_t{Stride} < std::int64_t{Width} * 4)
    return QR_DECODE_NO_PIXELS;
  if (TooLarge(Width, Height)) return QR_DECODE_NO_MEMORY;
  // Turns inclusive bounds into a start and a length, in either order and cut at the edge. For a
  // size of 100, 10 and 19 give {10, 10}, 90 and 200 give {90, 10}, while equal bounds or a first
  // one of 100 or more give {0, 100}.
  const auto Span = [](std::uint32_t First, std::uint32_t Last, std::int32_t Size) {
    if (Last == First || First >= std::uint32_t(Size)) return std::pair<int, int>{0, Size};
    const std::uint32_t Low = std::min(First, Last), High = std::min<std::uint32_t>(std::max(First, Last), Size - 1);
    return std::pair<int, int>{int(Low), int(High - Low + 1)};
  };
  const auto [Left, RegionWidth] = Span(Params->RegionLeft, Params->RegionRight, Width);
  const auto [Top, RegionHeight] = Span(Params->RegionTop, Params->RegionBottom, Height);
  try {
    TLumImage Image =
        LuminanceOfBGRX(Pixels + size_t(Top) * Stride + size_t(Left) * 4, RegionWidth, RegionHeight, Stride);
    std::vector<TFoundSymbol> Found = ScanQRCodes(Image);
    // The scan counts from the region's corner; adding Left and Top gives picture coordinates
    // again.
    for (TFoundSymbol& Symbol : Found)
      for (TIntPoint& P : Symbol.Finder) P = {P.X + Left, P.Y + Top};
    return List(Found, Params->MaxSymbols, Result);
  } catch (const std::bad_alloc&) {
    return QR_DECODE_NO_MEMORY;
  } catch (...) {
    return QR_DECODE_UNREADABLE;  // nothing may leave a C call
  }
}
