#pragma once
// Real QR code pictures for the tests, made with zxing-cpp's encoder.
#include <QImage>

#include <string>

// The code for Bytes (written as raw bytes, without an ECI marker), ModuleSize pixels a module, with
// a light quiet zone of QuietModules modules, black on white.
// EccLevel runs from 0 (lowest) to 8 (highest).
QImage MakeQrImage(const std::string& Bytes, int ModuleSize, int QuietModules = 4, int EccLevel = 2);
// Image drawn onto a light canvas of the given size at (X, Y).
QImage OnCanvas(const QImage& Image, QSize Canvas, QPoint At, QColor Background = Qt::white);
