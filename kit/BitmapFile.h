#pragma once
// The bitmap files the program writes (and other plain 24- and 32-bit ones) read straight into grey
// pixels, several times faster than the general picture reader.
#include "kit/QRScanner.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

// A file open for reading, closed with its owner. (A deleter of its own: fclose's attributes would be
// lost in a template argument, which GCC 14 warns of.)
struct TFileCloser {
  void operator()(FILE* File) const { std::fclose(File); }
};
using TFile = std::unique_ptr<FILE, TFileCloser>;

// Whether a picture of this size is refused, before its pixels are read: larger than any screen.
bool TooLarge(std::int64_t Width, std::int64_t Height);

// The grey picture of an uncompressed 24- or 32-bit bitmap file, with the general reader's weights;
// nothing for any other file (which the general reader then takes). A file whose header announces a
// picture TooLarge is not read: TooLargeFound is set, and nothing is allocated for it.
std::optional<TLumImage> ReadPlainBitmap(const char* FileName, bool& TooLargeFound);
