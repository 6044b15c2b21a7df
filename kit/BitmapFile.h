#pragma once
// The bitmap files the program writes (and other plain 24- and 32-bit ones) read straight into grey
// pixels, several times faster than the general picture reader.
#include "kit/QRScanner.h"

#include <optional>

// The grey picture of an uncompressed 24- or 32-bit bitmap file, with the general reader's weights;
// nothing for any other file (which the general reader then takes).
std::optional<TLumImage> ReadPlainBitmap(const char* FileName);
