// Binary Netpbm: PGM (P5, grey) and PPM (P6, RGB), maxval 1 to 65535;
// up to 255 is one byte per sample, above that two bytes, big-endian.
#pragma once

#include <cstdio>

#include "imagefile.h"
#include "raster.h"

namespace cli {

// Reads the first image of the file (later images of a multi-image file
// are ignored). Samples above maxval are refused.
Raster readNetpbm(Reader& reader);

// P5 for one channel, P6 for three, with the raster's maxval.
void writeNetpbm(std::FILE* fp, const Raster& raster, const std::string& name);

}  // namespace cli
