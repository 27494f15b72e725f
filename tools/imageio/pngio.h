// PNG through libpng when the build found it: grey, grey+alpha, RGB, RGBA
// and palette images at every bit depth, read by rows (interlaced images
// whole, within a limit). Palette indices and 1/2/4-bit grey are kept as
// one byte a pixel, or expanded to RGB(A) and 8-bit grey, as the caller
// asks. Without libpng every call refuses with a message saying PNG support
// was not built in.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "rowio.h"

namespace imageio {

bool isPngSignature(const unsigned char* sig, size_t n);
bool pngSupported();
// "libpng 1.6.39", or "no PNG support".
std::string pngDescription();

std::unique_ptr<RowReader> openPngReader(Reader& reader, const ReadOptions& options);
// Samples of a shape whose maxval is not the full range of its depth are
// rescaled to it, since PNG has no maxval.
std::unique_ptr<RowWriter> openPngWriter(std::FILE* fp, const OutputShape& shape, const std::string& name);

// Empty when PNG output is built in, else why it cannot be written.
std::string pngRefusal(const std::string& extension, int channels);

// The filter a name gives ("none", "sub", "up", "average", "paeth",
// "adaptive"), or -1 for an unknown name.
int pngFilterNamed(const std::string& name);

}  // namespace imageio
