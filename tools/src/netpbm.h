// Binary Netpbm: PGM (P5, grey) and PPM (P6, RGB), maxval 1 to 65535;
// up to 255 is one byte per sample, above that two bytes, most significant
// first.
#pragma once

#include <cstdio>
#include <memory>

#include "rowio.h"

namespace cli {

// Reads the header of the file's first image (later images of a
// multi-image file are ignored). Samples above maxval are refused as their
// rows are read.
std::unique_ptr<RowReader> openNetpbmReader(Reader& reader);

// P5 for one channel, P6 for three, with the shape's maxval.
std::unique_ptr<RowWriter> openNetpbmWriter(std::FILE* fp, const OutputShape& shape, const std::string& name);

}  // namespace cli
