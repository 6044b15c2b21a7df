#pragma once
// Windows bitmap files.
#include <QImage>
#include <QString>

// Writes Picture as an uncompressed 32-bit Windows bitmap (bottom-up rows, BGRA); false on failure.
bool SaveBitmap32(const QImage& Picture, const QString& FileName);

// The picture in a regular file; a null picture for anything else (a named pipe or a device, which
// would block the reader until someone wrote), an unreadable file, or a picture larger than any screen.
QImage ReadPictureFile(const QString& FileName);
