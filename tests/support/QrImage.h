#pragma once
// Real QR code pictures for the tests, made with libqrencode's and zxing-cpp's encoders.
#include <QImage>

#include <string>

// The code for Bytes (written as raw bytes, without an ECI marker), ModuleSize pixels a module, with
// a light quiet zone of QuietModules modules, black on white.
// EccLevel runs from 0 (lowest) to 8 (highest).
QImage MakeQrImage(const std::string& Bytes, int ModuleSize, int QuietModules = 4, int EccLevel = 2);
// The code for a text written in the given character set, as zxing-cpp's encoder writes it: Kanji mode
// for Shift_JIS text of double-byte characters only, otherwise byte mode with an ECI marker.
QImage MakeQrImageInCharset(const QString& Text, const char* Charset, int ModuleSize);
// Image drawn onto a light canvas of the given size at (X, Y).
QImage OnCanvas(const QImage& Image, QSize Canvas, QPoint At, QColor Background = Qt::white);
