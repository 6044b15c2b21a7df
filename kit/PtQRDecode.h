/* The PtQRDecode kit's calls and records (libPtQRDecode.so, C linkage). Usable from C and C++.
 *
 * The records are laid out field after field without gaps, pointers of this machine's size, and the
 * symbols of a result one after another without gaps: with 64-bit pointers a TQRSymbol is 44 bytes. */
#ifndef PTQRDECODE_H
#define PTQRDECODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct TQRDecodeParams {
  uint32_t RegionLeft; /* inclusive; right == left means the whole width */
  uint32_t RegionTop;  /* inclusive; bottom == top means the whole height */
  uint32_t RegionRight;
  uint32_t RegionBottom;
  uint32_t MaxSymbols; /* 0, or any value above 500, means 500 */
} TQRDecodeParams;

typedef struct TQRSymbol {
  int32_t P1X, P1Y; /* centres of the three finder patterns, in picture pixels */
  int32_t P2X, P2Y;
  int32_t P3X, P3Y;
  int32_t P4X, P4Y; /* P2 + P3 - P1 */
  uint8_t* Payload; /* the decoded bytes, then at least one zero byte */
  uint32_t PayloadLength;
} TQRSymbol;

typedef struct TQRDecodeResult {
  TQRSymbol* SymbolList; /* null when the kit holds nothing */
  uint32_t SymbolCount;
} TQRDecodeResult;

#pragma pack(pop)

/* Statuses of PtQRDecodeFromFile and PtQRDecode. */
enum {
  QR_DECODE_UNREADABLE = 0,
  QR_DECODE_OK = 1,
  QR_DECODE_NO_MEMORY = 768, /* also: a picture larger than any screen */
  QR_DECODE_NO_PIXELS = 769
};

#define QR_MAX_SYMBOLS 500u
#define QR_PAYLOAD_BUFFER 8000u
/* Pictures beyond these bounds are refused before their pixels are read. */
#define QR_MAX_SIDE 16384u
#define QR_MAX_PIXELS (64u * 1024u * 1024u)

TQRDecodeResult* PtQRDecodeInit(TQRDecodeResult* Result);
int32_t PtQRDecodeFromFile(const char* FileName, TQRDecodeParams* Params, TQRDecodeResult* Result);
/* Decodes a picture held in memory: 32-bit pixels in B, G, R, X order, top row first, Stride bytes
 * from one row to the next. The region fields are honoured. */
int32_t PtQRDecode(const uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Stride, TQRDecodeParams* Params,
                   TQRDecodeResult* Result);
void PtQRDecodeFree(TQRDecodeResult* Result);

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(TQRDecodeParams) == 20 && offsetof(TQRDecodeParams, MaxSymbols) == 16);
static_assert(offsetof(TQRSymbol, P4Y) == 28 && offsetof(TQRSymbol, Payload) == 32);
static_assert(offsetof(TQRSymbol, PayloadLength) == 32 + sizeof(void*));
static_assert(sizeof(TQRSymbol) == 36 + sizeof(void*));
static_assert(offsetof(TQRDecodeResult, SymbolCount) == sizeof(void*));
static_assert(sizeof(TQRDecodeResult) == 4 + sizeof(void*));
#endif

#endif
