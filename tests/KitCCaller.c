/* A plain C caller of the kit, written from the documented layout of its records alone (it includes
 * none of the kit's headers): decodes the picture file it is given and prints, for every symbol, its
 * first finder centre and its text. */
#include <stdint.h>
#include <stdio.h>

#pragma pack(push, 1)
struct Params {
  uint32_t RegionLeft, RegionTop, RegionRight, RegionBottom, MaxSymbols;
};
struct Symbol {
  int32_t P1X, P1Y, P2X, P2Y, P3X, P3Y, P4X, P4Y;
  uint8_t* Payload;
  uint32_t PayloadLength;
};
struct Result {
  struct Symbol* SymbolList;
  uint32_t SymbolCount;
};
#pragma pack(pop)

struct Result* PtQRDecodeInit(struct Result* Result);
int32_t PtQRDecodeFromFile(const char* FileName, struct Params* Params, struct Result* Result);
void PtQRDecodeFree(struct Result* Result);

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct Params Params = {0, 0, 0, 0, 0};
  struct Result Result;
  PtQRDecodeInit(&Result);
  const int32_t Status = PtQRDecodeFromFile(argv[1], &Params, &Result);
  printf("status %d count %u\n", (int)Status, (unsigned)Result.SymbolCount);
  for (uint32_t I = 0; I < Result.SymbolCount; ++I) {
    const struct Symbol* S = &Result.SymbolList[I];
    printf("%d %d %u %s\n", (int)S->P1X, (int)S->P1Y, (unsigned)S->PayloadLength, (const char*)S->Payload);
  }
  PtQRDecodeFree(&Result);
  return 0;
}
