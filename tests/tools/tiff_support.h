// TIFF files for the tool's tests, written and read with libtiff directly
// (not through the tool's reader), and hand-made TIFF bytes for files no
// library would write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli_support.h"

#ifdef ZEMPELC_CLI_HAVE_TIFF
#  include <tiffio.h>
#endif

namespace clitest {

// One field of a hand-made IFD: a value that fits in four bytes is held in
// `value`, else `value` is the offset of the data (the payload starts at
// offset 8).
struct TiffField {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    uint32_t count;
    uint32_t value;
};
constexpr uint32_t kTiffPayloadOffset = 8;

// A little-endian classic TIFF: header, payload, then one IFD of `fields`
// (sorted here), whose next-IFD offset is its own when `loop` is set.
std::string handMadeTiff(std::vector<TiffField> fields, const std::string& payload, bool loop = false);

#ifdef ZEMPELC_CLI_HAVE_TIFF
// How writeTiff stores an image.
struct TiffLayout {
    uint16_t compression = COMPRESSION_NONE;
    bool predictor = false;
    bool tiled = false;
    uint32_t tileWidth = 16, tileHeight = 16;
    uint32_t rowsPerStrip = 5;
    bool separate = false;
    bool bigtiff = false;
    bool bigEndian = false;
    int photometric = -1;  // -1: min-is-black for 1 or 2 channels, RGB for 3 or 4
    uint16_t alphaType = EXTRASAMPLE_UNASSALPHA;
    std::vector<uint16_t> colormap;     // palette: red, green and blue, 2^depth values each
    std::function<void(TIFF*)> fields;  // further tags
};

// Pages of interleaved samples (as Image holds them), each stored as its
// layout says; bits per sample from image.depth (1 to 32).
void writeTiff(const std::filesystem::path& p, const std::vector<std::pair<Image, TiffLayout>>& pages);
void writeTiff(const std::filesystem::path& p, const Image& image, const TiffLayout& layout = {});

// A page of a TIFF as stored: samples as libtiff decodes them (YCbCr JPEG
// as RGB), and the tags the tool writes.
struct StoredTiff {
    Image image;
    uint16_t compression = 0, photometric = 0, planar = 0, predictor = 1;
    bool tiled = false, bigtiff = false;
    uint32_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    std::vector<uint16_t> extraSamples;
    std::vector<uint16_t> colormap;
    bool hasResolution = false;
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;
    std::vector<uint8_t> icc;
    std::vector<std::pair<int, std::string>> texts;  // the ASCII tags set, by tag number
    int pages = 0;
};
StoredTiff readStoredTiff(const std::filesystem::path& p, int page = 0);

// The bytes of a TIFF writeTiff makes.
std::string tiffBytes(const Image& image, const TiffLayout& layout = {});
#endif

}  // namespace clitest
