#pragma once
// The PtQRDecode kit as the program sees it: its records and its calls (libPtQRDecode.so, C linkage,
// linked when the program is loaded).
#include <cstddef>
#include <cstdint>

extern "C" {

struct TQRDecodeParams {
  std::uint32_t RegionLeft;    // inclusive; right == left means the whole width
  std::uint32_t RegionTop;     // inclusive; bottom == top means the whole height
  std::uint32_t RegionRight;
  std::uint32_t RegionBottom;
  std::uint32_t MaxSymbols;    // 0, or any value above 500, means 500
};

struct TQRSymbol {
  std::int32_t P1X, P1Y;  // centres of the three finder patterns, in picture pixels
  std::int32_t P2X, P2Y;
  std::int32_t P3X, P3Y;
  std::int32_t P4X, P4Y;  // P2 + P3 - P1
  std::uint8_t* Payload;  // the decoded bytes, then at least one zero byte
  std::uint32_t PayloadLength;
};

struct TQRDecodeResult {
  TQRSymbol* SymbolList;  // null when the kit holds nothing
  std::uint32_t SymbolCount;
};

// Statuses of PtQRDecodeFromFile and PtQRDecode.
enum : std::int32_t {
  QR_DECODE_UNREADABLE = 0,
  QR_DECODE_OK = 1,
  QR_DECODE_NO_MEMORY = 768,
  QR_DECODE_NO_PIXELS = 769,
};

constexpr std::uint32_t QR_MAX_SYMBOLS = 500;
constexpr std::uint32_t QR_PAYLOAD_BUFFER = 8000;

TQRDecodeResult* PtQRDecodeInit(TQRDecodeResult* Result);
std::int32_t PtQRDecodeFromFile(const char* FileName, TQRDecodeParams* Params, TQRDecodeResult* Result);
// Decodes a picture held in memory: 32-bit pixels in B, G, R, X order, top row first, Stride bytes
// from one row to the next. The region fields are honoured.
std::int32_t PtQRDecode(const std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height, std::int32_t Stride,
                        TQRDecodeParams* Params, TQRDecodeResult* Result);
void PtQRDecodeFree(TQRDecodeResult* Result);
}

// The layout is shared with the library: fields one after another, pointers of this machine's size.
static_assert(sizeof(TQRDecodeParams) == 20 && offsetof(TQRDecodeParams, MaxSymbols) == 16);
static_assert(offsetof(TQRSymbol, P4Y) == 28 && offsetof(TQRSymbol, Payload) == 32);
static_assert(offsetof(TQRSymbol, PayloadLength) == 32 + sizeof(void*));
static_assert(offsetof(TQRDecodeResult, SymbolCount) == sizeof(void*));
