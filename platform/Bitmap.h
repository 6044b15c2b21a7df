#pragma once
// Windows bitmap files.
#include <QImage>
#include <QString>

// Writes Picture as an uncompressed 32-bit Windows bitmap (bottom-up rows, BGRA); false on failure.
bool SaveBitmap32(const QImage& Picture, const QString& FileName);
