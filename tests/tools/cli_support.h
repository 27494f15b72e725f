// Support for the tool's tests: running the built zempelc in a scratch
// directory, writing and reading test images independently of the tool's
// own code, and the library called directly on the same pixels as the
// reference for what the tool must write.
#pragma once

#include <zempelc/zempelc.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clitest {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    long peakKiB = 0;  // the run's peak resident size (ru_maxrss)
};

// Runs the tool with the working directory `dir` and, added to the
// environment, the NAME=VALUE entries given.
RunResult runTool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {});

// The environment entry for runs whose peak resident size is measured:
// under AddressSanitizer freed blocks wait in a quarantine that grows with
// the number of allocations, so it is turned off and the peak is the tool's
// own.
std::vector<std::string> peakMeasuringEnvironment();

// Starts the tool in `dir` without waiting for it, its output discarded;
// returns the process id.
int startTool(const std::filesystem::path& dir, const std::vector<std::string>& args);

// A fresh directory, removed again with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

// Interleaved samples of either depth, held as 16-bit values.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 1;
    int depth = 8;
    uint32_t maxval = 255;
    std::vector<uint16_t> samples;
};

bool operator==(const Image& a, const Image& b);

// Random samples up to maxval, from a fixed seed.
Image randomImage(int32_t width, int32_t height, int channels, int depth, uint32_t maxval, uint32_t seed);

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Binary PGM/PPM, written and read by a plain reading of the format.
std::string netpbmBytes(const Image& image);
Image readNetpbm(const std::filesystem::path& p);

bool havePng();
#ifdef ZEMPELC_CLI_HAVE_PNG
// A chunk with its CRC; its length field says declaredLength when that is
// not negative, whatever the data holds.
std::string pngChunk(const std::string& type, const std::string& data, int64_t declaredLength = -1);
// The chunks of a PNG file in order: type and data.
std::vector<std::pair<std::string, std::string>> pngChunks(const std::string& png);
// The signature and an IHDR chunk declaring these values.
std::string pngStart(uint32_t width, uint32_t height, int bitDepth, int colourType, int interlace = 0);
// A PNG of the image's own colour type and depth.
void writePng(const std::filesystem::path& p, const Image& image);
// A palette PNG: index image of one channel, palette of RGB triples.
void writePalettePng(const std::filesystem::path& p, const Image& indices, const std::vector<uint8_t>& palette);
// A grey PNG of a low bit depth (1, 2 or 4) from samples below 2^depth.
void writeLowDepthGreyPng(const std::filesystem::path& p, const Image& image, int bitDepth);
// Reads a PNG the tool wrote: no expansions, only grey, grey+alpha, RGB, RGBA.
Image readPng(const std::filesystem::path& p);

// A PNG as stored: samples one byte each (or 16-bit values), palette
// indices and low-depth grey unexpanded, and the chunks the tool carries.
struct StoredPng {
    Image image;  // depth 8 or 16 as the rows hold them
    int colourType = 0;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> palette;       // RGB triples
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    bool hasGamma = false;
    int32_t gamma = 0;
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasChrm = false;
    bool hasIccp = false;
    std::vector<uint8_t> iccp;
    bool hasSbit = false;
    uint8_t sbit[5] = {};                                    // red, green, blue, grey, alpha
    std::vector<std::pair<std::string, std::string>> texts;  // key, text; after the image data too
};
StoredPng readStoredPng(const std::filesystem::path& p);

// Writes `png` as described, with every chunk it holds; texts from
// `trailingTexts` on go after the image data. interlaced writes Adam7.
void writeStoredPng(const std::filesystem::path& p, const StoredPng& png, size_t trailingTexts = SIZE_MAX);
#endif

enum class Op { Expand, Transpose, Sample, Average };
const char* opCommand(Op op);

struct Reference {
    Image image;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    qmath_xformLinear imageFromClient{};
    // The line the tool prints for OUT.
    std::string line(const std::string& out) const;
};

// The image-level call on each plane of `input`, planes interleaved again.
Reference libraryReference(Op op, const Image& input, int32_t a, int32_t b, int32_t offsetX, int32_t offsetY);

}  // namespace clitest
