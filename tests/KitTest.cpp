// The decoding kit through its C interface, and its decode rate on a generated set of screen-like crops.
#include "decoder/PtBarcodeDec.h"
#include "tests/support/QrImage.h"
#include "toolkit/Bitmap.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// Outlives the C result record: DecodeImage fills it before releasing that record. The coordinates
// in Symbols stay usable, but their Payload pointers lead to storage of the released record and
// must not be followed, so the texts are kept apart in Texts.
struct TDecoded {
  std::int32_t Status = -1;
  std::vector<std::string> Texts;
  std::vector<TQRSymbol> Symbols;
};

// Decodes a picture through the in-memory call.
TDecoded DecodeImage(const QImage& Image, std::uint32_t MaxSymbols = 0) {
  // Brings any source format to four bytes a pixel, since the call gets a bare pointer and sizes
  // with nothing to tell it the format.
  const QImage Pixels = Image.convertToFormat(QImage::Format_RGB32);
  TQRDecodeParams Params{0, 0, 0, 0, MaxSymbols};
  TQRDecodeResult Result;
  // Comes before the decode, so that the list is null and the count 0 whatever the call then does;
  // the loop below reads the count without looking at the status.
  PtQRDecodeInit(&Result);
  TDecoded D;
  D.Status =
      PtQRDecode(Pixels.constBits(), Pixels.width(), Pixels.height(), int(Pixels.bytesPerLine()), &Params, &Result);
  for (std::uint32_t I = 0; I < Result.SymbolCount; ++I) {
    const TQRSymbol& S = Result.SymbolList[I];
    // Built from pointer and length, not as a C string, so a zero byte inside a payload does not
    // cut the text short.
    D.Texts.emplace_back(reinterpret_cast<const char*>(S.Payload), S.PayloadLength);
    D.Symbols.push_back(S);
  }
  // Must stay after the loop, which still reads the payloads through the record.
  PtQRDecodeFree(&Result);
  return D;
}

// Writes a grey one-bit PNG file of Width x Height white pixels.
void WriteWhitePng(const std::string& FileName, std::uint32_t Width, std::uint32_t Height) {
  // Lays out one PNG chunk: the data length, a four-letter type, the data and a checksum. The
  // length counts the data alone, so the 13-byte header chunk starts with 00 00 00 0D and the
  // closing chunk with four zeros.
  const auto Chunk = [](const char* Type, const std::string& Data) {
    std::string Out(4, 0), Typed = std::string(Type, 4) + Data;
    for (int I = 0; I < 4; ++I) Out[I] = static_cast<char>(Data.size() >> (24 - 8 * I));
    // The checksum covers type and data but not the length, hence the joined string Typed.
    const uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Typed.data()), static_cast<uInt>(Typed.size()));
    std::string Tail(4, 0);
    for (int I = 0; I < 4; ++I) Tail[I] = static_cast<char>(Crc >> (24 - 8 * I));
    return Out + Typed + Tail;
  };
  // The bytes not set below stay zero, which in PNG means grey samples, the standard compression
  // and filter methods, and no interlacing.
  std::string Header(13, 0);
  // Both sizes are stored with the high byte first, whatever the host's order: 20000 is 0x4E20 and
  // becomes 00 00 4E 20.
  for (int I = 0; I < 4; ++I) {
    Header[I] = static_cast<char>(Width >> (24 - 8 * I));
    Header[4 + I] = static_cast<char>(Height >> (24 - 8 * I));
  }
  Header[8] = 1;  // one bit a pixel, grey
  // One filter byte, then the pixels rounded up to whole bytes: a width of 20000 gives 1 + 2500 =
  // 2501 bytes. Set bits are white.
  std::string Row(1 + (Width + 7) / 8, '\xff');
  Row[0] = 0;  // no filter
  std::string Raw;
  for (std::uint32_t Y = 0; Y < Height; ++Y) Raw += Row;
  std::string Packed(compressBound(static_cast<uLong>(Raw.size())), 0);
  // Goes in as the room available and comes back as the bytes written; without the resize below,
  // the data chunk would carry the unused tail of the buffer.
  uLongf Size = static_cast<uLongf>(Packed.size());
  compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Raw.data()),
            static_cast<uLong>(Raw.size()), 9);
  Packed.resize(Size);
  QFile File(QString::fromStdString(FileName));
  // A fatal assertion leaves this helper alone, not the test that called it, and needs a function
  // returning void.
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  // The signature is given with its length of 8, and the chunks must stand in this order: header,
  // data, end.
  const std::string Png =
      std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Header) + Chunk("IDAT", Packed) + Chunk("IEND", "");
  File.write(Png.data(), static_cast<qint64>(Png.size()));
}

// Gives each test a temporary directory of its own, removed with the fixture, so file names may
// repeat between tests.
struct TKitFiles : ::testing::Test {
  QTemporaryDir Dir;
  std::string Path(const char* Name) const {
    return QDir(Dir.path()).filePath(QString::fromLatin1(Name)).toStdString();
  }
  // Leaves the record filled for the caller, who must release it whatever the status. Params is
  // taken by reference so that a test can look at what the call did to it.
  std::int32_t FromFile(const std::string& FileName, TQRDecodeResult& Result, TQRDecodeParams& Params) {
    PtQRDecodeInit(&Result);
    return PtQRDecodeFromFile(FileName.c_str(), &Params, &Result);
  }
};

