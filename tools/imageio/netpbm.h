// Binary Netpbm: PGM (P5, grey) and PPM (P6, RGB), maxval 1 to 65535;
// up to 255 is one byte per sample, above that two bytes, most significant
// first.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "rowio.h"

namespace imageio {

// "P" and a digit: every Netpbm variant, so that the reader can name the
// ones it refuses.
bool isNetpbmSignature(const unsigned char* sig, size_t n);

// Reads the header of the file's first image (later images of a
// multi-image file are ignored). Samples above maxval are refused as their
// rows are read.
std::unique_ptr<RowReader> openNetpbmReader(Reader& reader);

// P5 for one channel, P6 for three, with the shape's maxval.
std::unique_ptr<RowWriter> openNetpbmWriter(std::FILE* fp, const OutputShape& shape, const std::string& name);

// Empty when a file of this extension (.pgm, .ppm, .pnm) holds `channels`,
// else why not.
std::string netpbmRefusal(const std::string& extension, int channels);

}  // namespace imageio
