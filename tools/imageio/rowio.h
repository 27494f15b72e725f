// Image files read and written a few rows at a time, whatever their format
// (formats.h chooses it). A RowReader tells the image's shape from its
// header alone and then hands out rows in order; a RowWriter takes the rows
// of the image it was opened for. Rows hold interleaved samples, one byte
// each at 8 bits and two (most significant first) at 16 bits, so every
// format shares one row layout. Every size a file declares is checked
// against the limits below before anything is allocated for it, and memory
// grows with the rows actually read, never with the sizes declared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "raster.h"

namespace imageio {

// Bytes of one row of samples, read or written.
constexpr int64_t kMaxRowBytes = int64_t{256} << 20;
constexpr const char* kMaxRowText = "256 MiB";
// Interlaced PNGs cannot be read by rows: they are decoded whole, up to this
// many bytes of samples.
constexpr int64_t kMaxInterlacedBytes = int64_t{256} << 20;
constexpr const char* kMaxInterlacedText = "256 MiB";

// One value per format in formats.cpp's table.
enum class FileFormat { Netpbm, Png, Jpeg, Tiff };

struct PngText {
    int compression = -1;  // libpng's: -1 tEXt, 0 zTXt, 1 and 2 iTXt
    std::string key, text, language, translatedKey;
};

// The PNG chunks the tool carries from input to output.
struct PngMetadata {
    std::vector<uint8_t> palette;       // RGB triples
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    bool hasTransparentColour = false;  // tRNS of a grey or RGB image
    uint16_t transparent[4] = {};       // grey, red, green, blue
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    bool hasGamma = false;
    int32_t gamma = 0;
    bool hasChrm = false;
    int32_t chrm[8] = {};
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasIccp = false;
    std::string iccpName;
    std::vector<uint8_t> iccp;
    bool hasSbit = false;
    uint8_t sbit[5] = {};  // red, green, blue, grey, alpha
    std::vector<PngText> texts;
    std::vector<uint8_t> exif;  // eXIf before the image data, as stored (its orientation is not applied)
};

// The JPEG markers the tool carries from input to output.
struct JpegMetadata {
    std::vector<uint8_t> icc;   // the whole profile, its APP2 pieces joined in order
    std::vector<uint8_t> exif;  // APP1 after "Exif\0\0": the TIFF-structured data
    std::vector<uint8_t> xmp;   // APP1 after the XMP namespace: the packet
    bool hasDensity = false;    // from a JFIF marker
    int densityUnit = 0;        // 0 aspect ratio only, 1 per inch, 2 per centimetre
    uint16_t densityX = 1, densityY = 1;
};

// One page (directory) of a TIFF file as its header describes it.
struct TiffPage {
    int64_t width = 0, height = 0;
    bool tiled = false;
    uint32_t tileWidth = 0, tileHeight = 0;  // tiled
    uint32_t rowsPerStrip = 0;               // striped
    int compression = 1;                     // libtiff's COMPRESSION_ value
    int bitsPerSample = 0, samplesPerPixel = 0;
    int photometric = -1;  // -1 when the tag is missing
    int planar = 1;        // 1 contiguous, 2 separate planes
    int sampleFormat = 1;  // 1 unsigned, 2 signed, 3 float
    int orientation = 1;   // 1 rows top down, left to right; 2 mirrored, 3 turned, 4 flipped; 5-8 transposed
};

// The TIFF tags the tool carries from input to output.
struct TiffMetadata {
    bool hasResolution = false;
    float xResolution = 0, yResolution = 0;
    int resolutionUnit = 2;          // 1 none, 2 inch, 3 centimetre
    std::vector<uint16_t> colormap;  // palette: 256 red, then green, then blue values
    std::vector<uint8_t> icc;
    int alphaType = 2;  // ExtraSamples of the alpha channel: 0 unspecified, 1 associated, 2 unassociated
    std::vector<std::pair<int, std::string>> texts;  // ASCII tags: tag number, value
    std::vector<TiffPage> pages;                     // every page; filled for headerOnly reads
    std::string unreadable;                          // headerOnly: why the page asked for cannot be read, if it cannot
    bool bigtiff = false;
};

// How TIFF output is stored.
enum class TiffCompression { None, Deflate, Lzw, Zstd, Jpeg };
struct TiffOutput {
    TiffCompression compression = TiffCompression::None;
    int level = -1;                         // deflate's zlib level (or zstd's), -1 for the codec's default
    int quality = 90;                       // JPEG
    int32_t tileWidth = 0, tileHeight = 0;  // 0: striped
    bool bigtiff = false;                   // forced; otherwise chosen when the file may pass 4 GiB
};

struct ImageInfo {
    FileFormat format = FileFormat::Netpbm;
    int32_t width = 0;
    int32_t height = 0;
    // As the rows hold them.
    int channels = 1;
    int sampleBytes = 1;
    uint32_t maxval = 255;
    // As the file stores them.
    int bitDepth = 8;      // 1, 2, 4, 8 or 16
    int colourType = -1;   // PNG's colour type; -1 for Netpbm
    bool palette = false;  // rows hold palette indices
    bool interlaced = false;
    std::vector<std::string> chunks;  // ancillary PNG chunks before the image data; JPEG markers kept
    PngMetadata metadata;
    bool progressive = false;  // JPEG
    JpegMetadata jpeg;
    // What the decoder noted and went on from (JPEG), for `info`.
    std::vector<std::string> warnings;
    TiffMetadata tiff;