TEST_F(TKitFiles, StatusesForFilesThatCannotBeDecoded) {
  const std::string Text = Path("not-an-image.bmp");
  FILE* F = fopen(Text.c_str(), "wb");
  fputs("this is not a picture", F);
  fclose(F);
  const std::string Empty = Path("empty.bmp");
  // Its pixels are never set; the file matters for its header alone.
  QImage One(1, 1, QImage::Format_RGB32);
  ASSERT_TRUE(SaveBitmap32(One, QString::fromStdString(Empty)));
  {  // turn it into a bitmap of 0 x 0 pixels
    FILE* E = fopen(Empty.c_str(), "r+b");
    const std::int32_t Zero = 0;
    // In a bitmap file the width stands at byte 18 and the height at byte 22, so two four-byte
    // writes in a row clear both.
    fseek(E, 18, SEEK_SET);
    fwrite(&Zero, 4, 1, E);
    fwrite(&Zero, 4, 1, E);
    fclose(E);
  }
  const std::string HeaderOnly = Path("header-only.bmp");
  {  // a 99 x 99 24-bit bitmap whose file ends where its pixels would begin
    ASSERT_TRUE(QImage(99, 99, QImage::Format_RGB888).save(QString::fromStdString(HeaderOnly), "BMP"));
    // Read from byte 10 of the file, not assumed, because the image writer decides how long its
    // headers are. Cutting the file there leaves the headers whole and not one byte of pixels.
    std::uint32_t PixelOffset = 0;
    FILE* H = fopen(HeaderOnly.c_str(), "rb");
    fseek(H, 10, SEEK_SET);
    ASSERT_EQ(fread(&PixelOffset, 4, 1, H), 1u);
    fclose(H);
    ASSERT_TRUE(QFile::resize(QString::fromStdString(HeaderOnly), PixelOffset));
  }
  const struct {
    std::string File;
    std::int32_t Status;
  } Cases[] = {{Path("missing.bmp"), QR_DECODE_UNREADABLE},
               {Text, QR_DECODE_UNREADABLE},
               {Empty, QR_DECODE_NO_PIXELS},
               {HeaderOnly, QR_DECODE_NO_PIXELS}};
  for (const auto& C : Cases) {
    TQRDecodeResult Result;
    // The region starts non-zero, so the sum of 0 checked below shows that the call cleared the
    // four fields even though it failed.
    TQRDecodeParams Params{1, 2, 3, 4, 0};
    EXPECT_EQ(FromFile(C.File, Result, Params), C.Status) << C.File;
    // The array is handed out before the file is read, so the record must be freed after any status.
    EXPECT_NE(Result.SymbolList, nullptr);
    EXPECT_EQ(Result.SymbolCount, 0u);
    EXPECT_EQ(Params.RegionLeft + Params.RegionTop + Params.RegionRight + Params.RegionBottom, 0u);
    PtQRDecodeFree(&Result);
    // Release also empties the record, which is what makes a second release harmless.
    EXPECT_EQ(Result.SymbolList, nullptr);
  }
}

TEST_F(TKitFiles, ReadsTheBitmapsTheProgramWritesAnd24BitBitmapsAndPng) {
  // Off centre on an odd width (24-bit rows padded): a row read upside down or shifted moves the symbol.
  const QImage Code = OnCanvas(MakeQrImage("http://files.example/app.apk", 4), {301, 260}, {20, 70});
  ASSERT_TRUE(SaveBitmap32(Code, QString::fromStdString(Path("32.bmp"))));
  ASSERT_TRUE(Code.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(Path("24.bmp")), "BMP"));
  ASSERT_TRUE(Code.save(QString::fromStdString(Path("code.png")), "PNG"));
  {  // the 32-bit file stored top-down: a negative height, the rows in reading order
    QFile In(QString::fromStdString(Path("32.bmp")));
    ASSERT_TRUE(In.open(QIODevice::ReadOnly));
    QByteArray Bytes = In.readAll();
    // 54 is the 14-byte file header plus a 40-byte info header; the slices below hold only while
    // SaveBitmap32 writes exactly that layout.
    const qsizetype Row = 301 * 4, Pixels = 54;
    QByteArray Flipped = Bytes.left(Pixels);
    // The source file keeps its bottom row first, so taking its rows from 259 down to 0 puts the
    // top row of the picture first.
    for (int Y = 259; Y >= 0; --Y) Flipped += Bytes.mid(Pixels + Y * Row, Row);
    const std::int32_t Height = -260;
    // Byte 22 holds the height; its minus sign is what marks the rows as top-down. Without it the
    // flipped rows would be read as an upside-down picture.
    Flipped.replace(22, 4, reinterpret_cast<const char*>(&Height), 4);
    QFile Out(QString::fromStdString(Path("top-down.bmp")));
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    Out.write(Flipped);
  }
  // The reference for the files below, as no file format has a part in it.
  const TDecoded InMemory = DecodeImage(Code);
  ASSERT_EQ(InMemory.Texts, std::vector<std::string>{"http://files.example/app.apk"});
  for (const char* Name : {"32.bmp", "24.bmp", "top-down.bmp", "code.png"}) {
    TQRDecodeResult Result;
    TQRDecodeParams Params{};
    ASSERT_EQ(FromFile(Path(Name), Result, Params), QR_DECODE_OK) << Name;
    ASSERT_EQ(Result.SymbolCount, 1u) << Name;
    const TQRSymbol& S = Result.SymbolList[0];
    const TQRSymbol& M = InMemory.Symbols[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Payload), S.PayloadLength), InMemory.Texts[0]) << Name;
    // Compared without tolerance: the four files hold the same pixels as the picture in memory, so
    // even one pixel of difference means rows or columns were read wrongly.
    EXPECT_EQ(std::vector<int>({S.P1X, S.P1Y, S.P2X, S.P2Y, S.P3X, S.P3Y, S.P4X, S.P4Y}),
              std::vector<int>({M.P1X, M.P1Y, M.P2X, M.P2Y, M.P3X, M.P3Y, M.P4X, M.P4Y}))
        << Name;
    PtQRDecodeFree(&Result);
  }
}

