#include "kit/QRScanner.h"

// ZBar's C++ part must come before zxing-cpp, whose error macros clash with its names.
#include <zbar.h>
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#if __has_include(<ZXing/Version.h>)
#include <ZXing/Version.h>
#else
#include <ZXing/ZXVersion.h>
#endif

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// How a pass's picture relates to the caller's: pass = caller * Scale + Offset.
struct TPass {
  std::shared_ptr<const TLumImage> Image;
  int Offset = 0;
  int Scale = 1;
};

// The outer corners of a symbol in a pass's picture, clockwise from the top-left one.
struct TCorners {
  ZXing::PointF TL, TR, BR, BL;
};

struct TRawSymbol {
  std::string Bytes;
  TCorners Corners;
};

using TDecoder = std::vector<TRawSymbol> (*)(const TLumImage&);

// Pixels that ZBar scans in full; a picture n times larger is scanned on every n-th line.
constexpr double ZBarPixels = 1'000'000;

// Enlargements tried when nothing else found a code, each only while the enlarged picture stays within
// its bound: beyond these the passes cost more than they find on the sample sets (4x only reaches the
// smallest codes, 1 device pixel a module smoothed by a browser's scaling).
struct TEnlargement {
  int Factor;
  long MaxPixels;
};
constexpr std::array<TEnlargement, 3> EnlargementSteps{{{2, 4'500'000}, {3, 4'500'000}, {4, 1'000'000}}};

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

// Bytes in code page From, in code page To; nothing when they are not wholly valid in From or cannot
// be written in To.
std::optional<std::string> Converted(const char* To, const char* From, const std::string& Bytes) {
  const iconv_t Converter = iconv_open(To, From);
  if (Converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string Out(Bytes.size() * 4 + 4, '\0');  // no code page here makes more than four bytes of one
  char* In = const_cast<char*>(Bytes.data());
  size_t InLeft = Bytes.size();
  char* Next = Out.data();
  size_t OutLeft = Out.size();
  const bool Whole = iconv(Converter, &In, &InLeft, &Next, &OutLeft) != size_t(-1) && InLeft == 0;
  iconv_close(Converter);
  if (!Whole) return std::nullopt;
  Out.resize(Out.size() - OutLeft);
  return Out;
}

// The bytes read in the given code page, in UTF-8; nothing when they are not valid in it.
std::optional<std::string> ToUtf8(const char* CodePage, const std::string& Bytes) {
  return Converted("UTF-8", CodePage, Bytes);
}

std::string Latin1ToUtf8(const std::string& Bytes) {
  std::string Out;
  for (const char C : Bytes) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 0x80) {
      Out += C;
    } else {
      Out += static_cast<char>(0xC0 | Byte >> 6);
      Out += static_cast<char>(0x80 | (Byte & 0x3F));
    }
  }
  return Out;
}

}  // namespace

namespace {

// Whether Shift_JIS bytes show what only Japanese writes: full-width kana (lead bytes 0x82 and 0x83,
// which GBK gives only to rare characters), or a half-width voiced sound mark right after a half-width
// kana that takes it (ﾃﾞ, ﾊﾟ). GBK text read as Shift_JIS gives half-width kana too, but marks in
// such places seldom.
bool LooksJapanese(const std::string& Bytes) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Bytes[I]); };
  for (size_t I = 0; I < Bytes.size(); ++I) {
    const unsigned char B = Byte(I);
    const bool Lead = (B >= 0x81 && B <= 0x9F) || (B >= 0xE0 && B <= 0xFC);
    if (Lead && I + 1 < Bytes.size()) {
      const unsigned char T = Byte(++I);
      if ((B == 0x82 && T >= 0x9F && T <= 0xF1) || (B == 0x83 && T >= 0x40 && T <= 0x96)) return true;
      continue;
    }
    if (I + 1 < Bytes.size()) {
      const unsigned char Next = Byte(I + 1);
      const bool Voiced = Next == 0xDE && (B == 0xB3 || (B >= 0xB6 && B <= 0xC4) || (B >= 0xCA && B <= 0xCE));
      const bool SemiVoiced = Next == 0xDF && B >= 0xCA && B <= 0xCE;
      if (Voiced || SemiVoiced) return true;
    }
  }
  return false;
}

}  // namespace

