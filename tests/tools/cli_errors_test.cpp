// Bad inputs and usage: each gives one line on stderr with its message,
// the right exit status, nothing on stdout, and leaves no OUT file and no
// temporary file behind; an OUT that existed before is left unchanged.
#include <gtest/gtest.h>

#include <functional>

#include "cli_support.h"
#include "jpeg_support.h"
#include "tiff_support.h"

namespace clitest {
namespace {

// The input of the rows whose fault lies elsewhere: 13 x 9, grey, 8 bits. Several expected
// messages are worked out from this size, so changing it means changing them: expand by 30000000
// gives rows of 13 * 30000000 = 390000000, expand by 6000 gives 78000x9, sample by 20 and 2 gives
// 0x4 (13 / 20 and 9 / 2 rounded down), and average by 2 and 10 gives 6x0.
const std::string kGood = netpbmBytes(randomImage(13, 9, 1, 8, 255, 3));

// Rows are aggregates filled in field order, with the last two fields usually left to their
// defaults. A row that sets a memory bound must therefore also spell out pngOnly before it, which
// is why many rows carry a bare false.
struct BadCase {
    // Shown as the trace of a failing row, so it should tell that row from the others.
    const char* name;
    // Null for a row that needs no file, such as a missing command or a missing input; the test
    // checks for that before the call.
    std::function<void(const ScratchDir&)> setup;  // writes the input files
    // File names here are relative to the case's scratch directory, and the expected messages
    // quote them in that same short form.
    std::vector<std::string> args;
    // 2 for a command line the tool refuses, 1 for a failure met while reading, computing or
    // writing. The border is not always obvious and has to be stated by each row: alpha into a
    // JPEG file gives 2, alpha into a PGM/PPM gives 1.
    int status;
    // Several pieces let a row skip text that differs between machines: the free space message is
    // matched before and after the amount, not on the amount itself.
    std::vector<std::string> messages;  // each must appear in the line
    // For rows whose input comes from the PNG helpers below, which return no bytes in a build
    // without PNG. Such rows still compile and are built, and are passed over at run time.
    bool pngOnly = false;
    // In MiB, while the measured peak is in KiB; the test converts. Zero means that the peak is
    // not looked at.
    long peakMiB = 0;  // when set, the run's peak resident size must stay below it
};

// Tiny files that declare huge sizes must be refused within this much
// memory, whatever they declare.
constexpr long kTinyFilePeakMiB = 64;
// ThreadSanitizer's shadow memory grows the peak with what a run allocates
// (libtiff's 16 MiB window of strip offsets becomes about 100 MiB); the
// bound there is looser, still far below what a declared size would take.
#if defined(__SANITIZE_THREAD__)
constexpr long kSanitizerPeakMiB = 64;
#else
// Added to every row's bound, so zero leaves the bound as the row gives it. Under ThreadSanitizer
// a bound of 64 becomes 64 + 64 = 128 MiB.
constexpr long kSanitizerPeakMiB = 0;
#endif

// Has the signature of a setup step, so rows name it directly; the rows that also need a directory
// in place of OUT call it from their own lambda.
void good(const ScratchDir& d) { writeFile(d / "in.pgm", kGood); }

// Makes a setup step that writes one file. The bytes travel as a std::string, so content with zero
// bytes survives as long as the caller builds the string with an explicit length, as the TIFF
// header row does.
std::function<void(const ScratchDir&)> file(const std::string& name, const std::string& bytes) {
    // Captured by value on purpose: the arguments are mostly temporaries that are gone once the
    // row is built, while the step runs later, when the test reaches that row. Capturing by
    // reference would leave it reading dead strings.
    return [=](const ScratchDir& d) { writeFile(d / name, bytes); };
}

// Encoded PNG bytes of an image, for rows that cut them, change them or hand them on whole. The
// encoder writes to a path, so the bytes go through a file in a scratch directory of their own,
// apart from the one the case runs in.
std::string pngBytes(const Image& im) {
#ifdef ZEMPELC_CLI_HAVE_PNG
    ScratchDir d;
    writePng(d / "x.png", im);
    return readFile(d / "x.png");
#else
    (void)im;
    // The table is built in full in every build, so this must return something rather than fail.
    // Rows that use the result have pngOnly set and are not run then.
    return {};
#endif
}

// A PNG of the right signature whose header chunk claims an invalid
// colour type and depth combination (palette at 16 bits).
std::string badHeaderPng() {
    // A valid RGB image first, so that the signature and the chunk layout are right and only the
    // header's claim is wrong.
    std::string s = pngBytes(randomImage(4, 4, 3, 8, 255, 1));
    // Keeps the two writes inside the string when the build has no PNG and the string is empty.
    if (s.size() > 30) {
        // The signature takes 8 bytes and the chunk's length and type 8 more, so the header data
        // starts at 16. Width and height fill bytes 16 to 23, which puts the depth at 24 and the
        // colour type at 25. The chunk's checksum is not recomputed, so the row expects only the
        // general "bad PNG: " and no particular reason.
        s[24] = 16;  // bit depth
        s[25] = 3;   // colour type: palette
    }
    return s;
}

// A PNG whose header passes and whose next chunk declares 2^31 - 1 bytes of
// data, with four bytes of it present.
std::string hugeChunkPng(const std::string& type) {
#ifdef ZEMPELC_CLI_HAVE_PNG
    // The four length bytes are most significant first and make 2147483647, the largest length a
    // PNG chunk may declare. The file stops after "abcd", without a checksum or an end chunk, so
    // the refusal has to come from the declared length; a reader that first reserved that much
    // would break the row's memory bound.
    return pngStart(1, 1, 8, 0) + std::string("\x7f\xff\xff\xff", 4) + type + "abcd";
#else
    (void)type;
    // As with the other PNG helpers, the rows that use this are skipped in such a build; the cast
    // only quiets the unused parameter.
    return {};
#endif
}

// A PNG declaring a huge image with a few bytes of image data.
std::string hugeImagePng(uint32_t width, uint32_t height, int bitDepth, int colourType, int interlace = 0) {
#ifdef ZEMPELC_CLI_HAVE_PNG
    // The length 9 is needed because the data contains zero bytes, at which a plain C string would
    // end. The declared size decides where a row fails: 2147483647 RGBA pixels make a row of
    // 8589934588 bytes, beyond the row limit, while 16384 RGB pixels make one of 49152 bytes,
    // which passes, so that file is refused only once its pixel data turns out bad or short.
    return pngStart(width, height, bitDepth, colourType, interlace) +
           pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + pngChunk("IEND", "");
#else
    (void)width, (void)height, (void)bitDepth, (void)colourType, (void)interlace;
    return {};
#endif
}

#ifdef ZEMPELC_CLI_HAVE_JPEG
// Progressive files get a helper because they meet a limit that baseline files do not: the
// coefficients of the whole image are held at once, so the declared size alone can be refused.
JpegOptions progressiveJpeg() {
    JpegOptions o;
    o.progressive = true;
    return o;
}

// A JPEG of random pixels, its frame header changed: precision and size.
std::string jpegWithFrame(const JpegOptions& options, int precision, uint16_t width, uint16_t height) {
    // The pixels are really 40 x 24; only the header is changed afterwards. With 60000 x 60000
    // declared, the scan data runs out almost at once, so a baseline file fails while decoding,
    // and a progressive one is refused before that by the size of its coefficients.
    std::string s = jpegBytes(randomImage(40, 24, 3, 8, 255, 6), options);
    // The marker depends on the coding: FF C2 opens a progressive frame header and FF C0 a
    // baseline one. It has to follow the options the file was encoded with, since all the
    // positions below count from it.
    const size_t frame = s.find(options.progressive ? "\xff\xc2" : "\xff\xc0");
    // After the two marker bytes come two length bytes, so the precision is at +4. Zero leaves the
    // encoded value, as the rows that change only the size need.
    if (precision) s[frame + 4] = static_cast<char>(precision);
    if (width && height) {
        // Height comes before width in a frame header, both most significant byte first. 60000 is
        // 0xEA60, so it is stored as EA then 60. If either size is zero, both stay as encoded.
        s[frame + 5] = static_cast<char>(height >> 8);
        s[frame + 6] = static_cast<char>(height & 0xFF);
        s[frame + 7] = static_cast<char>(width >> 8);
        s[frame + 8] = static_cast<char>(width & 0xFF);
    }
    return s;
}

// A JPEG with its entropy-coded data cut at `keep` of its bytes (negative:
// counted from the end).
std::string cutJpeg(const JpegOptions& options, long keep) {
    const std::string s = jpegBytes(randomImage(40, 40, 3, 8, 255, 7), options);
    // With keep at -2 only the last two bytes go, which are the end-of-image marker: all the pixel
    // data is there and the file must still be refused. 900 and 1500 count from the start and end
    // the file inside its data.
    return s.substr(0, keep < 0 ? s.size() - static_cast<size_t>(-keep) : static_cast<size_t>(keep));
}

std::string strayMarkerJpeg() {
    // Random pixels compress badly, so the scan is far longer than the 40 bytes skipped below and
    // the marker lands well before its end.
    std::string s = jpegBytes(randomImage(64, 64, 1, 8, 255, 8));
    // Counted from the end of the headers, so the marker falls into entropy-coded data whatever
    // the headers' length. The file goes on after it, which is why this row expects "Corrupt JPEG
    // data" where the files that are cut short expect "Premature end of input file".
    const size_t at = readJpegMarkers(s).headerBytes + 40;
    s[at] = '\xff';
    s[at + 1] = '\xd9';  // an end of image in the middle of the scan
    return s;
}

// The encoded file is intact; the tool has to refuse it for its colour space alone, and "info" is
// enough to bring that out.
JpegOptions cmykJpeg() {
    JpegOptions o;
    o.cmyk = true;
    return o;
}
#endif

// A striped 8-bit TIFF made by hand: its header declares what it is given
// (strips of stripBytes each) and the file holds 16 bytes of strip data,
// whatever the sizes say.
std::string handMadeStripTiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint32_t stripCount,
                              uint16_t compression = 1, bool loop = false, uint32_t stripBytes = 16) {
    // The payload stays at 16 bytes whatever is declared. A 64 x 64 image in one strip of 4096
    // bytes is then truncated, and 2000000000 strips of one row have neither their tables nor
    // their data in the file.
    const std::string payload(16, '\x5a');
    // Each entry is tag, type (3 for SHORT, 4 for LONG), count and value, in ascending tag order
    // as TIFF demands. Plain numbers are used because this helper is also built without libtiff,
    // for the row that checks the "not built in" message. With one strip the value of 273 is the
    // strip's own offset; with more, TIFF takes it as the place of a table of offsets.
    return handMadeTiff({{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 1, 8},
                         {259, 3, 1, compression},
                         {262, 3, 1, 1},
                         {273, 4, stripCount, kTiffPayloadOffset},
                         {277, 3, 1, 1},
                         {278, 4, 1, rowsPerStrip},
                         {279, 4, stripCount, stripBytes}},
                        payload, loop);
}

#ifdef ZEMPELC_CLI_HAVE_TIFF
// A tiled 8-bit grey TIFF made by hand with one tile of a few bytes.
std::string handMadeTiledTiff(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) {
    // Just enough data for the tile's declared byte count of 16, far less than any tile size the
    // rows ask for.
    const std::string payload(16, '\x5a');
    // One tile offset and one byte count are given even when the image would need more tiles. The
    // row that uses this declares 65536 x 65536 tiles, 4 GiB each in 8-bit grey, for a 70000 x
    // 70000 image; it has to be refused from these sizes, before a tile buffer is reserved.
    return handMadeTiff({{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 1, 8},
                         {259, 3, 1, 1},
                         {262, 3, 1, 1},
                         {277, 3, 1, 1},
                         {322, 4, 1, tileWidth},
                         {323, 4, 1, tileHeight},
                         {324, 4, 1, kTiffPayloadOffset},
                         {325, 4, 1, 16}},
                        payload);
}

// An 8-bit RGB TIFF in separate planes made by hand, one LZW strip a plane
// of all the rows, with 16 bytes of strip data for all three.
std::string handMadeSeparateTiff(uint32_t width, uint32_t height) {
    // Offsets and byte counts of the three strips, after the 16 data bytes.
    std::string payload(16, '\x5a');
    // Two tables of three LONGs, least significant byte first. The offsets are all 8, so the three
    // planes share the same bytes, and the byte counts are all 16. The offsets start 16 bytes into
    // the payload and the counts 3 * 4 = 12 bytes later, at 28, which are the two positions the
    // entries for 273 and 279 use.
    for (uint32_t v : {8u, 8u, 8u, 16u, 16u, 16u})
        for (int b = 0; b < 4; ++b) payload.push_back(static_cast<char>(v >> (8 * b)));
    const uint32_t bps = kTiffPayloadOffset;  // three SHORTs of 8 do not fit: point at the data bytes
    // Writes 8, 8, 8 as little-endian SHORTs over the first six data bytes. The strip data may be
    // spoilt this way because the file is refused before anything is decoded.
    payload[0] = 8, payload[1] = 0, payload[2] = 8, payload[3] = 0, payload[4] = 8, payload[5] = 0;
    // One strip a plane holds every row, so a declared height of 100000 makes a strip of 100000
    // rows. The expected message counts 300000 bytes a row, which is the width of 100000 times
    // three samples, and compares the product with the limit of 256 MiB.
    return handMadeTiff({{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 3, bps},
                         {259, 3, 1, COMPRESSION_LZW},
                         {262, 3, 1, PHOTOMETRIC_RGB},
                         {273, 4, 3, kTiffPayloadOffset + 16},
                         {277, 3, 1, 3},
                         {278, 4, 1, height},
                         {279, 4, 3, kTiffPayloadOffset + 28},
                         {284, 3, 1, PLANARCONFIG_SEPARATE}},
                        payload);
}

// A good LZW TIFF, cut to `keep` of its bytes or with its strip data overwritten.
std::string damagedTiff(size_t keep, bool scramble) {
    // 64 rows a strip puts the whole 64-row image into a single strip, so damage near its start
    // already hits row 0, the row the expected message names.
    TiffLayout l;
    l.compression = COMPRESSION_LZW;
    l.rowsPerStrip = 64;
    std::string s = tiffBytes(randomImage(64, 64, 3, 8, 255, 6), l);
    // Every third byte from 40 up to 2000 is overwritten. Starting at 40 leaves the file header
    // alone, so the file still opens as a TIFF and fails only when its strip is decoded.
    if (scramble)
        for (size_t i = 40; i < 2000 && i < s.size(); i += 3) s[i] = static_cast<char>(0xFF);
    // SIZE_MAX keeps the whole file. Cutting at 3000 loses the directory, which lies behind the
    // strip data, so that row expects "not a readable TIFF file" and not a decoding error.
    return s.substr(0, std::min(keep, s.size()));
}

// Well-formed files of kinds the tool does not read, each refused from its tags: depth, palette,
// sample format, colour space or number of samples. The message must name the feature, so a row
// should differ from a readable file in as little as possible.
std::string unsupportedTiff(int depth, int channels, int photometric, uint16_t sampleFormat = SAMPLEFORMAT_UINT) {
    TiffLayout l;
    l.photometric = photometric;
    l.rowsPerStrip = 8;
    // Three colours with 2^depth entries each: 48 values for 4 bits, 196608 for 16. Zeros will do,
    // since the file is refused before a colour is looked up.
    if (photometric == PHOTOMETRIC_PALETTE) l.colormap.assign(3u << depth, 0);
    // The sample format is captured by value, so the callback does not depend on this call's
    // parameter when it runs.
    l.fields = [sampleFormat](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sampleFormat); };
    // The largest sample is 1 for 1 bit, 15 for 4 and 65535 for 16. The shift is capped at 16
    // because the floating-point row passes a depth of 32, and shifting a 32-bit value by 32 is
    // undefined.
    return tiffBytes(randomImage(8, 8, channels, depth, (1u << std::min(depth, 16)) - 1, 2), l);
}
#endif

