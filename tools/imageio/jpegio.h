// JPEG through libjpeg when the build found it: 8-bit grey, YCbCr and RGB
// files, baseline and progressive, read by scanlines (progressive files
// through libjpeg's buffered image, whose coefficients are held whole within
// a limit) and written at a quality from 1 to 100. The ICC profile (APP2,
// over as many markers as it needs), EXIF and XMP (APP1) and the JFIF
// density are read into ImageInfo::jpeg and written from OutputShape::jpeg.
// CMYK, YCCK and 12-bit files are refused, and so is a truncated file.
// Without libjpeg every call refuses with a message saying JPEG support was
// not built in.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "rowio.h"

namespace imageio {

// The coefficients a progressive file is decoded into before its first row
// can be read, at most.
constexpr int64_t kMaxProgressiveBytes = int64_t{256} << 20;
constexpr const char* kMaxProgressiveText = "256 MiB";

bool isJpegSignature(const unsigned char* sig, size_t n);
bool jpegSupported();
// "libjpeg-turbo 2.1.5", or "no JPEG support".
std::string jpegDescription();

std::unique_ptr<RowReader> openJpegReader(Reader& reader, const ReadOptions& options);
// Grey or RGB 8-bit rows; anything else is a usage error, found before any
// byte is written. Samples of a maxval below 255 are rescaled to 255.
std::unique_ptr<RowWriter> openJpegWriter(std::FILE* fp, const OutputShape& shape, const std::string& name);

// Empty when JPEG output is built in, else why it cannot be written.
std::string jpegRefusal(const std::string& extension, int channels);

// Empty when rows of this shape can be written as JPEG, else why not.
std::string jpegShapeRefusal(const OutputShape& shape);

// The colour space's name in `info` ("grey", "YCbCr", "RGB"), from
// ImageInfo::colourType of a JPEG.
const char* jpegColourName(int colourType);

}  // namespace imageio