// Runs the C program as a separate process. It declares the records itself, so a changed field
// size, order or packing in the kit shows up here as wrong numbers or text, even where the C++
// tests still pass.
TEST_F(TKitFiles, APlainCCallerReadsEverySymbolFromTheDocumentedLayout) {
  QImage Canvas(900, 400, QImage::Format_RGB32);
  Canvas.fill(Qt::white);
  const std::vector<std::pair<QPoint, std::string>> Codes{
      {{10, 10}, "http://one.example/"}, {{320, 40}, "http://two.example/"}, {{620, 80}, "http://three.example/"}};
  {
    QPainter P(&Canvas);
    for (const auto& [At, Text] : Codes) P.drawImage(At, MakeQrImage(Text, 3));
  }
  ASSERT_TRUE(SaveBitmap32(Canvas, QString::fromStdString(Path("three.bmp"))));
  QProcess Caller;
  // KIT_C_CALLER has to be a string literal supplied by the build, naming the compiled C program.
  Caller.start(QStringLiteral(KIT_C_CALLER), {QString::fromStdString(Path("three.bmp"))});
  ASSERT_TRUE(Caller.waitForFinished(30000));
  const QStringList Lines = QString::fromUtf8(Caller.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // One status line and one line for each of the three codes.
  ASSERT_EQ(Lines.size(), 4) << Lines.join('|').toStdString();
  // The literal 1 pins the value of the success status for callers that do not use the kit's
  // header.
  EXPECT_EQ(Lines[0], QStringLiteral("status 1 count 3"));
  for (const auto& [At, Text] : Codes) {
    // The first finder's centre lies 4 quiet modules and 3.5 finder modules (3 px each) inside.
    const QString Expected = QStringLiteral("%1 %2 %3 %4")
                                 .arg(At.x() + 22)
                                 .arg(At.y() + 22)
                                 .arg(Text.size())
                                 .arg(QString::fromStdString(Text));
    // Looks for the code in any line, as the listing order is not under test here. The exact
    // distance is 7.5 modules of 3 px, 22.5 px, so 22 with a tolerance of 1 accepts either
    // rounding. Splitting at spaces works because the texts contain none.
    const bool Listed = std::any_of(Lines.begin() + 1, Lines.end(), [&](const QString& Line) {
      const QStringList F = Line.split(' ');
      return F.size() == 4 && std::abs(F[0].toInt() - (At.x() + 22)) <= 1 &&
             std::abs(F[1].toInt() - (At.y() + 22)) <= 1 && F[2].toInt() == int(Text.size()) &&
             F[3] == QString::fromStdString(Text);
    });
    EXPECT_TRUE(Listed) << Expected.toStdString() << " in " << Lines.join('|').toStdString();
  }
}

TEST_F(TKitFiles, APictureLargerThanAnyScreenIsRefusedBeforeItsPixelsAreRead) {
  // A PNG file of some 80 kB that declares 20000 x 20000 white pixels, one bit each.
  WriteWhitePng(Path("huge.png"), 20000, 20000);
  // The status alone would not tell whether the pixels were unpacked first; the time limit is
  // there to catch that.
  QElapsedTimer Clock;
  Clock.start();
  TQRDecodeResult Result;
  TQRDecodeParams Params{};
  EXPECT_EQ(FromFile(Path("huge.png"), Result, Params), QR_DECODE_NO_MEMORY);
  EXPECT_LT(Clock.elapsed(), 1000);
  EXPECT_EQ(Result.SymbolCount, 0u);
  PtQRDecodeFree(&Result);
  // Holds one row, 80000 bytes. The first call below has a stride of 0 and fails on that; the
  // second describes the one row correctly, so it is the width of 20000 itself that is refused.
  const std::vector<std::uint8_t> Row(4 * 20000);
  TQRDecodeResult Memory;
  PtQRDecodeInit(&Memory);
  EXPECT_EQ(PtQRDecode(Row.data(), 20000, 20000, 0 /* rows share one buffer */, &Params, &Memory), QR_DECODE_NO_PIXELS);
  EXPECT_EQ(PtQRDecode(Row.data(), 20000, 1, 4 * 20000, &Params, &Memory), QR_DECODE_NO_MEMORY);
  PtQRDecodeFree(&Memory);
}

TEST(Kit, RecordsAndReleaseRules) {
  EXPECT_EQ(PtQRDecodeInit(nullptr), nullptr);
  PtQRDecodeFree(nullptr);
  // Stands for an uninitialised record. Init has to overwrite the pointer without following or
  // releasing it, as address 1 holds no list.
  TQRDecodeResult Result{reinterpret_cast<TQRSymbol*>(0x1), 7};
  EXPECT_EQ(PtQRDecodeInit(&Result), &Result);
  EXPECT_EQ(Result.SymbolList, nullptr);
  EXPECT_EQ(Result.SymbolCount, 0u);
  PtQRDecodeFree(&Result);  // harmless on an emptied record
  PtQRDecodeFree(&Result);
}

TEST(Kit, AStrideThatCannotHoldARowIsRefusedWhateverTheWidth) {
  // Just one pixel, so both calls have to be refused before any pixel is read.
  const std::uint8_t Pixel[4] = {};
  // Worked out in signed 32-bit numbers, 4 * 0x20000001 is 0x80000004, which turns negative and
  // would seem to fit a stride of 4. The second call is the plain case: two pixels need 8 bytes.
  TQRDecodeParams Params{};
  TQRDecodeResult Result;
  PtQRDecodeInit(&Result);
  // Four bytes a pixel of 0x20000001 pixels do not fit in 32 bits; the check must not wrap.
  EXPECT_EQ(PtQRDecode(Pixel, 0x20000001, 1, 4, &Params, &Result), QR_DECODE_NO_PIXELS);
  EXPECT_EQ(PtQRDecode(Pixel, 2, 1, 4, &Params, &Result), QR_DECODE_NO_PIXELS);
  PtQRDecodeFree(&Result);
}

// Byte data without an ECI comes out whole, as UTF-8: UTF-8 as it is, GBK (as older Chinese generators
// write it) read as GB18030, anything else as ISO-8859-1.
TEST(Kit, TextsWithoutAnEciComeOutWholeInUtf8) {
  // Turns UTF-8 source text into the raw bytes an older generator would put in the symbol.
  const auto Encoded = [](const char* CodePage, const char* Utf8) {
    QStringEncoder Encoder(CodePage);
    EXPECT_TRUE(Encoder.isValid()) << CodePage;
    return QByteArray(Encoder.encode(QString::fromUtf8(Utf8))).toStdString();
  };
  // GB18030 contains GBK, so for characters that GBK has, this yields the GBK bytes.
  const auto Gbk = [&](const char* Utf8) { return Encoded("GB18030", Utf8); };
  // Bytes go into the symbol and Text must come out. In the French case the byte E9 is followed by
  // a space, which is valid neither in UTF-8 nor in GB18030, so the text falls through to
  // ISO-8859-1, where FF is ÿ.
  const struct {
    std::string Bytes, Text;
  } Cases[] = {
      {Gbk("http://host/file/中文.apk"), "http://host/file/中文.apk"},
      {Gbk("http://下载.example/应用/竹蜻蜓.apk"), "http://下载.example/应用/竹蜻蜓.apk"},
      {Gbk("竹蜻蜓 http://a.example/x.apk"), "竹蜻蜓 http://a.example/x.apk"},
      {Gbk("http://a.example/?名=值&说明=二维码下载"), "http://a.example/?名=值&说明=二维码下载"},
      {Gbk("WIFI:S:咖啡馆;T:WPA;P:密码1234;;"), "WIFI:S:咖啡馆;T:WPA;P:密码1234;;"},
      {Gbk("€ 欧元 ① ㈠"), "€ 欧元 ① ㈠"},
      {"http://host/文件.apk", "http://host/文件.apk"},
      {"caf\xE9 na\xEFve \xFF", "café naïve ÿ"},
      {"http://plain.example/app.apk", "http://plain.example/app.apk"},
  };
  for (const auto& C : Cases) {
    for (const int Module : {3, 5}) {
      const TDecoded D = DecodeImage(MakeQrImage(C.Bytes, Module));
      EXPECT_EQ(D.Texts, std::vector<std::string>{C.Text}) << C.Text << " module " << Module;
    }
  }
}

// GBK names that are also valid Shift_JIS (half-width katakana) are still GBK: byte data follows the
// documented order whatever zxing-cpp would guess. Shift_JIS only where Kanji mode or an ECI says so.
TEST(Kit, ChineseByteDataIsNeverReadAsJapanese) {
  // Short names in a Latin address leave few bytes to judge the charset by, which makes a wrong
  // guess likely.
  const char* const Names[] = {"应用市场", "支付宝",     "淘宝",     "京东",   "百度",     "微信",
                               "抖音",     "美团",       "拼多多",   "饿了么", "高德地图", "滴滴出行",
                               "哔哩哔哩", "网易云音乐", "今日头条", "小红书", "快手",     "知乎",
                               "携程旅行", "腾讯视频",   "爱奇艺",   "优酷",   "闲鱼",     "钉钉"};
  QStringEncoder Gbk("GB18030");
  for (const char* Name : Names) {
    const std::string Text = std::string("http://dl.example/") + Name + ".apk";
    const std::string Bytes = QByteArray(Gbk.encode(QString::fromStdString(Text))).toStdString();
    EXPECT_EQ(DecodeImage(MakeQrImage(Bytes, 3)).Texts, std::vector<std::string>{Text}) << Name;
  }
  // The other side of the rule: these symbols state their charset, the first through its mode and
  // the second through an ECI, so reading them as Shift_JIS is right.
  const QString Japanese = QStringLiteral("今度のバージョンでは文章の暗号化ができます。");
  const QString Marked = QStringLiteral("http://例え.jp/ｱﾌﾟﾘ.apk");
  EXPECT_EQ(DecodeImage(MakeQrImageInCharset(Japanese, "Shift_JIS", 3)).Texts,
            std::vector<std::string>{Japanese.toStdString()});  // Kanji mode
  EXPECT_EQ(DecodeImage(MakeQrImageInCharset(Marked, "Shift_JIS", 3)).Texts,
            std::vector<std::string>{Marked.toStdString()});  // byte mode with an ECI
}

// A damaged plain bitmap announcing a picture no screen reaches is refused from its header, whatever
// the header's size, before anything is allocated for its pixels.
TEST_F(TKitFiles, ABitmapHeaderAnnouncingAHugePictureIsRefusedBeforeItsPixels) {
  // Sizes besides the usual 40 are tried so that the refusal cannot hang on recognising one kind
  // of header. The pixel offset below stays 54 for each of them.
  for (const std::uint32_t HeaderSize : {40u, 41u, 52u, 64u, 108u, 124u, 200u}) {
    // Three ways to be too large: a huge area, a single side of 16385 with hardly any pixels, and
    // 81,000,000 pixels with the negative height of a top-down bitmap.
    for (const auto& [Width, Height] : {std::pair{1 << 20, 1024}, {16385, 1}, {9000, -9000}}) {
      // The whole file is 70 bytes: 54 of headers and 16 zero bytes where pixels would begin.
      std::string File(70, '\0');
      // Writes as many bytes as the argument's type has, so the casts at the calls set the field
      // widths. The bytes go out in host order, which must be little-endian to suit the format.
      const auto Put = [&](size_t At, auto Value) { std::memcpy(&File[At], &Value, sizeof Value); };
      File[0] = 'B', File[1] = 'M';
      Put(2, std::uint32_t(70));
      Put(10, std::uint32_t(54));  // pixels said to follow within the file
      Put(14, HeaderSize);
      Put(18, std::int32_t(Width));
      Put(22, std::int32_t(Height));
      // One plane and, in the next field, 24 bits a pixel, as in an ordinary bitmap, so that the
      // size is the reason for the refusal.
      Put(26, std::uint16_t(1));
      Put(28, std::uint16_t(24));
      const std::string Name = Path("damaged.bmp");
      FILE* F = fopen(Name.c_str(), "wb");
      fwrite(File.data(), 1, File.size(), F);
      fclose(F);
      TQRDecodeResult Result;
      TQRDecodeParams Params{};
      EXPECT_EQ(FromFile(Name, Result, Params), QR_DECODE_NO_MEMORY) << HeaderSize << " " << Width << "x" << Height;
      PtQRDecodeFree(&Result);
    }
  }
}

// The symbols of a structured-append sequence, as qrencode prints a text too long for one version 2
// code: Dir/sa-01.png, sa-02.png, ...
std::vector<QImage> StructuredSymbols(const QTemporaryDir& Dir, const std::string& Text) {
  QProcess Qrencode;
  // No text is given as an argument, so qrencode reads it from standard input. The program must be
  // found on the path.
  Qrencode.start("qrencode", {"-S", "-v", "2", "-l", "L", "-s", "3", "-o", Dir.filePath("sa.png")});
  Qrencode.write(Text.data(), static_cast<qint64>(Text.size()));
  // Ends the input; qrencode would otherwise go on waiting for more text until the time limit
  // below.
  Qrencode.closeWriteChannel();
  // Not a fatal assertion, as those cannot be used in a function that returns a value.
  EXPECT_TRUE(Qrencode.waitForFinished(10000));
  std::vector<QImage> Symbols;
  // Counts up from 1 and stops at the first number without a file. Dir must therefore be fresh, or
  // symbols of an earlier run would be taken along.
  for (int I = 1; QFile::exists(Dir.filePath(QString::asprintf("sa-%02d.png", I))); ++I)
    Symbols.push_back(QImage(Dir.filePath(QString::asprintf("sa-%02d.png", I))));
  return Symbols;
}

// Symbols side by side, in the order given, with a gap between them.
QImage SideBySide(const std::vector<QImage>& Symbols) {
  // A version 2 symbol has 25 modules, 33 with its quiet zone, so 99 px at 3 px a module. Steps of
  // 140 px leave 41 px between neighbours.
  QImage Row(int(Symbols.size()) * 140 + 20, 160, QImage::Format_RGB32);
  Row.fill(Qt::white);
  QPainter Painter(&Row);
  for (size_t I = 0; I < Symbols.size(); ++I) Painter.drawImage(int(I) * 140 + 10, 10, Symbols[I]);
  return Row;
}

// A link printed as several codes is one text, joined in sequence order, whatever order the codes stand
// in; a sequence with a code missing hands on no fragment of it.
TEST(Kit, AStructuredAppendSequenceIsOneTextAndAnIncompleteOneIsLeftOut) {
  const std::string Link =
      "http://host.example/files/some-rather-long-path/to/the/package-2026.apk?token=0123456789abcdef";
  QTemporaryDir Dir;
  const std::vector<QImage> Symbols = StructuredSymbols(Dir, Link);
  // Fatal, because the indices up to 3 used below depend on it.
  ASSERT_EQ(Symbols.size(), 4u);
  // Third, first, fourth, second: joining by position in the picture would give a scrambled link.
  const TDecoded Whole = DecodeImage(SideBySide({Symbols[2], Symbols[0], Symbols[3], Symbols[1]}));
  EXPECT_EQ(Whole.Status, QR_DECODE_OK);
  EXPECT_EQ(Whole.Texts, std::vector<std::string>{Link});
  // The third symbol is absent. The call still succeeds, with an empty list, not an error status.
  const TDecoded Incomplete = DecodeImage(SideBySide({Symbols[0], Symbols[1], Symbols[3]}));
  EXPECT_EQ(Incomplete.Status, QR_DECODE_OK);
  EXPECT_TRUE(Incomplete.Texts.empty());
  const QImage Other = MakeQrImage("http://other.example/a.apk", 3);
  // An incomplete sequence must not take an unrelated code in the same picture down with it.
  std::vector<QImage> Beside{Symbols[0], Symbols[1], Other};
  EXPECT_EQ(DecodeImage(SideBySide(Beside)).Texts, std::vector<std::string>{"http://other.example/a.apk"});
}

// A dark-on-light code and a light-on-dark one side by side are both listed, wherever each stands; the
// code the first pass finds comes first, and a code is never listed twice.
TEST(Kit, ANormalAndAnInvertedCodeSideBySideAreBothListed) {
  const QImage Normal = MakeQrImage("http://normal.example/a.apk", 4);
  QImage Light = MakeQrImage("http://inverted.example/b.apk", 4);
  // The quiet zone is inverted too, so the light code stands on a dark square of its own within
  // the white canvas.
  Light.invertPixels();
  for (const bool NormalLeft : {true, false}) {
    // The 40 extra pixels are 10 at each end and 20 between the two codes, for either order.
    QImage Both(Normal.width() + Light.width() + 40, std::max(Normal.height(), Light.height()) + 20,
                QImage::Format_RGB32);
    Both.fill(Qt::white);
    QPainter Painter(&Both);
    Painter.drawImage(NormalLeft ? 10 : Light.width() + 30, 10, Normal);
    Painter.drawImage(NormalLeft ? Normal.width() + 30 : 10, 10, Light);
    // Painting has to be over before the picture is read.
    Painter.end();
    // The same list is expected for both placements: the order follows the passes, not the
    // position in the picture.
    EXPECT_EQ(DecodeImage(Both).Texts,
              (std::vector<std::string>{"http://normal.example/a.apk", "http://inverted.example/b.apk"}))
        << NormalLeft;
  }
  // An inverted code is also found when no normal code is there for the first pass.
  EXPECT_EQ(DecodeImage(Light).Texts, std::vector<std::string>{"http://inverted.example/b.apk"});
}

TEST(Kit, PayloadBuffersAreZeroFilledAndKeepAZeroByteInside) {
  // The explicit length is needed: 18 characters, the zero byte and 4 more make 23, while a plain
  // C string would end after 18.
  const std::string Text("http://a.example/x\0tail", 23);
  const QImage Code = MakeQrImage(Text, 4);
  const QImage Pixels = Code.convertToFormat(QImage::Format_RGB32);
  TQRDecodeParams Params{};
  TQRDecodeResult Result;
  PtQRDecodeInit(&Result);
  // Calls the kit directly, not through DecodeImage, because the payload buffer has to be examined
  // before it is released.
  ASSERT_EQ(
      PtQRDecode(Pixels.constBits(), Pixels.width(), Pixels.height(), int(Pixels.bytesPerLine()), &Params, &Result),
      QR_DECODE_OK);
  ASSERT_EQ(Result.SymbolCount, 1u);
  const TQRSymbol& S = Result.SymbolList[0];
  EXPECT_EQ(S.PayloadLength, 23u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Payload), S.PayloadLength), Text);
  int NonZero = 0;
  // The zeros after the text let callers treat a payload as a C string, as the C program does when
  // it prints one.
  for (std::uint32_t I = S.PayloadLength; I < QR_PAYLOAD_BUFFER; ++I) NonZero += S.Payload[I] != 0;
  EXPECT_EQ(NonZero, 0);
  // Finder centres: P1 near the top-left finder, P4 the fourth corner of the parallelogram.
  EXPECT_NEAR(S.P1X, 4 * 4 + 14, 6);
  // Four quiet modules of 4 px and half a finder, 3.5 modules, put the centre at 16 + 14 = 30.
  EXPECT_NEAR(S.P1Y, 4 * 4 + 14, 6);
  // A QR code has no finder in its fourth corner, so this point is derived from the other three,
  // and exact equality holds.
  EXPECT_EQ(S.P4X, S.P2X + S.P3X - S.P1X);
  EXPECT_EQ(S.P4Y, S.P2Y + S.P3Y - S.P1Y);
  EXPECT_GT(S.P2X, S.P1X);
  EXPECT_GT(S.P3Y, S.P1Y);
  PtQRDecodeFree(&Result);
}

