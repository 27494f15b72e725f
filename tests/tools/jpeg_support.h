// JPEG files for the tool's tests, made and decoded with libjpeg directly
// (its plain decode, not the tool's reader), and their markers read by a
// plain walk over the file's segments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

namespace clitest {

bool haveJpeg();

struct JpegMarkers {
    std::vector<uint8_t> icc;  // APP2 ICC_PROFILE pieces joined by their sequence numbers
    int iccPieces = 0;
    std::vector<uint8_t> exif, xmp;
    bool jfif = false;
    int densityUnit = 0;
    int densityX = 0, densityY = 0;
    size_t headerBytes = 0;  // up to the end of the first scan's header
};

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
    bool rgbStored = false;   // the colour image stored as RGB rather than YCbCr
    bool cmyk = false;        // four components: the image's RGB and a fourth of 0
    bool arithmetic = false;  // arithmetic coding rather than Huffman
    int restartRows = 0;      // a restart marker every this many MCU rows
    JpegMarkers markers;      // written when present; the density when jfif
};

#ifdef ZEMPELC_CLI_HAVE_JPEG
// An 8-bit grey or RGB image as JPEG.
std::string jpegBytes(const Image& image, const JpegOptions& options = {});
// libjpeg's own decode of the whole file, as grey or RGB.
Image decodeJpeg(const std::string& bytes);
#endif

// The markers of a JPEG file up to its first scan.
JpegMarkers readJpegMarkers(const std::string& bytes);

}  // namespace clitest
