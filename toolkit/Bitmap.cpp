/*
 * Saving builds the whole bitmap in memory and writes it in one go; reading checks the open file
 * and the size its header announces before any pixels are decoded. OnWhite works on pictures
 * already in memory.
 */
#include "toolkit/Bitmap.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {
// The type named in the call fixes how many bytes are written, so it must match the width of the
// header field.
template <class T>
void Put(QByteArray& Out, T Value) {
  const T Le = qToLittleEndian(Value);
  Out.append(reinterpret_cast<const char*>(&Le), sizeof Le);
}
}  // namespace

bool SaveBitmap32(const QImage& Picture, const QString& FileName) {
  const QImage Pixels = Picture.convertToFormat(QImage::Format_ARGB32);
  const quint32 Width = static_cast<quint32>(Pixels.width()), Height = static_cast<quint32>(Pixels.height());
  // Pixels of 4 bytes need no row padding: a 2 x 2 picture takes 16 bytes after the 54 of headers,
  // 70 in all.
  const quint32 ImageSize = Width * Height * 4, HeaderSize = 14 + 40;
  QByteArray Out;
  Out.reserve(static_cast<qsizetype>(HeaderSize + ImageSize));
  Out.append("BM", 2);
  Put<quint32>(Out, HeaderSize + ImageSize);
  Put<quint32>(Out, 0);
  Put<quint32>(Out, HeaderSize);
  Put<quint32>(Out, 40);
  Put<qint32>(Out, static_cast<qint32>(Width));
  Put<qint32>(Out, static_cast<qint32>(Height));  // positive: rows bottom-up
  Put<quint16>(Out, 1);
  Put<quint16>(Out, 32);
  Put<quint32>(Out, 0);  // BI_RGB
  Put<quint32>(Out, ImageSize);
  Put<qint32>(Out, 3780);  // 96 dpi
  Put<qint32>(Out, 3780);
  Put<quint32>(Out, 0);
  Put<quint32>(Out, 0);
  // Format_ARGB32 on a little-endian machine is stored B, G, R, A: the bitmap's own order.
  for (int Y = Pixels.height() - 1; Y >= 0; --Y)
    Out.append(reinterpret_cast<const char*>(Pixels.constScanLine(Y)), static_cast<qsizetype>(Width * 4));
  QFile File(FileName);
  return File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Out) == Out.size() && File.flush();
}

TPictureFile ReadPictureFile(const QString& FileName, int MaxSide, qint64 MaxPixels) {
  // O_NONBLOCK lets the open return at once on a named pipe without a writer, so that the check
  // below can reject it. That check uses the descriptor, so the file tested is the file read.
  const int Fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return {};
  struct stat Status {};
  QFile File;
  if (::fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode) ||
      !File.open(Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(Fd);
    return {};
  }
  QImageReader Reader(&File);
  const QSize Size = Reader.size();
  // The product is taken in 64 bits, as 70000 x 70000 would overflow an int.
  if (Size.width() > MaxSide || Size.height() > MaxSide || qint64(Size.width()) * Size.height() > MaxPixels)
    return {{}, true};
  // Qt's own limit (128 MB of pixels) is below what the bounds allow: 4 bytes a pixel, and room to spare.
  QImageReader::setAllocationLimit(static_cast<int>(std::max<qint64>(128, MaxPixels * 4 / (1024 * 1024) + 16)));
  // The limit just set holds for the whole program, not for this reader alone; MaxPixels of
  // 40,000,000 gives 152 + 16 = 168 MB.
  return {Reader.read(), false};
}

QImage OnWhite(const QImage& Picture) {
  if (!Picture.hasAlphaChannel()) return Picture;
  QImage Flat(Picture.size(), QImage::Format_RGB32);
  // Set before painting: without it a picture of ratio 2 would cover only a quarter of Flat.
  Flat.setDevicePixelRatio(Picture.devicePixelRatio());
  Flat.fill(Qt::white);
  QPainter(&Flat).drawImage(0, 0, Picture);
  return Flat;
}
