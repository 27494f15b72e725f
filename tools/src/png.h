// PNG through libpng when the build found it: grey, grey+alpha, RGB and
// RGBA at 8 and 16 bits; palette images, low-depth grey and transparency
// chunks are expanded on reading. Ancillary chunks (gamma, colour profiles,
// text) are neither applied nor written. Without libpng every call refuses
// with a message saying PNG support was not built in.
#pragma once

#include <cstdio>
#include <string>

#include "imagefile.h"
#include "raster.h"

namespace cli {

bool isPngSignature(const unsigned char* sig, size_t n);
bool pngSupported();
// "libpng 1.6.39", or "no PNG support".
std::string pngDescription();

Raster readPng(Reader& reader);
// Samples of a raster whose maxval is not the full range of its depth are
// rescaled to it, since PNG has no maxval.
void writePng(std::FILE* fp, const Raster& raster, const std::string& name);

}  // namespace cli