std::string ByteDataAsUtf8(const std::string& Bytes) {
  if (IsUtf8(Bytes)) return Bytes;
  if (LooksJapanese(Bytes))
    if (auto Text = ToUtf8("CP932", Bytes)) return *Text;
  if (auto Text = ToUtf8("GB18030", Bytes)) return *Text;
  return Latin1ToUtf8(Bytes);
}

namespace {

// Whether a text holds characters beyond ISO-8859-1.
bool BeyondLatin1(const std::string& Utf8) {
  for (size_t I = 0; I < Utf8.size(); ++I) {
    const auto Byte = static_cast<unsigned char>(Utf8[I]);
    if (Byte >= 0xC4) return true;  // lead bytes of U+0100 and above
  }
  return false;
}

// A symbol with a Kanji segment is Japanese: its byte segments, which zxing-cpp rendered as ISO-8859-1,
// are Shift_JIS too. The text is put back into Shift_JIS bytes and read as such; as it stands where
// that fails.
std::string JapaneseText(const std::string& Rendered) {
  std::string Bytes;
  for (size_t I = 0; I < Rendered.size();) {
    const auto Lead = static_cast<unsigned char>(Rendered[I]);
    const size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    const std::string Character = Rendered.substr(I, Length);
    I += Length;
    if (Lead < 0xC4) {  // up to U+00FF: a byte of a byte segment
      Bytes += Length == 1 ? Character[0] : static_cast<char>((Lead & 0x03) << 6 | (Character[1] & 0x3F));
      continue;
    }
    const std::optional<std::string> ShiftJis = Converted("CP932", "UTF-8", Character);
    if (!ShiftJis) return Rendered;
    Bytes += *ShiftJis;
  }
  return ToUtf8("CP932", Bytes).value_or(Rendered);
}

// The text as UTF-8. An ECI says what the bytes are, and so does Kanji mode (Shift_JIS, fixed by the
// standard). Byte data without an ECI is read as ByteDataAsUtf8 says, whatever zxing-cpp would guess:
// many generators write UTF-8 without saying so, older Chinese ones GBK, and GBK is often also valid
// Shift_JIS (half-width katakana). zxing-cpp is told to render byte data as ISO-8859-1, so a text with
// characters beyond it came from a Kanji segment.
std::string TextOf(const ZXing::Result& R) {
  const ZXing::ByteArray& Bytes = R.bytes();
  std::string Text;
  try {
    Text = R.text();
  } catch (const std::exception&) {
    // zxing-cpp 2.3 refuses to render some byte data ("Unexpected charcode"); the bytes still speak.
    return ByteDataAsUtf8(std::string(Bytes.begin(), Bytes.end()));
  }
  if (R.hasECI()) return Text;
  if (BeyondLatin1(Text)) return JapaneseText(Text);
  return ByteDataAsUtf8(std::string(Bytes.begin(), Bytes.end()));
}

// zxing-cpp 2 calls its options ReaderOptions and can try the inverted symbol itself; the kit's own
// inverted pass does that already (and also where the plain pass found a code), so it is left off.
#if ZXING_VERSION_MAJOR >= 2
using TReaderOptions = ZXing::ReaderOptions;
#else
using TReaderOptions = ZXing::DecodeHints;
#endif

TReaderOptions Hints() {
  TReaderOptions H;
  H.setFormats(ZXing::BarcodeFormat::QRCode);
  H.setTryHarder(true);
  H.setTryRotate(true);
#if ZXING_VERSION_MAJOR >= 2
  H.setTryInvert(false);
  H.setTextMode(ZXing::TextMode::Plain);  // the text as 1.x gave it: byte data in the character set below
#endif
  H.setCharacterSet("ISO-8859-1");  // byte data as its bytes; TextOf reads them
  return H;
}

TCorners CornersOf(const ZXing::Result& R) {
  const auto& Q = R.position();
  return {ZXing::PointF(Q.topLeft()), ZXing::PointF(Q.topRight()), ZXing::PointF(Q.bottomRight()),
          ZXing::PointF(Q.bottomLeft())};
}

// Symbols of a structured-append sequence (one text printed as 2 to 16 codes) are joined, in sequence
// order, into one text at the place of the first of them found; a sequence with symbols missing is left
// out whole, so that no fragment of a link is ever handed on.
std::vector<TRawSymbol> ReadWithZXing(const TLumImage& Image) {
  const ZXing::ImageView View(Image.Pixels.data(), Image.Width, Image.Height, ZXing::ImageFormat::Lum, Image.Width);
  ZXing::Results Valid;  // only symbols whose error correction succeeded
  for (ZXing::Result& R : ZXing::ReadBarcodes(View, Hints()))
    if (R.isValid()) Valid.push_back(std::move(R));
  std::vector<TRawSymbol> Found;
  std::vector<std::string> Sequences;
  for (const ZXing::Result& R : Valid) {
    if (!R.isPartOfSequence()) {
      Found.push_back({TextOf(R), CornersOf(R)});
      continue;
    }
    if (std::find(Sequences.begin(), Sequences.end(), R.sequenceId()) != Sequences.end()) continue;
    Sequences.push_back(R.sequenceId());
    ZXing::Results Members;
    std::copy_if(Valid.begin(), Valid.end(), std::back_inserter(Members),
                 [&](const ZXing::Result& M) { return M.isPartOfSequence() && M.sequenceId() == R.sequenceId(); });
    const ZXing::Result Joined = ZXing::MergeStructuredAppendSequence(Members);
    if (Joined.isValid()) Found.push_back({TextOf(Joined), CornersOf(R)});
  }
  return Found;
}

// ZBar reads QR codes only, tries the inverted picture itself, and reports a symbol only when its
// error correction succeeded.
std::vector<TRawSymbol> ReadWithZBar(const TLumImage& Image) {
  using namespace zbar;
  const std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> Scanner(
      zbar_image_scanner_create(), &zbar_image_scanner_destroy);
  zbar_image_scanner_set_config(Scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(Scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(Scanner.get(), ZBAR_NONE, ZBAR_CFG_TEST_INVERTED, 1);
  zbar_image_scanner_set_config(Scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);  // the bytes, read as ours
  // ZBar's time grows with the lines it scans times the edges it meets on them, which on a busy picture
  // is nearly every pixel. Beyond a crop's size it scans every n-th line and column, so that a whole
  // screen costs what a crop does; a code that ZBar, rather than zxing-cpp, is there for (blurred, no
  // quiet zone) has large modules in such a picture, and each finder pattern is still crossed.
  const int Density = std::max(1, static_cast<int>(std::ceil(double(Image.Width) * Image.Height / ZBarPixels)));
  zbar_image_scanner_set_config(Scanner.get(), ZBAR_NONE, ZBAR_CFG_X_DENSITY, Density);
  zbar_image_scanner_set_config(Scanner.get(), ZBAR_NONE, ZBAR_CFG_Y_DENSITY, Density);
  const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> Picture(zbar_image_create(), &zbar_image_destroy);
  zbar_image_set_format(Picture.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(Picture.get(), static_cast<unsigned>(Image.Width), static_cast<unsigned>(Image.Height));
  zbar_image_set_data(Picture.get(), Image.Pixels.data(), Image.Pixels.size(), nullptr);
  std::vector<TRawSymbol> Found;
  if (zbar_scan_image(Scanner.get(), Picture.get()) <= 0) return Found;
  for (const zbar_symbol_t* S = zbar_image_first_symbol(Picture.get()); S; S = zbar_symbol_next(S)) {
    if (zbar_symbol_get_type(S) != ZBAR_QRCODE || zbar_symbol_get_loc_size(S) != 4) continue;
    const auto At = [S](unsigned I) { return ZXing::PointF(zbar_symbol_get_loc_x(S, I), zbar_symbol_get_loc_y(S, I)); };
    // ZBar lists the corners counter-clockwise from the top-left one.
    Found.push_back({ByteDataAsUtf8(std::string(zbar_symbol_get_data(S), zbar_symbol_get_data_length(S))),
                     {At(0), At(3), At(2), At(1)}});
  }
  return Found;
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

double Distance(ZXing::PointF A, ZXing::PointF B) { return std::hypot(A.x - B.x, A.y - B.y); }

// The symbol's size in modules (17 + 4 x version), measured on its top-left finder pattern: along the
// diagonal from the outer corner the finder shows dark, light, dark, light, dark over 7 modules.
int ModuleCount(const TLumImage& Image, const TCorners& C) {
  constexpr int Fallback = 25;
  const double Diagonal = Distance(C.TL, C.BR);
  const double Side = (Distance(C.TL, C.TR) + Distance(C.TL, C.BL) + Distance(C.BR, C.TR) + Distance(C.BR, C.BL)) / 4;
  if (Diagonal < 8 || Side < 8) return Fallback;
  const double DX = (C.BR.x - C.TL.x) / Diagonal, DY = (C.BR.y - C.TL.y) / Diagonal;
  std::vector<int> Samples;
  constexpr double Step = 0.25;
  for (double T = 0; T < Diagonal / 2; T += Step) {
    const int X = static_cast<int>(std::lround(C.TL.x + DX * T)), Y = static_cast<int>(std::lround(C.TL.y + DY * T));
    if (X < 0 || Y < 0 || X >= Image.Width || Y >= Image.Height) break;
    Samples.push_back(Image.Pixels[size_t(Y) * Image.Width + X]);
  }
  if (Samples.empty()) return Fallback;
  const auto [Low, High] = std::minmax_element(Samples.begin(), Samples.end());
  const int Threshold = (*Low + *High) / 2;
  // Which side is dark: the finder's outer ring, at the corner.
  const bool DarkFirst = Samples.front() < Threshold || Samples[std::min<size_t>(4, Samples.size() - 1)] < Threshold;
  const auto Dark = [&](int V) { return (V < Threshold) == DarkFirst; };
  size_t I = 0;
  while (I < Samples.size() && !Dark(Samples[I])) ++I;  // a corner point may sit just outside the ring
  int Runs = 0;
  for (bool Was = true; I < Samples.size(); ++I)
    if (Dark(Samples[I]) != Was) {
      Was = !Was;
      if (++Runs == 5) break;
    }
  if (Runs < 5) return Fallback;
  const double Module = I * Step / 7.0 / std::sqrt(2.0);
  const double Modules = Side / Module;
  const int Version = std::clamp(static_cast<int>(std::lround((Modules - 17) / 4)), 1, 40);
  return 17 + 4 * Version;
}

// The finder's centre lies 3.5 modules inside its outer corner, along both sides.
TIntPoint FinderCentre(ZXing::PointF From, ZXing::PointF A, ZXing::PointF B, double F, const TPass& Pass) {
  const double X = From.x + (A.x - From.x) * F + (B.x - From.x) * F;
  const double Y = From.y + (A.y - From.y) * F + (B.y - From.y) * F;
  return {static_cast<int>(std::lround((X - Pass.Offset) / Pass.Scale)),
          static_cast<int>(std::lround((Y - Pass.Offset) / Pass.Scale))};
}

// The same symbol found twice: the same text at the same place.
bool SameSymbol(const TFoundSymbol& A, const TFoundSymbol& B) {
  return A.Bytes == B.Bytes && std::abs(A.Finder[0].X - B.Finder[0].X) < 8 &&
         std::abs(A.Finder[0].Y - B.Finder[0].Y) < 8;
}

std::vector<TFoundSymbol> Read(const TPass& Pass, TDecoder Decoder) {
  std::vector<TFoundSymbol> Found;
  for (const TRawSymbol& Raw : Decoder(*Pass.Image)) {
    const TCorners& C = Raw.Corners;
    const double F = 3.5 / ModuleCount(*Pass.Image, C);
    TFoundSymbol S{Raw.Bytes,
                   {FinderCentre(C.TL, C.TR, C.BL, F, Pass), FinderCentre(C.TR, C.TL, C.BR, F, Pass),
                    FinderCentre(C.BL, C.BR, C.TL, F, Pass)}};
    if (std::none_of(Found.begin(), Found.end(), [&](const TFoundSymbol& Other) { return SameSymbol(Other, S); }))
      Found.push_back(std::move(S));
  }
  return Found;
}

// Catmull-Rom weights for a sample at fraction T between the second and third of four pixels.
std::array<float, 4> CubicWeights(float T) {
  const float T2 = T * T, T3 = T2 * T;
  return {(-T3 + 2 * T2 - T) / 2, (3 * T3 - 5 * T2 + 2) / 2, (-3 * T3 + 4 * T2 + T) / 2, (T3 - T2) / 2};
}

}  // namespace

TLumImage Enlarged(const TLumImage& Image, int Factor) {
  TLumImage Out{Image.Width * Factor, Image.Height * Factor, {}};
  Out.Pixels.resize(size_t(Out.Width) * Out.Height);
  // One factor gives one set of source offsets and weights, the same on both axes.
  struct TTap {
    int Offset;
    std::array<float, 4> Weights;
  };
  std::vector<TTap> Taps(static_cast<size_t>(Factor));
  for (int K = 0; K < Factor; ++K) {
    const float S = (K + 0.5f) / Factor - 0.5f;
    const int Base = static_cast<int>(std::floor(S));
    Taps[size_t(K)] = {Base, CubicWeights(S - Base)};
  }
  // Rows first, then columns: the same sums in the same order as the 4 x 4 kernel, in a quarter of the work.
  std::vector<float> Rows(size_t(Out.Width) * Image.Height);
  for (int Y = 0; Y < Image.Height; ++Y) {
    const std::uint8_t* Source = &Image.Pixels[size_t(Y) * Image.Width];
    float* Row = &Rows[size_t(Y) * Out.Width];
    for (int X = 0; X < Out.Width; ++X) {
      const TTap& T = Taps[size_t(X % Factor)];
      const int SX = X / Factor + T.Offset - 1;
      float Line = 0;
      for (int I = 0; I < 4; ++I) Line += T.Weights[size_t(I)] * Source[std::clamp(SX + I, 0, Image.Width - 1)];
      Row[X] = Line;
    }
  }
  for (int Y = 0; Y < Out.Height; ++Y) {
    const TTap& T = Taps[size_t(Y % Factor)];
    const int SY = Y / Factor + T.Offset - 1;
    std::array<const float*, 4> From;
    for (int J = 0; J < 4; ++J) From[size_t(J)] = &Rows[size_t(std::clamp(SY + J, 0, Image.Height - 1)) * Out.Width];
    std::uint8_t* Dest = &Out.Pixels[size_t(Y) * Out.Width];
    for (int X = 0; X < Out.Width; ++X) {
      float Sum = 0;
      for (int J = 0; J < 4; ++J) Sum += T.Weights[size_t(J)] * From[size_t(J)][X];
      Dest[X] = static_cast<std::uint8_t>(std::clamp(Sum + 0.5f, 0.0f, 255.0f));
    }
  }
  return Out;
}

TLumImage LuminanceOfBGRX(const std::uint8_t* Pixels, int Width, int Height, int Stride) {
  TLumImage Out{Width, Height, std::vector<std::uint8_t>(size_t(Width) * Height)};
  for (int Y = 0; Y < Height; ++Y) {
    const std::uint8_t* Row = Pixels + size_t(Y) * Stride;
    std::uint8_t* Dest = &Out.Pixels[size_t(Y) * Width];
    for (int X = 0; X < Width; ++X, Row += 4)
      Dest[X] = static_cast<std::uint8_t>((Row[0] * 29 + Row[1] * 150 + Row[2] * 77) >> 8);
  }
  return Out;
}

namespace {

struct TStep {
  std::function<TPass()> Make;
  TDecoder Decoder;
  // The inverted form of the step before: run also when that one found something, and what it finds
  // besides is listed after it (a light-on-dark code beside a dark-on-light one).
  bool Companion = false;
};

using TImageRef = std::shared_ptr<const TLumImage>;

// A picture made once, on first use, for the steps that share it.
class TShared {
public:
  explicit TShared(std::function<TLumImage()> Make) : FMake(std::move(Make)) {}
  TImageRef Get() {
    std::call_once(FOnce, [this] { FImage = std::make_shared<const TLumImage>(FMake()); });
    return FImage;
  }

private:
  std::function<TLumImage()> FMake;
  std::once_flag FOnce;
  TImageRef FImage;
};

// What the steps give when run one after another until one finds something (with its companion, if it
// has one), but on two threads: each takes the next step not yet begun, and a step after one that found
// something is not begun, but for that one's companion. So that the call never waits for work that turns
// out unwanted, a step other than a companion begins only once every step before it has ended; only a
// companion whose own step ended without a find may still be running then (a light-on-dark code is the
// rare case, and the wait it costs then is the price of keeping the two threads busy otherwise).
class TSearch {
public:
  explicit TSearch(const std::vector<TStep>& Steps) : FSteps(Steps), FFound(Steps.size()), FEnded(Steps.size()) {}

  std::vector<TFoundSymbol> Run() {
    std::thread Helper;
    try {
      Helper = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No second thread: this one runs every step.
    }
    Work();
    if (Helper.joinable()) Helper.join();
    if (FFailure) std::rethrow_exception(FFailure);
    return Result();
  }

private:
  bool Wanted(size_t I) const {
    const size_t W = FWinner;
    return I < FSteps.size() && (I < W || (I == W + 1 && FSteps[I].Companion));
  }

  // Whether step I may begin: every step before it has ended, or is a companion of a step that found
  // nothing.
  bool MayBegin(size_t I) const {
    if (FSteps[I].Companion) return true;
    for (size_t J = 0; J < I; ++J)
      if (!FEnded[J] && !(FSteps[J].Companion && FEnded[J - 1] && FFound[J - 1].empty())) return false;
    return true;
  }

  void Work() {
    for (size_t I; Wanted(I = FNext++);) {
      {
        std::unique_lock Lock(FMutex);
        FStepEnded.wait(Lock, [&] { return MayBegin(I); });
      }
      std::vector<TFoundSymbol> Found;
      try {
        if (Wanted(I)) Found = Read(FSteps[I].Make(), FSteps[I].Decoder);
      } catch (...) {
        const std::lock_guard Lock(FMutex);
        FFailure = std::current_exception();
        FWinner = 0;  // nothing more is begun
      }
      if (!Found.empty())
        for (size_t Best = FWinner; I < Best && !FWinner.compare_exchange_weak(Best, I);) {
        }
      const std::lock_guard Lock(FMutex);
      FFound[I] = std::move(Found);
      FEnded[I] = true;
      FStepEnded.notify_all();
    }
  }

  std::vector<TFoundSymbol> Result() {
    const size_t W = FWinner;
    if (W >= FSteps.size()) return {};
    std::vector<TFoundSymbol> Result = std::move(FFound[W]);
    if (W + 1 < FSteps.size() && FSteps[W + 1].Companion)
      for (TFoundSymbol& S : FFound[W + 1])
        if (std::none_of(Result.begin(), Result.end(), [&](const TFoundSymbol& R) { return SameSymbol(R, S); }))
          Result.push_back(std::move(S));
    return Result;
  }

  const std::vector<TStep>& FSteps;
  std::atomic<size_t> FNext{0}, FWinner{FSteps.size()};
  std::mutex FMutex;
  std::condition_variable FStepEnded;
  std::vector<std::vector<TFoundSymbol>> FFound;
  std::vector<bool> FEnded;
  std::exception_ptr FFailure;
};

}  // namespace

std::vector<TFoundSymbol> ScanQRCodes(const TLumImage& Image) {
  const int Border = std::min(256, std::max(Image.Width, Image.Height) / 5 + 8);
  const long Area = long(Image.Width + 2 * Border) * (Image.Height + 2 * Border);
  const TImageRef Source(TImageRef(), &Image);  // the caller's picture, not copied: the steps end here
  // A light border helps zxing-cpp with codes cropped without their quiet zone only where ZBar, which
  // reads those, has not run before: on the enlarged pictures. Each enlargement is made once; its
  // inverted form is the enlargement inverted (the same picture within one grey level).
  std::vector<TStep> Steps{
      {[Source] { return TPass{Source}; }, ReadWithZXing},
      {[Source] { return TPass{std::make_shared<const TLumImage>(Inverted(*Source))}; }, ReadWithZXing, true},
      {[Source] { return TPass{Source}; }, ReadWithZBar},
  };
  for (const auto [Factor, MaxPixels] : EnlargementSteps) {
    if (Area * Factor * Factor > MaxPixels) continue;
    const auto Big =
        std::make_shared<TShared>([Source, Border, Factor] { return Enlarged(Padded(*Source, Border), Factor); });
    const int Offset = Border * Factor;
    Steps.push_back({[=, F = Factor] { return TPass{Big->Get(), Offset, F}; }, ReadWithZXing});
    Steps.push_back({[=, F = Factor] {
                       return TPass{std::make_shared<const TLumImage>(Inverted(*Big->Get())), Offset, F};
                     },
                     ReadWithZXing, true});
  }
  return TSearch(Steps).Run();
}
