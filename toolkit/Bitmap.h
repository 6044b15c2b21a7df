#pragma once
// Windows bitmap files.
#include <QImage>
#include <QString>

// Writes Picture as an uncompressed 32-bit Windows bitmap (bottom-up rows, BGRA); false on failure.
bool SaveBitmap32(const QImage& Picture, const QString& FileName);

// What reading a picture file gave.
struct TPictureFile {
  QImage Picture;         // null when nothing could be read
  bool TooLarge = false;  // the header announces more than the bounds given: nothing was unpacked
};

// The picture in a regular file, up to MaxSide pixels a side and MaxPixels in all; a null picture for
// anything else (a named pipe or a device, which would block the reader until someone wrote) or an
// unreadable file.
TPictureFile ReadPictureFile(const QString& FileName, int MaxSide, qint64 MaxPixels);

// Picture with its transparent pixels put on white, as picture viewers show them; Picture itself where
// it has no transparency.
QImage OnWhite(const QImage& Picture);