TEST(Kit, FinderCentresFollowTheSymbolsRealModuleCount) {
  // Texts of growing length give symbols of growing version: 21 up to 57 and more modules a side.
  for (const int Length : {10, 40, 120, 300}) {
    // The prefix has 17 characters, so the texts run from 27 to 317.
    const std::string Text = "http://f.example/" + std::string(static_cast<size_t>(Length), 'a');
    for (const int Module : {2, 3, 5}) {
      const QImage Code = MakeQrImage(Text, Module, 4);
      const TDecoded D = DecodeImage(Code);
      // Fatal, so that the list is known to hold a symbol before its front is taken.
      ASSERT_EQ(D.Texts, std::vector<std::string>{Text}) << Length << " " << Module;
      const TQRSymbol& S = D.Symbols.front();
      // At 2 px a module this is 8 + 7 = 15, at 5 px it is 20 + 17.5 = 37.5.
      const double Inside = 4 * Module + 3.5 * Module;  // quiet zone, then half a finder
      // The symbol is centred in its picture, so the far centres lie equally deep from the
      // opposite edge.
      const double Far = Code.width() - Inside;
      // Half a module, but at least one pixel: 1, 1.5 and 2.5 for the three sizes. Centres
      // computed from a wrong module count would drift further than that in the larger symbols.
      const double Slack = std::max(1.0, Module / 2.0);
      EXPECT_NEAR(S.P1X, Inside, Slack) << Length << " " << Module;
      EXPECT_NEAR(S.P1Y, Inside, Slack) << Length << " " << Module;
      EXPECT_NEAR(S.P2X, Far, Slack) << Length << " " << Module;
      EXPECT_NEAR(S.P2Y, Inside, Slack) << Length << " " << Module;
      EXPECT_NEAR(S.P3X, Inside, Slack) << Length << " " << Module;
      EXPECT_NEAR(S.P3Y, Far, Slack) << Length << " " << Module;
    }
  }
}

