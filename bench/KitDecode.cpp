// A command-line decoder over the kit, for scoring it on picture sets: prints each decoded text on a
// line of its own (backslash, LF and CR escaped) and, on standard error, "TIME 0 <decode ms>".
#include "kit/PtQRDecode.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kit_decode PICTURE\n");
    return 2;
  }
  TQRDecodeParams Params{0, 0, 0, 0, 0};
  TQRDecodeResult Result;
  PtQRDecodeInit(&Result);
  const auto Start = std::chrono::steady_clock::now();
  const std::int32_t Status = PtQRDecodeFromFile(argv[1], &Params, &Result);
  const std::chrono::duration<double, std::milli> Took = std::chrono::steady_clock::now() - Start;
  for (std::uint32_t I = 0; I < Result.SymbolCount; ++I) {
    const TQRSymbol& S = Result.SymbolList[I];
    std::string Line;
    for (std::uint32_t K = 0; K < S.PayloadLength; ++K) {
      const char C = static_cast<char>(S.Payload[K]);
      Line += C == '\\' ? "\\\\" : C == '\n' ? "\\n" : C == '\r' ? "\\r" : std::string(1, C);
    }
    std::printf("%s\n", Line.c_str());
  }
  std::fprintf(stderr, "TIME 0 %.2f\n", Took.count());
  PtQRDecodeFree(&Result);
  return Status == QR_DECODE_OK ? 0 : 1;
}