    int64_t rowBytes() const { return int64_t{width} * channels * sampleBytes; }
};

struct ReadOptions {
    // Palette indices, 1/2/4-bit grey (one value a byte) and transparency
    // chunks kept as they are, rather than expanded to RGB(A), 8-bit grey
    // and an alpha channel.
    bool keepStored = false;
    // Only the header: no row can be read afterwards (for describing a file).
    bool headerOnly = false;
    // The page of a multi-page file (TIFF), from 0.
    int32_t page = 0;
};

class RowReader {
public:
    virtual ~RowReader() = default;
    const ImageInfo& info() const { return info_; }
    // The next `count` rows, rowBytes() apart; throws on a short or bad file.
    virtual void readRows(uint8_t* out, int32_t count) = 0;
    // Throws when the input is known, without reading it, to be too short
    // for its rows (a Netpbm file of a known size); called before the rows'
    // memory is allocated.
    virtual void checkAvailable() {}
    // After the last row: reads what follows the image data (PNG text
    // chunks there are added to info().metadata.texts).
    virtual void finish() = 0;

protected:
    ImageInfo info_;
};

// Bytes served from a file or from memory, with a little look-ahead so the
// format can be found without seeking.
class Reader {
public:
    Reader(std::FILE* fp, std::string name) : fp_(fp), name_(std::move(name)) {}
    Reader(const uint8_t* data, size_t size, std::string name) : data_(data), size_(size), name_(std::move(name)) {}
    size_t peek(unsigned char* out, size_t n);
    // The next byte, or -1 at the end.
    int get();
    // Up to n bytes; fewer only at the end.
    size_t read(void* out, size_t n);
    // Bytes still to come when that is known (bytes in memory, a regular
    // file), else -1.
    int64_t remaining() const;
    const std::string& name() const { return name_; }
    // For formats read by seeking (TIFF): the open file, or the bytes in
    // memory (nullptr for a file).
    std::FILE* file() const { return fp_; }
    const uint8_t* memory() const { return data_; }
    size_t memorySize() const { return size_; }

private:
    size_t readMore(unsigned char* out, size_t n);
    std::FILE* fp_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0, position_ = 0;
    std::string name_;
    unsigned char ahead_[8] = {};
    size_t aheadLength_ = 0;
    size_t aheadPosition_ = 0;
};

// PNG row filters: the bits libpng takes, one filter for every row, or 0
// for libpng's adaptive choice among all five.
constexpr int kPngFilterNone = 0x08, kPngFilterSub = 0x10, kPngFilterUp = 0x20, kPngFilterAverage = 0x40,
              kPngFilterPaeth = 0x80;

// What a writer is to write: the row layout and, for PNG, how it is stored.
struct OutputShape {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 1;
    int sampleBytes = 1;
    uint32_t maxval = 255;
    int bitDepth = 8;      // PNG: 1, 2, 4 for kept low-depth grey, else 8 * sampleBytes
    bool palette = false;  // PNG: samples are indices into metadata.palette
    PngMetadata metadata;  // PNG only
    int compression = -1;  // PNG zlib level 0-9; -1 for libpng's default
    // PNG row filters (kPngFilter...), 0 for libpng's adaptive choice; up
    // unless told otherwise, for every PNG the tool writes.
    int filter = kPngFilterUp;
    int quality = 90;   // JPEG, 1-100
    JpegMetadata jpeg;  // JPEG only
    // PNG: threads that compress the image data, 1 for libpng's own writer
    // on the caller's thread, 0 for one per hardware thread (images of 8
    // bits or more a sample; lower depths always take libpng's writer), and
    // the bytes of filtered rows each of them compresses at a time. JPEG:
    // other than 1, bands of about that many bytes are compressed at once
    // and joined by restart markers.
    int threads = 1;
    int64_t compressBandBytes = int64_t{1} << 20;
    TiffMetadata tiff;      // TIFF only
    TiffOutput tiffOutput;  // TIFF only

    int64_t rowBytes() const { return int64_t{width} * channels * sampleBytes; }
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void writeRows(const uint8_t* rows, int32_t count) = 0;
    // After the last row; `trailingTexts` are written after the image data.
    virtual void finish(const std::vector<PngText>& trailingTexts) = 0;
};

// Empty when rows of this shape are within the limits, else the reason.
std::string checkRowShape(int64_t width, int64_t height, int channels, int sampleBytes);

// Writes all of the bytes or throws naming the file.
void writeBytes(std::FILE* fp, const void* data, size_t n, const std::string& name);

}  // namespace imageio