// One row a case, kept on one line each where it fits.
// clang-format off
std::vector<BadCase> cases() {
    // 16-bit RGB, for the row that averages it: average takes 8-bit samples only, so a readable
    // file has to be refused for its depth.
    const std::string png16 = pngBytes(randomImage(8, 8, 3, 16, 65535, 4));
    // Size rows sit just past their limit. 10 x 10 by 2 and 3 is 600 bytes against 599; the
    // pyramid of 10 x 10 is 100 + 25 + 9 + 4 + 1 = 139 against 138; 1024 x 1024 by 257 twice is
    // 64.5 GiB, where 256 twice would be exactly 64. The free space rows use 200000 and 2147483 on
    // 1200 x 1000 so that the result's 240000000-byte rows and 2147483000 rows stay within the
    // other limits and only the disk is too small.
    return {
        {"no command", nullptr, {}, 2, {"no command given"}},
        {"unknown command", nullptr, {"frobnicate"}, 2, {"unknown command 'frobnicate'"}},
        {"unknown tool option", nullptr, {"--frob"}, 2, {"unknown option '--frob'"}},
        {"unknown command option", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--bogus"}, 2,
         {"expand: unknown option '--bogus'"}},
        {"option of another command", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--runs", "3"}, 2,
         {"unknown option '--runs'"}},
        {"too few arguments", good, {"expand", "2", "in.pgm", "out.pgm"}, 2, {"expand: expects A B IN OUT"}},
        {"too many arguments", good, {"transpose", "in.pgm", "out.pgm", "x"}, 2, {"transpose: expects IN OUT"}},
        {"factor not a number", good, {"expand", "two", "2", "in.pgm", "out.pgm"}, 2, {"bad factor 'two'"}},
        {"factor zero", good, {"sample", "2", "0", "in.pgm", "out.pgm"}, 2, {"bad factor '0'"}},
        {"factor negative", good, {"average", "-3", "2", "in.pgm", "out.pgm"}, 2, {"bad factor '-3'"}},
        {"factor beyond 32 bits", good, {"expand", "2147483648", "1", "in.pgm", "out.pgm"}, 2,
         {"bad factor '2147483648'"}},
        {"factor with junk", good, {"expand", "2x", "1", "in.pgm", "out.pgm"}, 2, {"bad factor '2x'"}},
        {"offset malformed", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--offset", "3"}, 2,
         {"bad --offset '3'"}},
        {"offset beyond 32 bits", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--offset=1,9999999999"}, 2,
         {"bad --offset"}},
        {"offset without value", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--offset"}, 2,
         {"--offset needs a value"}},
        {"unknown output extension", good, {"expand", "2", "2", "in.pgm", "out.gif"}, 2,
         {"out.gif: unknown output format '.gif'", ".png, .jpg, .jpeg, .tif or .tiff"}},
        {"compression out of range", good, {"expand", "2", "2", "in.pgm", "out.png", "--compression", "10"}, 2,
         {"bad --compression '10'"}},
        {"threads out of range", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--threads", "65"}, 2,
         {"bad --threads '65'"}},
        {"threads negative", good, {"sample", "2", "2", "in.pgm", "out.pgm", "--threads=-1"}, 2,
         {"bad --threads '-1'"}},
        {"unknown PNG filter", good, {"expand", "2", "2", "in.pgm", "out.png", "--png-filter", "best"}, 2,
         {"bad --png-filter 'best'"}},
        {"tile not a multiple of 16", good, {"expand", "2", "2", "in.pgm", "out.tif", "--tile", "24", "16"}, 2,
         {"bad --tile '24 16'", "multiples of 16"}},
        {"tile with one value", good, {"expand", "2", "2", "in.pgm", "out.tif", "--tile", "16"}, 2,
         {"--tile needs two values"}},
        {"tile for PNG output", good, {"expand", "2", "2", "in.pgm", "out.png", "--tile", "16", "16"}, 2,
         {"--tile is for TIFF output only"}},
        {"bigtiff for Netpbm output", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--bigtiff"}, 2,
         {"--bigtiff is for TIFF output only"}},
        {"unknown TIFF compression", good, {"expand", "2", "2", "in.pgm", "out.tif", "--compression", "lzma"}, 2,
         {"bad --compression 'lzma'", "none, deflate, lzw, zstd, jpeg"}},
        {"TIFF compression name for PNG", good, {"expand", "2", "2", "in.pgm", "out.png", "--compression", "lzw"}, 2,
         {"bad --compression 'lzw'"}},
        {"quality without JPEG", good, {"expand", "2", "2", "in.pgm", "out.tif", "--quality", "80"}, 2,
         {"--quality needs --compression jpeg"}},
        {"quality out of range", good, {"expand", "2", "2", "in.pgm", "out.tif", "--compression", "jpeg", "--quality", "0"},
         2, {"bad --quality '0'"}},
        {"page of a file without pages", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--page", "1"}, 1,
         {"in.pgm: a Netpbm file has no page 1"}},
        {"page negative", good, {"expand", "2", "2", "in.pgm", "out.tif", "--page=-1"}, 2, {"bad --page '-1'"}},
        {"max-output malformed", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--max-output", "12Q"}, 2,
         {"bad --max-output '12Q'"}},
        {"max-output beyond 64 bits", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--max-output", "9000000T"}, 2,
         {"bad --max-output '9000000T'"}},
        // The result's samples against --max-output, and its least file against the free space: refused
        // before anything is written, naming both sizes.
        {"result beyond --max-output", file("in.pgm", "P5\n10 10\n255\n" + std::string(100, 'x')),
         {"expand", "2", "3", "in.pgm", "out.png", "--max-output", "599"}, 1,
         {"out.png: the result is 600 bytes of samples, more than --max-output 599 bytes"}},
        {"result beyond the default --max-output", file("in.pgm", "P5\n1024 1024\n255\n" + std::string(1 << 20, 'x')),
         {"expand", "257", "257", "in.pgm", "out.png"}, 1,
         {"out.png: the result is 64.5 GiB of samples", "than --max-output 64.0 GiB"}},
        {"pyramid beyond --max-output", file("in.pgm", "P5\n10 10\n255\n" + std::string(100, 'x')),
         {"pyramid", "in.pgm", "out", "--max-output", "138"}, 1,
         {"out: the result is 139 bytes of samples, more than --max-output 138 bytes"}},
        {"expand 100000 100000 of a 1200 x 1000 image", file("in.pgm", "P5\n1200 1000\n255\n" + std::string(1200000, 'x')),
         {"expand", "100000", "100000", "in.pgm", "out.png"}, 1, {"out.png: the result", "10.7 PiB of samples"}},
        {"result beyond the free space", file("in.pgm", "P5\n1200 1000\n255\n" + std::string(1200000, 'x')),
         {"expand", "200000", "2147483", "in.pgm", "out.pgm"}, 1,
         {"out.pgm: the result (457.8 PiB of samples) cannot fit in the ", " free on its file system"}},
        {"compressed result beyond the free space", file("in.pgm", "P5\n1200 1000\n255\n" + std::string(1200000, 'x')),
         {"expand", "200000", "2147483", "in.pgm", "out.tif", "--compression", "zstd"}, 1,
         {"out.tif: the result (457.8 PiB of samples, at least 14.3 TiB written) cannot fit in the "}},
        {"demo runs malformed", nullptr, {"demo", "--runs", "0", "d"}, 2, {"bad --runs '0'"}},
        {"help for unknown command", nullptr, {"help", "frob"}, 2, {"help: unknown command 'frob'"}},

        {"missing input", nullptr, {"expand", "2", "2", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: cannot open: No such file or directory"}},
        {"input is a directory", [](const ScratchDir& d) { std::filesystem::create_directory(d / "in.pgm"); },
         {"expand", "2", "2", "in.pgm", "out.pgm"}, 1, {"in.pgm: cannot read"}},
        {"empty input", file("in.pgm", ""), {"expand", "2", "2", "in.pgm", "out.pgm"}, 1, {"in.pgm: empty file"}},
        {"bad magic", file("in.pgm", "hello world\n"), {"expand", "2", "2", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: not a binary PGM/PPM, PNG, JPEG or TIFF file (bad magic)"}},
        {"ascii pgm", file("in.pgm", "P2\n2 2\n255\n1 2 3 4\n"), {"expand", "2", "2", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: Netpbm variant P2 is not supported"}},
        {"pam", file("in.pgm", "P7\nWIDTH 2\n"), {"info", "in.pgm"}, 1, {"Netpbm variant P7 is not supported"}},
        {"header not a number", file("in.pgm", "P5\n12 abc\n255\n"), {"expand", "2", "2", "in.pgm", "out.pgm"},
         1, {"in.pgm: bad header: height is not a number"}},
        {"header junk after number", file("in.pgm", "P5\n12x 3\n255\n"), {"info", "in.pgm"}, 1,
         {"in.pgm: bad header: junk after width"}},
        {"header cut short", file("in.pgm", "P5\n12 3"), {"info", "in.pgm"}, 1, {"in.pgm: truncated header"}},
        {"maxval 0", file("in.pgm", "P5\n2 2\n0\n\1\1\1\1"), {"expand", "2", "2", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: maxval 0"}},
        {"maxval beyond 16 bits", file("in.pgm", "P5\n2 2\n65536\n"), {"info", "in.pgm"}, 1,
         {"in.pgm: maxval beyond 65535"}},
        {"zero width", file("in.pgm", "P5\n0 4\n255\n"), {"info", "in.pgm"}, 1, {"in.pgm: empty image (0x4)"}},
        {"dimension beyond 32 bits", file("in.pgm", "P5\n3000000000 1\n255\n"), {"info", "in.pgm"}, 1,
         {"in.pgm: dimensions 3000000000x1 beyond 2147483647"}},
        {"dimension product beyond the limit", file("in.ppm", "P6\n2147483647 2147483647\n65535\n"),
         {"expand", "1", "1", "in.ppm", "out.ppm"}, 1, {"in.ppm: dimensions 2147483647x2147483647", "256 MiB per row"}},
        {"truncated samples", file("in.pgm", "P5\n4 4\n255\n0123456789"), {"expand", "2", "2", "in.pgm", "out.pgm"},
         1, {"in.pgm: truncated data: 16 bytes of samples expected, 10 found"}},
        {"truncated 16-bit samples", file("in.pgm", "P5\n2 2\n1000\n\1\2\3"), {"sample", "1", "1", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: truncated data: 8 bytes of samples expected, 3 found"}},
        {"sample above maxval", file("in.pgm", "P5\n2 1\n100\n\x05\xC8"), {"expand", "2", "2", "in.pgm", "out.pgm"},
         1, {"in.pgm: sample value 200 above maxval 100"}},
        {"16-bit to average", file("in.png", png16), {"average", "2", "2", "in.png", "out.png"}, 1,
         {"in.png: 16-bit image: average works on 8-bit images only"}, true},
        {"colour into a PGM", file("in.ppm", netpbmBytes(randomImage(4, 4, 3, 8, 255, 2))),
         {"expand", "2", "2", "in.ppm", "out.pgm"}, 1, {"out.pgm: a PGM holds grey only"}},
        {"grey into a PPM", good, {"expand", "2", "2", "in.pgm", "out.ppm"}, 1, {"out.ppm: a PPM holds RGB only"}},
        {"alpha into Netpbm", file("in.png", pngBytes(randomImage(4, 4, 4, 8, 255, 2))),
         {"expand", "2", "2", "in.png", "out.pnm"}, 1, {"out.pnm: PGM/PPM cannot hold the alpha channel"}, true},
        {"result rows beyond the limit", good, {"expand", "30000000", "1", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: the result would be too large: dimensions 390000000x9", "256 MiB per row"}},
        {"transposed rows beyond the limit", file("in.pgm", "P5\n1 300000000\n255\n"), {"transpose", "in.pgm", "out.pgm"},
         1, {"in.pgm: the result would be too large: dimensions 300000000x1", "256 MiB per row"}, false,
         kTinyFilePeakMiB},
        {"one wide row declared, no samples", file("in.pgm", "P5\n225555502 8\n255\n"),
         {"expand", "1", "1", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: truncated data: 1804444016 bytes of samples expected, 0 found"}, false, kTinyFilePeakMiB},
        {"average needing too many rows at once", file("in.pgm", "P5\n100000 100000\n255\n"),
         {"average", "1", "20000", "in.pgm", "out.pgm"}, 1, {"in.pgm: average 1 20000 needs 20000 rows", "1 GiB"},
         false, kTinyFilePeakMiB},
        {"library refuses the offset", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--offset", "2000000000,0"},
         1, {"in.pgm: qip_pelExpand_getOneSourceDestRect failed: QIP_E_EXPAND_ARG (0x800006A3"}},
        {"library refuses a window beyond 32 bits", good,
         {"sample", "2", "2", "in.pgm", "out.pgm", "--offset", "2147483640,0"}, 1,
         {"in.pgm: qip_pelSample_getOneSourceDestRect failed: QFAM_E_RANGE (0x80001006"}},
        {"empty result", good, {"sample", "20", "2", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: the result is empty (0x4)"}},
        {"empty average", good, {"average", "2", "10", "in.pgm", "out.pgm"}, 1,
         {"in.pgm: the result is empty (6x0)"}},
        {"output directory missing", good, {"expand", "2", "2", "in.pgm", "nowhere/out.pgm"}, 1,
         {"nowhere/out.pgm: cannot create a temporary file beside it: No such file or directory"}},
        {"output is a directory", [](const ScratchDir& d) {
             // The input has to be good, or the run would fail on reading it and never show what
             // it does about OUT.
             good(d);
             // Made during setup, so it is in the listing taken before the run and has to be
             // there, alone with the input, afterwards.
             std::filesystem::create_directory(d / "out.pgm");
         },
         {"expand", "2", "2", "in.pgm", "out.pgm"}, 1, {"out.pgm: is a directory"}},
        {"output is a directory without an extension", [](const ScratchDir& d) {
             // As above, but the name has no extension: the tool must report the directory with
             // status 1, not complain with status 2 about an output format it cannot tell.
             good(d);
             // The listing compares names, so the directory itself counts as an entry that must
             // survive the run.
             std::filesystem::create_directory(d / "results");
         },
         {"sample", "2", "2", "in.pgm", "results"}, 1, {"results: is a directory"}},
        {"truncated png", file("in.png", pngBytes(randomImage(30, 30, 3, 8, 255, 9)).substr(0, 60)),
         {"expand", "2", "2", "in.png", "out.png"}, 1, {"in.png: bad PNG: truncated data"}, true},
        {"corrupt png header", file("in.png", badHeaderPng()), {"info", "in.png"}, 1, {"in.png: bad PNG: "}, true},
        {"tiny PNG declaring an 8 GB RGBA row", file("in.png", hugeImagePng(2147483647, 4, 8, 6)), {"info", "in.png"},
         1, {"in.png: dimensions 2147483647x4 with 4 channel(s) of 8 bits: rows of 8589934588 bytes exceed the limit"},
         true, kTinyFilePeakMiB},
        // The widest PNG: refused by the row limit, in the tool's words, not by libpng's own width limit.
        {"tiny 1-bit PNG 2147483647 wide", file("in.png", hugeImagePng(2147483647, 1, 1, 0)),
         {"expand", "1", "1", "in.png", "out.png"}, 1,
         {"in.png: dimensions 2147483647x1 with 1 channel(s) of 8 bits: rows of 2147483647 bytes exceed the limit"},
         true, kTinyFilePeakMiB},
        {"tiny PNG declaring a 6 GB 16-bit RGBA row", file("in.png", hugeImagePng(200000000, 4, 16, 6)),
         {"expand", "1", "1", "in.png", "out.png"}, 1, {"in.png: dimensions 200000000x4", "limit"}, true,
         kTinyFilePeakMiB},
        {"tEXt chunk declaring 2 GB", file("in.png", hugeChunkPng("tEXt")), {"info", "in.png"}, 1,
         {"in.png: bad PNG: tEXt: chunk data is too large"}, true, kTinyFilePeakMiB},
        {"zTXt chunk declaring 2 GB", file("in.png", hugeChunkPng("zTXt")), {"info", "in.png"}, 1,
         {"in.png: bad PNG: zTXt: chunk data is too large"}, true, kTinyFilePeakMiB},
        {"iTXt chunk declaring 2 GB", file("in.png", hugeChunkPng("iTXt")), {"info", "in.png"}, 1,
         {"in.png: bad PNG: iTXt: chunk data is too large"}, true, kTinyFilePeakMiB},
        {"sPLT chunk declaring 2 GB", file("in.png", hugeChunkPng("sPLT")), {"info", "in.png"}, 1,
         {"in.png: bad PNG: sPLT: chunk data is too large"}, true, kTinyFilePeakMiB},
        {"pCAL chunk declaring 2 GB", file("in.png", hugeChunkPng("pCAL")), {"info", "in.png"}, 1,
         {"in.png: bad PNG: pCAL: chunk data is too large"}, true, kTinyFilePeakMiB},
        {"sCAL chunk declaring 2 GB", file("in.png", hugeChunkPng("sCAL")), {"info", "in.png"}, 1,
         {"in.png: bad PNG: sCAL: chunk data is too large"}, true, kTinyFilePeakMiB},
        {"PNG declaring 750 MB of pixels with almost none", file("in.png", hugeImagePng(16384, 16384, 8, 2)),
         {"average", "2", "2", "in.png", "out.png"}, 1, {"in.png: bad PNG: "}, true, kTinyFilePeakMiB},
        {"interlaced PNG beyond the whole-image limit", file("in.png", hugeImagePng(20000, 20000, 8, 2, 1)),
         {"expand", "1", "1", "in.png", "out.png"}, 1, {"in.png: interlaced PNG of 1200000000 bytes", "256 MiB"}, true,
         kTinyFilePeakMiB},
        {"PGM declaring 1 GiB of samples with none", file("in.pgm", "P5\n32768 32768\n255\n"),
         {"expand", "2", "2", "in.pgm", "out.pgm"}, 1, {"in.pgm: truncated data: 1073741824 bytes"}, false,
         kTinyFilePeakMiB},
        {"PPM declaring 16-bit samples with a few", file("in.ppm", "P6\n8192 8192\n65535\n0123456789ab"),
         {"sample", "2", "2", "in.ppm", "out.ppm"}, 1, {"in.ppm: truncated data"}, false, kTinyFilePeakMiB},
#ifdef ZEMPELC_CLI_HAVE_JPEG
        {"truncated JPEG", file("in.jpg", cutJpeg({}, 900)), {"expand", "2", "2", "in.jpg", "out.jpg"}, 1,
         {"in.jpg: bad JPEG: Premature end of input file"}},
        {"JPEG cut before its end marker", file("in.jpg", cutJpeg({}, -2)), {"sample", "1", "1", "in.jpg", "out.ppm"},
         1, {"in.jpg: bad JPEG: Premature end of input file"}},
        {"truncated progressive JPEG", file("in.jpg", cutJpeg(progressiveJpeg(), 1500)),
         {"expand", "1", "1", "in.jpg", "out.ppm"}, 1, {"in.jpg: bad JPEG: Premature end of input file"}},
        {"JPEG ending in the middle of its scan", file("in.jpg", strayMarkerJpeg()),
         {"expand", "1", "1", "in.jpg", "out.pgm"}, 1, {"in.jpg: bad JPEG: Corrupt JPEG data"}},
        {"JPEG signature and junk", file("in.jpg", std::string("\xff\xd8\xff\x01junk", 8)), {"info", "in.jpg"}, 1,
         {"in.jpg: bad JPEG: "}},
        {"CMYK JPEG", file("in.jpg", jpegBytes(randomImage(8, 8, 3, 8, 255, 1), cmykJpeg())), {"info", "in.jpg"}, 1,
         {"in.jpg: CMYK JPEG: only grey, YCbCr and RGB JPEG files are read"}},
        {"12-bit JPEG", file("in.jpg", jpegWithFrame({}, 12, 0, 0)), {"expand", "1", "1", "in.jpg", "out.ppm"}, 1,
         {"in.jpg: 12-bit JPEG: only 8-bit JPEG files are read"}},
        {"tiny progressive JPEG declaring 60000x60000", file("in.jpg", jpegWithFrame(progressiveJpeg(), 0, 60000, 60000)),
         {"expand", "1", "1", "in.jpg", "out.ppm"}, 1,
         {"in.jpg: progressive JPEG of 10800000000 bytes of coefficients", "256 MiB"}, false, kTinyFilePeakMiB},
        {"tiny JPEG declaring 60000x60000", file("in.jpg", jpegWithFrame({}, 0, 60000, 60000)),
         {"expand", "1", "1", "in.jpg", "out.ppm"}, 1, {"in.jpg: bad JPEG: "}, false, kTinyFilePeakMiB},
        {"alpha into JPEG", file("in.png", pngBytes(randomImage(4, 4, 4, 8, 255, 2))),
         {"expand", "2", "2", "in.png", "out.jpg"}, 2, {"out.jpg: JPEG cannot hold an alpha channel"}, true},
        {"16 bits into JPEG", file("in.pgm", "P5\n2 1\n65535\n\1\2\3\4"), {"expand", "2", "2", "in.pgm", "out.jpeg"},
         2, {"out.jpeg: JPEG holds 8-bit samples only"}},
        {"16 bits into JPEG by --format", file("in.pgm", "P5\n2 1\n65535\n\1\2\3\4"),
         {"expand", "2", "2", "in.pgm", "out.pgm", "--format", "jpeg"}, 2, {"out.pgm: JPEG holds 8-bit samples only"}},
        {"result too wide for JPEG", good, {"expand", "6000", "1", "in.pgm", "out.jpg"}, 2,
         {"out.jpg: dimensions 78000x9 beyond JPEG's 65500 pixels a side"}},
#else
        {"jpeg without jpeg support", file("in.jpg", std::string("\xff\xd8\xff\xe0rest", 8)),
         {"expand", "2", "2", "in.jpg", "out.pgm"}, 1, {"in.jpg: JPEG support was not built in"}},
        {"jpeg output without jpeg support", good, {"expand", "2", "2", "in.pgm", "out.jpg"}, 1,
         {"out.jpg: JPEG support was not built in"}},
#endif
        {"quality out of range", good, {"expand", "2", "2", "in.pgm", "out.jpg", "--quality", "0"}, 2,
         {"bad --quality '0': must be an integer from 1 to 100"}},
        {"quality above 100", good, {"expand", "2", "2", "in.pgm", "out.jpg", "--quality=101"}, 2,
         {"bad --quality '101'"}},
        {"unknown format name", good, {"expand", "2", "2", "in.pgm", "out.pgm", "--format", "gif"}, 2,
         {"expand: bad --format 'gif': must be pgm, ppm, pnm, png, jpg, jpeg, tif or tiff"}},
        {"pyramid tile format unknown", good, {"pyramid", "in.pgm", "out", "--tile-format", "gif"}, 2,
         {"pyramid: bad --tile-format 'gif': must be png, webp or jpeg"}},
#ifdef ZEMPELC_CLI_HAVE_JPEG
        {"pyramid jpeg tiles of an image with alpha", file("in.png", pngBytes(randomImage(4, 4, 4, 8, 255, 2))),
         {"pyramid", "in.png", "out", "--tile-format", "jpeg"}, 2,
         {"pyramid: JPEG tiles cannot hold an alpha channel"}, true},
#endif
        {"pyramid quality out of range", good, {"pyramid", "in.pgm", "out", "--quality", "0"}, 2,
         {"pyramid: bad --quality '0': must be an integer from 1 to 100"}},
        {"pyramid lossless with a value", good, {"pyramid", "in.pgm", "out", "--lossless=yes"}, 2,
         {"pyramid: unknown option '--lossless=yes'"}},
#ifdef ZEMPELC_CLI_HAVE_TIFF
        {"pyramidal TIFF, JPEG of an image with alpha", file("in.png", pngBytes(randomImage(4, 4, 4, 8, 255, 2))),
         {"pyramid", "--layout", "tiff", "in.png", "out.tif", "--compression", "jpeg"}, 2,
         {"pyramid: JPEG compression cannot hold an alpha channel"}, true},
        {"pyramidal TIFF tile not a multiple of 16", good, {"pyramid", "--layout", "tiff", "in.pgm", "out.tif", "--tile", "100"},
         2, {"pyramid: --tile must be a multiple of 16 for --layout tiff"}},
        {"pyramidal TIFF compression unknown", good,
         {"pyramid", "--layout", "tiff", "in.pgm", "out.tif", "--compression", "gzip"}, 2,
         {"pyramid: bad --compression 'gzip': must be none, deflate, lzw, zstd, jpeg or a deflate level 0-9"}},
        {"pyramidal TIFF with overlap", good, {"pyramid", "--layout", "tiff", "in.pgm", "out.tif", "--overlap", "1"}, 2,
         {"pyramid: --overlap is not for --layout tiff"}},
        {"bigtiff for a tile folder", good, {"pyramid", "in.pgm", "out", "--bigtiff"}, 2,
         {"pyramid: --bigtiff is for --layout tiff only"}},
#else
        {"pyramidal TIFF without TIFF support", good, {"pyramid", "--layout", "tiff", "in.pgm", "out.tif"}, 1,
         {"pyramid: --layout tiff: TIFF support was not built in"}},
#endif
#ifndef ZEMPELC_CLI_HAVE_WEBP
        {"webp tiles without webp support", good, {"pyramid", "in.pgm", "out", "--tile-format", "webp"}, 1,
         {"--tile-format webp: WebP support was not built in"}},
#endif
#ifdef ZEMPELC_CLI_HAVE_TIFF
        {"TIFF header pointing past the end", file("in.tif", std::string("II*\0\0\0\0\x7f", 8)),
         {"expand", "1", "1", "in.tif", "out.png"}, 1, {"in.tif: not a readable TIFF file"}},
        {"TIFF cut before its directory", file("in.tif", damagedTiff(3000, false)),
         {"expand", "1", "1", "in.tif", "out.png"}, 1, {"in.tif: not a readable TIFF file"}},
        {"TIFF truncated in its strip", file("in.tif", handMadeStripTiff(64, 64, 64, 1, 1, false, 4096)),
         {"expand", "1", "1", "in.tif", "out.png"}, 1, {"in.tif: truncated: its first strip lies beyond the end of the file"}},
        {"TIFF with corrupt LZW data", file("in.tif", damagedTiff(SIZE_MAX, true)),
         {"expand", "1", "1", "in.tif", "out.png"}, 1, {"in.tif: cannot decode row 0"}},
        {"TIFF declaring one strip of 10 GB", file("in.tif", handMadeStripTiff(100000, 100000, 100000, 1, COMPRESSION_LZW)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: cannot decode row 0"}, false, kTinyFilePeakMiB},
        {"TIFF declaring strips of planes of 10 GB", file("in.tif", handMadeSeparateTiff(100000, 100000)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1,
         {"in.tif: a strip of 100000 rows of 300000 bytes exceeds the limit of 256 MiB"}, false, kTinyFilePeakMiB},
        {"TIFF declaring tiles of 4 GB", file("in.tif", handMadeTiledTiff(70000, 70000, 65536, 65536)),
         {"transpose", "in.tif", "out.tif"}, 1, {"in.tif: a row of tiles of 65536 rows", "256 MiB"}, false,
         kTinyFilePeakMiB},
        {"TIFF declaring 2e9 strips with one present", file("in.tif", handMadeStripTiff(16, 2000000000, 1, 2000000000)),
         {"sample", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: truncated: its first strip lies beyond the end of the file"}, false, kTinyFilePeakMiB},
        {"TIFF whose next page is itself", file("in.tif", handMadeStripTiff(4, 4, 4, 1, 1, true)), {"info", "in.tif"},
         1, {"in.tif: bad directory after page 0 (the pages loop)"}, false, kTinyFilePeakMiB},
        {"TIFF page beyond an IFD loop", file("in.tif", handMadeStripTiff(4, 4, 4, 1, 1, true)),
         {"expand", "1", "1", "in.tif", "out.tif", "--page", "5"}, 1, {"in.tif: no page 5"}, false, kTinyFilePeakMiB},
        {"TIFF page beyond the last", file("in.tif", handMadeStripTiff(4, 4, 4, 1)),
         {"expand", "1", "1", "in.tif", "out.tif", "--page", "1"}, 1,
         {"in.tif: no page 1 (the file has 1 page, numbered from 0)"}},
        {"TIFF old-style JPEG", file("in.tif", handMadeStripTiff(4, 4, 4, 1, 6)), {"expand", "1", "1", "in.tif", "out.tif"},
         1, {"in.tif: unsupported TIFF: old-style JPEG compression"}},
        {"TIFF 1-bit", file("in.tif", unsupportedTiff(1, 1, PHOTOMETRIC_MINISBLACK)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: unsupported TIFF: 1 bits per sample (8 or 16 only)"}},
        {"TIFF 4-bit palette", file("in.tif", unsupportedTiff(4, 1, PHOTOMETRIC_PALETTE)),
         {"transpose", "in.tif", "out.png"}, 1,
         {"in.tif: unsupported TIFF: 4 bits per sample"}},
        {"TIFF 16-bit palette", file("in.tif", unsupportedTiff(16, 1, PHOTOMETRIC_PALETTE)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: unsupported TIFF: palette of 16-bit indices"}},
        {"TIFF floating-point", file("in.tif", unsupportedTiff(32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: unsupported TIFF: floating-point samples"}},
        {"TIFF signed", file("in.tif", unsupportedTiff(16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: unsupported TIFF: signed samples"}},
        {"TIFF CMYK", file("in.tif", unsupportedTiff(8, 4, PHOTOMETRIC_SEPARATED)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: unsupported TIFF: CMYK"}},
        {"TIFF RGB with two extra samples", file("in.tif", unsupportedTiff(8, 5, PHOTOMETRIC_RGB)),
         {"expand", "1", "1", "in.tif", "out.tif"}, 1, {"in.tif: unsupported TIFF: 5 samples per pixel with RGB"}},
        {"TIFF JPEG output of 16-bit samples", file("in.pgm", netpbmBytes(randomImage(4, 4, 1, 16, 65535, 1))),
         {"expand", "1", "1", "in.pgm", "out.tif", "--compression", "jpeg"}, 1,
         {"out.tif: JPEG compression in TIFF takes 8-bit samples only"}},
#else
        {"tiff without tiff support", file("in.tif", handMadeStripTiff(4, 4, 4, 1)),
         {"expand", "1", "1", "in.tif", "out.pgm"}, 1, {"in.tif: TIFF support was not built in"}},
        {"tiff output without tiff support", good, {"expand", "1", "1", "in.pgm", "out.tif"}, 1,
         {"out.tif: TIFF support was not built in"}},
#endif
#ifndef ZEMPELC_CLI_HAVE_PNG
        {"png without png support", file("in.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest"),
         {"expand", "2", "2", "in.png", "out.pgm"}, 1, {"in.png: PNG support was not built in"}},
        {"png output without png support", good, {"expand", "2", "2", "in.pgm", "out.png"}, 1,
         {"out.png: PNG support was not built in"}},
#endif
    };
    // clang-format on
}

// Runs the tool once a row and holds it to the same contract each time; the row supplies only what
// differs. Most checks are non-fatal, so one wrong row shows all its differences and the later
// rows still run.
TEST(CliErrors, EachBadInputGivesItsMessageAndStatusAndNoOutput) {
    // The whole table, with its encoded images, is built once before the first run and lives until
    // the loop ends, so the reference stays valid.
    for (const BadCase& c : cases()) {
        // Comes before the scratch directory and the setup, so a skipped row costs nothing and
        // never runs the tool on the empty bytes that stand for a PNG.
        if (c.pngOnly && !havePng()) continue;
        SCOPED_TRACE(c.name);
        // A new directory for each row, since most rows share the names in.pgm and out.pgm and a
        // leftover from one would change the outcome of the next.
        ScratchDir dir;
        // Calling an empty std::function throws, so rows without files must be passed over here.
        if (c.setup) c.setup(dir);
        // Taken after the setup and before the run: the inputs count as present, and whatever the
        // tool adds or removes shows up as a difference.
        const std::vector<std::string> before = dir.entries();
        // The one run of the tool for this row; its status, both output streams and its peak
        // memory all come from here.
        const RunResult r = runTool(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Fatal, because the next check depends on it: with an empty text, find gives npos and
        // size() - 1 wraps to the same value, so the one-line check would pass on no message at
        // all. A failure here also ends the loop over the remaining rows.
        ASSERT_FALSE(r.err.empty());
        // The first newline must be the last character, which rules out a second line as well as a
        // missing line end. For a text of 11 characters the newline has to be at 10.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that does not scan the rest of the line.
        EXPECT_EQ(r.err.rfind("zempelc: ", 0), 0u) << r.err;
        // Each piece is looked for on its own in the whole line; their order is not checked.
        for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
        // Only the listing is compared, so a changed file under an old name would not show here;
        // the test below covers that for OUT.
        EXPECT_EQ(dir.entries(), before) << "no OUT and no temporary file";
        // Most rows leave this at zero. It is set where a tiny file declares a huge size, since
        // the right message alone would not show that the memory was never taken.
        if (c.peakMiB) {
            // For a bound of 64 MiB the peak must stay under 64 * 1024 = 65536 KiB, or 131072 KiB
            // under ThreadSanitizer.
            EXPECT_LT(r.peakKiB, (c.peakMiB + kSanitizerPeakMiB) * 1024) << "peak resident size in KiB";
        }
    }
}

// A failing run leaves an OUT that existed before exactly as it was.
TEST(CliErrors, FailureKeepsExistingOutput) {
    // The rows of the table start without an OUT file, so this test has a directory of its own
    // with one already in it.
    ScratchDir dir;
    // The header is valid and promises 4 * 4 = 16 samples, but only 4 follow. The failure thus
    // comes from the data, not from the command line, and the tool has had a reason to turn to its
    // output.
    writeFile(dir / "in.pgm", "P5\n4 4\n255\n0123");
    // Not an image at all, so even a partly written result could not be mistaken for it.
    writeFile(dir / "out.pgm", "precious");
    const RunResult r = runTool(dir.path(), {"expand", "2", "2", "in.pgm", "out.pgm"});
    // Checked first to show that the run really failed; a successful run would rightly replace
    // OUT.
    EXPECT_EQ(r.status, 1);
    // The full content is compared: a file that was emptied, cut or begun afresh would keep its
    // name and pass a check of the listing.
    EXPECT_EQ(readFile(dir / "out.pgm"), "precious");
    // The same two names as before the run, so no temporary file was left beside OUT.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.pgm", "out.pgm"}));
}

}  // namespace
}  // namespace clitest