TEST(Kit, SeveralSymbolsStableOrderAndTheSymbolLimit) {
  QImage Canvas(900, 400, QImage::Format_RGB32);
  Canvas.fill(Qt::white);
  {
    // The inner block ends the painter before the canvas is decoded.
    QPainter P(&Canvas);
    P.drawImage(10, 10, MakeQrImage("http://one.example/", 3));
    P.drawImage(320, 40, MakeQrImage("http://two.example/", 3));
    P.drawImage(620, 80, MakeQrImage("http://three.example/", 3));
  }
  const TDecoded All = DecodeImage(Canvas);
  ASSERT_EQ(All.Status, QR_DECODE_OK);
  EXPECT_EQ(All.Texts.size(), 3u);
  // A second decode of the same picture must list the codes in the same order, so this compares
  // without sorting.
  EXPECT_EQ(DecodeImage(Canvas).Texts, All.Texts);
  // The limit cuts the list short and a limit above the number of codes changes nothing.
  EXPECT_EQ(DecodeImage(Canvas, 2).Texts.size(), 2u);
  EXPECT_EQ(DecodeImage(Canvas, 501).Texts.size(), 3u);
}

TEST(Kit, APictureWithoutACodeIsASuccessWithNoSymbol) {
  QImage Blank(300, 200, QImage::Format_RGB32);
  Blank.fill(QColor(240, 240, 240));
  const TDecoded D = DecodeImage(Blank);
  EXPECT_EQ(D.Status, QR_DECODE_OK);
  EXPECT_TRUE(D.Texts.empty());
}

// ---- The generated set of screen-like crops ----

QImage Scaled(const QImage& I, double Factor, bool Smooth) {
  // Each side is rounded to whole pixels: 37 px enlarged 1.25 times is 46.25 and becomes 46.
  // Without smoothing, some modules come out wider than others.
  return I.scaled(qRound(I.width() * Factor), qRound(I.height() * Factor), Qt::IgnoreAspectRatio,
                  Smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

// Takes its argument by value, so the caller's picture keeps its colours.
QImage Inverted(QImage I) {
  I.invertPixels();
  return I;
}

QImage Jpeg(const QImage& I, int Quality) {
  // Encodes and decodes in memory, which leaves the compression artefacts in the returned picture.
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  I.save(&Buffer, "JPG", Quality);
  return QImage::fromData(Bytes, "JPG");
}

// Coloured noise and stripes around the code, like a busy web page.
QImage Busy(const QImage& Code, int Seed) {
  // Seeded from the argument, so a picture that fails comes out the same on the next run.
  QRandomGenerator R(static_cast<quint32>(Seed));
  // Leaves 80 px of background left and right and 60 px above and below the code.
  QImage Out(Code.width() + 160, Code.height() + 120, QImage::Format_RGB32);
  // Blocks of 7 x 5 px: the first, with sum 0, is noise, the next two to the right, sums 1 and 2,
  // are stripes, then noise again. Setting the top byte keeps the noise opaque.
  for (int Y = 0; Y < Out.height(); ++Y)
    for (int X = 0; X < Out.width(); ++X)
      Out.setPixel(X, Y, (X / 7 + Y / 5) % 3 == 0 ? R.generate() | 0xFF000000 : qRgb(30 + X % 200, 90, 160));
  // The temporary painter ends with this statement, before the picture is returned.
  QPainter(&Out).drawImage(80, 60, Code);
  return Out;
}

QImage WithLogo(const QImage& Code) {
  QImage Out = Code;
  QPainter P(&Out);
  // A fifth of the side, quiet zone included, so the square hides about a twenty-fifth of the
  // picture; the symbol's error correction has to make up for it.
  const int S = Code.width() / 5;
  P.fillRect(QRect(Code.width() / 2 - S / 2, Code.height() / 2 - S / 2, S, S), QColor(220, 60, 30));
  return Out;
}

std::string Link(int I) {
  // Each number gives a different text: 3 gives apps/3/pkg-111.apk. A result from the wrong
  // picture therefore cannot pass.
  return "http://dl.example/apps/" + std::to_string(I) + "/pkg-" + std::to_string(I * 37) + ".apk";
}

struct TCategory {
  const char* Name;
  double Threshold;  // share of pictures whose codes must all come out right
  // Takes a picture number and returns the picture with the texts it must yield. The result has to
  // depend on the number alone, as two tests build the same pictures.
  std::function<std::pair<QImage, std::vector<std::string>>(int)> Make;
};

std::vector<TCategory> ScreenCropCategories() {
  // Static, so the lambda below can use it without a capture and after this function has returned.
  static const std::string Chinese = "http://dl.example/竹蜻蜓/应用下载.apk";
  return {
      {"1 px per module (enlarged pass)", 1.0,
       [](int I) {
         return std::pair{MakeQrImage(Link(I), 1), std::vector{Link(I)}};
       }},
      {"2-6 px per module", 1.0,
       [](int I) {
         // Sizes 2 to 6 px in turn, each met twice in ten pictures.
         return std::pair{MakeQrImage(Link(I), 2 + I % 5), std::vector{Link(I)}};
       }},
      {"1.25x and 1.5x smooth from 2 px", 1.0,
       [](int I) {
         return std::pair{Scaled(MakeQrImage(Link(I), 2), I % 2 ? 1.25 : 1.5, true), std::vector{Link(I)}};
       }},
      // 1.25 and 1.5 px a module, smoothed: much of the code is lost; the hardest cases.
      {"1.25x smooth from 1 px", 1.0,
       [](int I) {
         return std::pair{Scaled(MakeQrImage(Link(I), 1), 1.25, true), std::vector{Link(I)}};
       }},
      {"1.5x smooth from 1 px", 1.0,
       [](int I) {
         return std::pair{Scaled(MakeQrImage(Link(I), 1), 1.5, true), std::vector{Link(I)}};
       }},
      {"1.25x and 1.5x nearest", 1.0,
       [](int I) {
         // Two cycles of different length mix size and factor: picture 0 is 1 px at 1.5, picture 1
         // is 2 px at 1.25, picture 2 is 1 px at 1.25 and picture 3 is 2 px at 1.5.
         return std::pair{Scaled(MakeQrImage(Link(I), 1 + I % 2), I % 3 ? 1.25 : 1.5, false), std::vector{Link(I)}};
       }},
      {"inverted", 1.0,
       [](int I) {
         return std::pair{Inverted(MakeQrImage(Link(I), 3)), std::vector{Link(I)}};
       }},
      {"quiet zone too small", 1.0,
       [](int I) {
         // The third argument is the quiet zone in modules: none for even numbers and one for odd,
         // where the standard asks for four.
         return std::pair{MakeQrImage(Link(I), 3, I % 2), std::vector{Link(I)}};
       }},
      {"busy background", 1.0,
       [](int I) {
         return std::pair{Busy(MakeQrImage(Link(I), 3, 2), I), std::vector{Link(I)}};
       }},
      {"JPEG web images", 1.0,
       [](int I) {
         // Quality rises from 40 to 67 over ten pictures.
         return std::pair{Jpeg(Scaled(MakeQrImage(Link(I), 3), 1.3, true), 40 + I * 3), std::vector{Link(I)}};
       }},
      {"UTF-8 Chinese without ECI", 1.0,
       [](int I) {
         return std::pair{MakeQrImage(Chinese, 2 + I % 3), std::vector{Chinese}};
       }},
      {"two to four codes", 1.0,
       [](int I) {
         const int N = 2 + I % 3;
         QImage Canvas(N * 230, 260, QImage::Format_RGB32);
         Canvas.fill(Qt::white);
         std::vector<std::string> Texts;
         QPainter P(&Canvas);
         for (int K = 0; K < N; ++K) {
           // Ten numbers are set aside for each picture, so no two codes of the set share a text.
           Texts.push_back(Link(I * 10 + K));
           P.drawImage(K * 230 + 5, 5 + K * 10, MakeQrImage(Texts.back(), 3));
         }
         return std::pair{Canvas, Texts};
       }},
      {"logo in the middle", 1.0,
       [](int I) {
         return std::pair{WithLogo(MakeQrImage(Link(I), 4, 4, 8)), std::vector{Link(I)}};
       }},
  };
}

TEST(KitDecodeRate, GeneratedScreenCrops) {
  for (const TCategory& C : ScreenCropCategories()) {
    int Right = 0;
    constexpr int Count = 10;
    for (int I = 0; I < Count; ++I) {
      auto [Image, Expected] = C.Make(I);
      auto Found = DecodeImage(Image).Texts;
      // Both lists are sorted, as the listing order does not count here.
      std::sort(Found.begin(), Found.end());
      std::sort(Expected.begin(), Expected.end());
      // A picture counts only if its texts all match. An empty result merely lowers the rate,
      // while a wrong one is reported at once. With KIT_DUMP set, the failing picture is saved
      // instead, and the rate check below still counts the miss.
      if (Found == Expected)
        ++Right;
      else if (qEnvironmentVariableIsSet("KIT_DUMP"))
        Image.save(QStringLiteral("/tmp/fail-%1-%2.png").arg(QString::fromLatin1(C.Name).left(4)).arg(I));
      else if (!Found.empty())
        ADD_FAILURE() << C.Name << " #" << I << ": a wrong result";  // never a false result
    }
    std::printf("decode rate %-32s %d/%d\n", C.Name, Right, Count);
    // With ten pictures a threshold of 1.0 asks for ten right; 0.9 would let one miss pass.
    EXPECT_GE(Right, C.Threshold * Count) << C.Name;
  }
}

// The program's own road: the picture written as a 32-bit bitmap file, then read back by the kit.
TEST(KitDecodeRate, HardCropsThroughTheBitmapFile) {
  QTemporaryDir Dir;
  const QString File = Dir.filePath(QStringLiteral("temp.bmp"));
  // Matched against the category names letter for letter: a category renamed in one place alone
  // would drop out of this test without a failure.
  const std::set<std::string> Hard{"1.25x smooth from 1 px", "1.25x and 1.5x nearest", "inverted",
                                   "quiet zone too small",   "JPEG web images",        "UTF-8 Chinese without ECI"};
  for (const TCategory& C : ScreenCropCategories()) {
    if (!Hard.count(C.Name)) continue;
    for (int I = 0; I < 3; ++I) {
      const auto [Image, Expected] = C.Make(I);
      ASSERT_TRUE(SaveBitmap32(Image, File));
      TQRDecodeParams Params{};
      TQRDecodeResult Result;
      PtQRDecodeInit(&Result);
      EXPECT_EQ(PtQRDecodeFromFile(QFile::encodeName(File).constData(), &Params, &Result), QR_DECODE_OK);
      std::vector<std::string> Found;
      // Reads each payload up to its first zero byte, so this also depends on the buffer being
      // zero after the text.
      for (std::uint32_t K = 0; K < Result.SymbolCount; ++K)
        Found.emplace_back(reinterpret_cast<const char*>(Result.SymbolList[K].Payload));
      // Compared unsorted, which is enough because the chosen categories hold one code a picture.
      EXPECT_EQ(Found, Expected) << C.Name << " #" << I;
      PtQRDecodeFree(&Result);
    }
  }
}

TEST(KitDecodeRate, PicturesWithoutACodeGiveNoResult) {
  // One generator runs on through the loop, so the noise pictures differ from each other but
  // repeat from run to run.
  QRandomGenerator R(7);
  for (int I = 0; I < 6; ++I) {
    QImage Noise(320 + I * 40, 240, QImage::Format_RGB32);
    // Odd pictures are pure noise, even ones vertical black and white stripes of 3, 5 and 7 px,
    // whose regular edges could be taken for finder patterns.
    for (int Y = 0; Y < Noise.height(); ++Y)
      for (int X = 0; X < Noise.width(); ++X)
        Noise.setPixel(X, Y, I % 2 ? (R.generate() | 0xFF000000) : ((X / (3 + I)) % 2 ? 0xFF000000 : 0xFFFFFFFF));
    EXPECT_TRUE(DecodeImage(Noise).Texts.empty()) << I;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before the application object is made, which picks its platform then; with this
  // one no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // App is still alive here, so the tests run with Qt set up.
  return RUN_ALL_TESTS();
}
