// JPEG through the tool: what it reads is libjpeg's own decode of the file,
// sample for sample, through every operation and in many bands; what it
// writes decodes to what libjpeg writes for the same pixels at the same
// quality, and stays within a stated distance of the pixels; the markers it
// carries (ICC over several APP2 markers, EXIF, XMP, the JFIF density
// scaled) come out as they went in; `vips` reads what it writes and writes
// what it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"
#include "imageio/exif.h"
#include "jpeg_support.h"

namespace clitest {
namespace {

#ifdef ZEMPELC_CLI_HAVE_JPEG

// Smooth content, which JPEG keeps close: gradients with mild steps
// (samples below 256 up to 45x31).
Image smoothImage(int32_t width, int32_t height, int channels) {
    Image im{width, height, channels, 8, 255, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int k = 0; k < channels; ++k)
                im.samples.push_back(
                    static_cast<uint16_t>(20 + x * (2 + k) + y * (3 - k) + ((x / 7 + y / 5) % 3) * 9));
    return im;
}

std::vector<uint8_t> pseudoRandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return v;
}

std::string pnmName(int channels) { return channels == 1 ? "out.pgm" : "out.ppm"; }

std::vector<std::string> opArgs(Op op, int32_t a, int32_t b, const std::string& in, const std::string& out) {
    std::vector<std::string> args{opCommand(op)};
    if (op != Op::Transpose) args.insert(args.end(), {std::to_string(a), std::to_string(b)});
    args.insert(args.end(), {in, out});
    return args;
}

struct ReadCase {
    const char* name;
    int channels;
    int32_t width, height;
    JpegOptions options;
};

JpegOptions progressive() {
    JpegOptions o;
    o.progressive = true;
    return o;
}

JpegOptions quality(int q) {
    JpegOptions o;
    o.quality = q;
    return o;
}

JpegOptions arithmetic() {
    JpegOptions o;
    o.arithmetic = true;
    return o;
}

JpegOptions restartEveryRow() {
    JpegOptions o;
    o.restartRows = 1;
    return o;
}

JpegOptions rgbStored() {
    JpegOptions o;
    o.rgbStored = true;
    return o;
}

// Every operation on JPEG input gives the library's result on libjpeg's
// decode of the file, exactly: in one band and in bands of a few rows.
TEST(CliJpeg, ReadsWhatLibjpegDecodes) {
    const ReadCase cases[] = {
        {"grey", 1, 13, 9, {}},
        {"YCbCr 4:2:0 odd size", 3, 37, 21, quality(75)},
        {"RGB stored", 3, 16, 16, rgbStored()},
        {"progressive grey", 1, 29, 40, progressive()},
        {"progressive YCbCr", 3, 41, 33, progressive()},
        {"quality 100", 3, 24, 17, quality(100)},
        {"arithmetic coding", 3, 30, 19, arithmetic()},
        {"restart marker every MCU row", 1, 35, 50, restartEveryRow()},
    };
    const Op ops[] = {Op::Expand, Op::Transpose, Op::Sample, Op::Average};
    uint32_t seed = 70;
    for (const ReadCase& c : cases) {
        const std::string bytes = jpegBytes(randomImage(c.width, c.height, c.channels, 8, 255, seed++), c.options);
        const Image decoded = decodeJpeg(bytes);
        ASSERT_EQ(decoded.channels, c.channels);
        for (Op op : ops)
            for (const char* band : {"", "ZEMPELC_BAND_BYTES=40"}) {
                SCOPED_TRACE(std::string(c.name) + " " + opCommand(op) + " " + band);
                ScratchDir dir;
                writeFile(dir / "in.jpg", bytes);
                const std::string out = pnmName(c.channels);
                std::vector<std::string> env;
                if (*band) env.emplace_back(band);
                const RunResult r = runTool(dir.path(), opArgs(op, 3, 2, "in.jpg", out), env);
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                const Reference ref = libraryReference(op, decoded, 3, 2, 0, 0);
                EXPECT_EQ(r.out, ref.line(out));
                EXPECT_TRUE(readNetpbm(dir / out) == ref.image) << "samples differ from libjpeg's decode";
            }
    }
}

// The tool's JPEG decodes to libjpeg's JPEG of the same pixels at the same
// quality (so the quality is the one asked for, and the rows went in as
// they were), and within the stated distance of the pixels themselves; on
// threads, bands encoded at once and joined by restart markers.
TEST(CliJpeg, WritesWhatLibjpegEncodes) {
    struct WriteCase {
        const char* name;
        int channels;
        uint32_t maxval;
        std::vector<std::string> options;
        int quality;
        int maxError;  // largest difference from the input, smooth image
    };
    const WriteCase cases[] = {
        {"grey default quality", 1, 255, {}, 90, 10},
        {"grey quality 100", 1, 255, {"--quality", "100"}, 100, 2},
        {"RGB quality 50", 3, 255, {"--quality=50"}, 50, 24},
        {"RGB default quality", 3, 255, {}, 90, 12},
        {"grey maxval 100 scaled to 255", 1, 100, {"--quality", "95"}, 95, 10},
    };
    for (const WriteCase& c : cases) {
        for (const bool smooth : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (smooth ? " smooth" : " noise"));
            Image input = smooth ? smoothImage(45, 31, c.channels) : randomImage(45, 31, c.channels, 8, 255, 5);
            Image full = input;
            if (c.maxval != 255) {
                for (uint16_t& v : input.samples) v = static_cast<uint16_t>(v * c.maxval / 255);
                input.maxval = c.maxval;
                full = input;
                for (uint16_t& v : full.samples) v = static_cast<uint16_t>((v * 255 + c.maxval / 2) / c.maxval);
                full.maxval = 255;
            }
            ScratchDir dir;
            const std::string in = c.channels == 1 ? "in.pgm" : "in.ppm";
            writeFile(dir / in, netpbmBytes(input));
            std::vector<std::string> args{"expand", "1", "1", in, "out.jpg"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const RunResult r = runTool(dir.path(), args);
            ASSERT_EQ(r.status, 0) << r.err;
            const Image got = decodeJpeg(readFile(dir / "out.jpg"));
            EXPECT_TRUE(got == decodeJpeg(jpegBytes(full, quality(c.quality)))) << "differs from libjpeg's own JPEG";
            // On threads, bands of one MCU row each (tiny bands) are
            // libjpeg's file with a restart marker every MCU row; in one
            // band, the same pixels as on one thread.
            JpegOptions restarts = quality(c.quality);
            restarts.restartRows = 1;
            const std::string everyRow = jpegBytes(full, restarts);
            for (const char* threads : {"2", "0"}) {
                std::vector<std::string> threaded = args;
                threaded[4] = "threads.jpg";
                threaded.insert(threaded.end(), {"--threads", threads});
                ASSERT_EQ(runTool(dir.path(), threaded, {"ZEMPELC_BAND_BYTES=300"}).status, 0);
                EXPECT_TRUE(readFile(dir / "threads.jpg") == everyRow) << "--threads " << threads;
                ASSERT_EQ(runTool(dir.path(), threaded, {"ZEMPELC_BAND_BYTES=1000000"}).status, 0);
                EXPECT_TRUE(decodeJpeg(readFile(dir / "threads.jpg")) == got) << "--threads " << threads;
            }
            if (!smooth) continue;
            int worst = 0;
            size_t worstAt = 0;
            for (size_t i = 0; i < got.samples.size(); ++i)
                if (std::abs(int{got.samples[i]} - int{full.samples[i]}) > worst) {
                    worst = std::abs(int{got.samples[i]} - int{full.samples[i]});
                    worstAt = i;
                }
            EXPECT_LE(worst, c.maxError)
                << "at sample " << worstAt << ": " << got.samples[worstAt] << " for " << full.samples[worstAt];
        }
    }
}

// A sequential JPEG is decoded by scanlines as the bands need them: the
// run's memory stays far below the image's 48 MB of samples.
TEST(CliJpeg, SequentialFilesAreReadByScanlines) {
#  if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime keeps memory for every allocation; the other builds check the bound";
#  endif
    ScratchDir dir;
    // Made in a function of its own so that the test's copy of the pixels
    // is gone before the tool starts (its peak counts from the fork).
    const std::string bytes = [] {
        Image big{8000, 6000, 1, 8, 255, {}};
        big.samples.resize(size_t{8000} * 6000);
        for (size_t i = 0; i < big.samples.size(); ++i)
            big.samples[i] = static_cast<uint16_t>((i % 8000 + i / 8000) / 64 % 256);
        return jpegBytes(big, quality(50));
    }();
    writeFile(dir / "in.jpg", bytes);
    // The peak of a run that reads the header only is the baseline: it holds
    // the test's own pages at the fork, and the sanitizers' memory.
    const std::vector<std::string> environment = peakMeasuringEnvironment();
    const RunResult header = runTool(dir.path(), {"info", "in.jpg"}, environment);
    const RunResult r = runTool(dir.path(), {"sample", "10", "10", "in.jpg", "out.pgm"}, environment);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.peakKiB, header.peakKiB + 16 * 1024)
        << "peak resident size in KiB, and " << header.peakKiB << " reading the header";
    EXPECT_TRUE(readNetpbm(dir / "out.pgm") == libraryReference(Op::Sample, decodeJpeg(bytes), 10, 10, 0, 0).image);
}

// --format names the output's format whatever OUT's extension.
TEST(CliJpeg, FormatOverridesTheExtension) {
    ScratchDir dir;
    const Image input = smoothImage(20, 10, 3);
    writeFile(dir / "in.ppm", netpbmBytes(input));
    for (const char* name : {"jpeg", "JPG"}) {
        const RunResult r = runTool(dir.path(), {"expand", "1", "1", "in.ppm", "out.png", "--format", name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(decodeJpeg(readFile(dir / "out.png")) == decodeJpeg(jpegBytes(input)));
    }
    const RunResult r = runTool(dir.path(), {"transpose", "out.png", "back.jpg", "--format=pnm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "back.jpg").substr(0, 2), "P6");
}

// The EXIF fields the tool rewrites, at fixed places: IFD0 with
// orientation 6, the resolution and the Exif IFD's pointer; the Exif IFD
// with the pixel dimensions; IFD1 (a thumbnail's) linked from IFD0 or not.
struct ExifFields {
    uint32_t xResolution[2] = {300, 1}, yResolution[2] = {200, 1};
    uint16_t xType = 3;  // SHORT, or 4 LONG
    uint32_t x = 30;
    uint16_t yType = 4;
    uint32_t y = 20;
    bool thumbnail = true;
};

std::vector<uint8_t> exifBytes(const ExifFields& f) {
    std::vector<uint8_t> b;
    auto u16 = [&b](uint32_t v) {
        for (int k = 0; k < 2; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto u32 = [&b](uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        u32(value);
    };
    b = {'I', 'I', 42, 0};
    u32(8);
    u16(5);  // IFD0, 8 to 74
    entry(0x0112, 3, 6);
    entry(0x011A, 5, 74);
    entry(0x011B, 5, 82);
    entry(0x0128, 3, 2);
    entry(0x8769, 4, 90);
    u32(f.thumbnail ? 120 : 0);
    for (uint32_t v : {f.xResolution[0], f.xResolution[1], f.yResolution[0], f.yResolution[1]}) u32(v);
    u16(2);  // the Exif IFD, 90 to 120
    entry(0xA002, f.xType, f.x);
    entry(0xA003, f.yType, f.y);
    u32(0);
    u16(1);  // IFD1
    entry(0x0103, 3, 6);
    u32(0);
    return b;
}

// EXIF fitting reads only within the data, however it is cut or whatever
// an offset or count says (the sanitizer builds catch a stray read), and
// refuses data whose first directory is cut off.
TEST(CliJpeg, ExifFittingStaysWithinItsData) {
    const std::vector<uint8_t> whole = exifBytes({});
    imageio::ExifChange change;
    change.width = 7;
    change.height = 5;
    change.xOver = 3;
    for (size_t length = 0; length <= whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        // IFD0, which ends at 74, must be whole; the rest is fitted where it is there.
        EXPECT_EQ(imageio::fitExif(&cut, change), length >= 74) << length << " bytes";
        EXPECT_EQ(cut.size(), length);
    }
    for (size_t at = 0; at < whole.size(); ++at)
        for (uint8_t value : {uint8_t{0}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            std::vector<uint8_t> odd = whole;
            odd[at] = value;
            imageio::fitExif(&odd, change);
            EXPECT_EQ(odd.size(), whole.size());
        }
}

// A file with every marker the tool carries; the profile needs three APP2
// markers.
JpegOptions withMarkers() {
    JpegOptions o;
    o.markers.icc = pseudoRandomBytes(150000, 1);
    o.markers.exif = exifBytes({});
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
    o.markers.xmp.assign(xmp.begin(), xmp.end());
    o.markers.jfif = true;
    o.markers.densityUnit = 1;
    o.markers.densityX = 300;
    o.markers.densityY = 200;
    return o;
}

// The markers carried from JPEG to JPEG, the density scaled; EXIF's pixel
// dimensions become the result's (as LONGs), its resolution is scaled and
// exchanged like the density, its orientation stays, and the thumbnail is
// unlinked unless the result is the same picture (equal factors). EXIF
// that is not TIFF-structured is dropped.
TEST(CliJpeg, CarriesMarkersAndScalesTheDensity) {
    const JpegOptions o = withMarkers();
    ASSERT_EQ(readJpegMarkers(jpegBytes(smoothImage(2, 2, 1), o)).iccPieces, 3);
    struct MarkerCase {
        Op op;
        int32_t a, b;
        int unit, x, y;  // the density written
        ExifFields exif;
    };
    const MarkerCase cases[] = {
        {Op::Transpose, 1, 1, 1, 200, 300, {{200, 1}, {300, 1}, 4, 20, 4, 30, false}},
        {Op::Expand, 2, 3, 1, 600, 600, {{600, 1}, {600, 1}, 4, 60, 4, 60, false}},
        {Op::Sample, 2, 4, 1, 150, 50, {{150, 1}, {50, 1}, 4, 15, 4, 5, false}},
        {Op::Average, 3, 3, 1, 100, 67, {{100, 1}, {200, 3}, 4, 10, 4, 6, true}},
        // 90000 per inch is beyond JFIF's 16 bits: libjpeg's 1:1 aspect ratio instead.
        {Op::Expand, 300, 1, 0, 1, 1, {{90000, 1}, {200, 1}, 4, 9000, 4, 20, false}},
    };
    for (const MarkerCase& c : cases)
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(opCommand(c.op)) + " " + std::to_string(c.a) + " " + std::to_string(c.b) +
                         ", --threads " + threads);
            ScratchDir dir;
            writeFile(dir / "in.jpg", jpegBytes(smoothImage(30, 20, 3), o));
            std::vector<std::string> args = opArgs(c.op, c.a, c.b, "in.jpg", "out.jpg");
            args.insert(args.end(), {"--threads", threads});
            const RunResult r = runTool(dir.path(), args, {"ZEMPELC_BAND_BYTES=1000"});
            ASSERT_EQ(r.status, 0) << r.err;
            const JpegMarkers m = readJpegMarkers(readFile(dir / "out.jpg"));
            EXPECT_TRUE(m.icc == o.markers.icc) << "ICC profile of " << m.icc.size() << " bytes";
            EXPECT_EQ(m.iccPieces, 3);
            EXPECT_EQ(m.exif, exifBytes(c.exif));
            EXPECT_TRUE(m.xmp == o.markers.xmp);
            EXPECT_TRUE(m.jfif);
            EXPECT_EQ(m.densityUnit, c.unit);
            EXPECT_EQ(m.densityX, c.x);
            EXPECT_EQ(m.densityY, c.y);
        }
    JpegOptions odd = o;
    odd.markers.exif = pseudoRandomBytes(3000, 2);
    ScratchDir dir;
    writeFile(dir / "in.jpg", jpegBytes(smoothImage(30, 20, 3), odd));
    ASSERT_EQ(runTool(dir.path(), {"sample", "2", "2", "in.jpg", "out.jpg"}).status, 0);
    const JpegMarkers m = readJpegMarkers(readFile(dir / "out.jpg"));
    EXPECT_TRUE(m.exif.empty());
    EXPECT_TRUE(m.xmp == o.markers.xmp);
}

#  ifdef ZEMPELC_CLI_HAVE_PNG
// A profile that libpng accepts for an RGB image: a header that holds
// together, no tags, and filler.
std::vector<uint8_t> rgbProfile(size_t size) {
    std::vector<uint8_t> p = pseudoRandomBytes(size, 9);
    std::fill(p.begin(), p.begin() + 132, uint8_t{0});
    for (int i = 0; i < 4; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
    auto put = [&p](size_t at, const char* four) { std::memcpy(p.data() + at, four, 4); };
    put(8, "\x04\x30\x00\x00");  // version 4.3
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    put(68, "\x00\x00\xf6\xd6");  // the illuminant, D50
    put(72, "\x00\x01\x00\x00");
    put(76, "\x00\x00\xd3\x2d");
    return p;
}

TEST(CliJpeg, IccProfileCarriesBetweenPngAndJpeg) {
    ScratchDir dir;
    StoredPng png;
    png.image = smoothImage(20, 12, 3);
    png.colourType = 2;
    png.hasIccp = true;
    png.iccp = rgbProfile(100000);
    writeStoredPng(dir / "in.png", png);
    RunResult r = runTool(dir.path(), {"expand", "1", "1", "in.png", "mid.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const JpegMarkers m = readJpegMarkers(readFile(dir / "mid.jpg"));
    EXPECT_TRUE(m.icc == png.iccp);
    EXPECT_EQ(m.iccPieces, 2);
    r = runTool(dir.path(), {"transpose", "mid.jpg", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const StoredPng back = readStoredPng(dir / "out.png");
    EXPECT_TRUE(back.hasIccp);
    EXPECT_TRUE(back.iccp == png.iccp);
}
#  endif

#  ifdef ZEMPELC_CLI_HAVE_PNG
// EXIF crosses between PNG (eXIf) and JPEG (APP1) fitted to the result as
// from JPEG to JPEG, and from PNG to PNG too; its orientation stays.
TEST(CliJpeg, ExifCarriesBetweenPngAndJpeg) {
    const std::vector<uint8_t> exif = exifBytes({});
    const std::vector<uint8_t> sampled = exifBytes({{150, 1}, {50, 1}, 4, 15, 4, 5, false});
    auto exifOfPng = [](const std::string& png) {
        for (const auto& chunk : pngChunks(png))
            if (chunk.first == "eXIf") return std::vector<uint8_t>(chunk.second.begin(), chunk.second.end());
        return std::vector<uint8_t>();
    };
    ScratchDir dir;
    writePng(dir / "plain.png", smoothImage(30, 20, 3));
    const std::string plain = readFile(dir / "plain.png");
    writeFile(dir / "in.png",
              plain.substr(0, 33) + pngChunk("eXIf", std::string(exif.begin(), exif.end())) + plain.substr(33));
    JpegOptions withExif;
    withExif.markers.exif = exif;
    writeFile(dir / "in.jpg", jpegBytes(smoothImage(30, 20, 3), withExif));
    struct Crossing {
        const char *in, *out;
    };
    for (const Crossing& c :
         {Crossing{"in.png", "out.jpg"}, Crossing{"in.jpg", "out.png"}, Crossing{"in.png", "out.png"}}) {
        SCOPED_TRACE(std::string(c.in) + " to " + c.out);
        const RunResult r = runTool(dir.path(), {"sample", "2", "4", c.in, c.out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = readFile(dir / c.out);
        EXPECT_EQ(std::string(c.out) == "out.jpg" ? readJpegMarkers(bytes).exif : exifOfPng(bytes), sampled);
    }
}
#  endif

TEST(CliJpeg, InfoTellsWhatTheHeaderSays) {
    struct InfoCase {
        int channels;
        JpegOptions options;
        const char* line;
    };
    const InfoCase cases[] = {
        {1, {}, "in.jpg: 13x9, 1 channel (grey), 8-bit, JPEG grey, sequential, markers: JFIF\n"},
        {3, rgbStored(), "in.jpg: 13x9, 3 channels (RGB), 8-bit, JPEG RGB, sequential\n"},
        {3, withMarkers(),
         "in.jpg: 13x9, 3 channels (RGB), 8-bit, JPEG YCbCr, sequential, markers: JFIF Exif XMP ICC_PROFILE\n"},
        {3, progressive(), "in.jpg: 13x9, 3 channels (RGB), 8-bit, JPEG YCbCr, progressive, markers: JFIF\n"},
    };
    for (const InfoCase& c : cases) {
        ScratchDir dir;
        // Only the header is read: the rest of the file may be missing.
        const std::string bytes = jpegBytes(randomImage(13, 9, c.channels, 8, 255, 3), c.options);
        writeFile(dir / "in.jpg", bytes.substr(0, readJpegMarkers(bytes).headerBytes));
        const RunResult r = runTool(dir.path(), {"info", "in.jpg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
    }
}

// A warning of the decoder is told by `info` and does not stop a read;
// a warning that samples are missing does (the error table has those).
TEST(CliJpeg, HarmlessWarningsAreToldNotFatal) {
    ScratchDir dir;
    std::string bytes = jpegBytes(randomImage(13, 9, 1, 8, 255, 4));
    bytes.insert(bytes.find("\xff\xdb"), "\x01\x02\x03");  // stray bytes before the quantisation tables
    writeFile(dir / "in.jpg", bytes);
    RunResult r = runTool(dir.path(), {"info", "in.jpg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "in.jpg: 13x9, 1 channel (grey), 8-bit, JPEG grey, sequential, markers: JFIF; warning: Corrupt JPEG "
              "data: 3 extraneous bytes before marker 0xdb\n");
    r = runTool(dir.path(), {"expand", "1", "1", "in.jpg", "out.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readNetpbm(dir / "out.pgm") == decodeJpeg(bytes));
}

bool haveVips() { return std::system("command -v vips >/dev/null 2>&1") == 0; }

int vips(const ScratchDir& dir, const std::string& args) {
    return std::system(("cd '" + dir.path().string() + "' && vips " + args + " >/dev/null 2>&1").c_str());
}

// vips decodes the tool's JPEGs as libjpeg does, and the tool decodes
// vips's (progressive ones too) as libjpeg does.
TEST(CliJpeg, CrossReadsWithVips) {
    if (!haveVips()) GTEST_SKIP() << "vips not installed";
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        ScratchDir dir;
        const Image input = smoothImage(51, 27, channels);
        const std::string in = channels == 1 ? "in.pgm" : "in.ppm";
        writeFile(dir / in, netpbmBytes(input));
        ASSERT_EQ(runTool(dir.path(), {"expand", "1", "1", in, "tool.jpg"}).status, 0);
#  ifdef ZEMPELC_CLI_HAVE_PNG
        // Through PNG: vips's PGM/PPM carry comments.
        ASSERT_EQ(vips(dir, "copy tool.jpg vips.png"), 0);
        EXPECT_TRUE(readPng(dir / "vips.png") == decodeJpeg(readFile(dir / "tool.jpg")));
#  endif
        for (const char* options : {"[Q=80]", "[Q=70,interlace]"}) {
            SCOPED_TRACE(options);
            ASSERT_EQ(vips(dir, "copy " + in + " 'vips.jpg" + options + "'"), 0);
            const RunResult r = runTool(dir.path(), {"expand", "1", "1", "vips.jpg", "back.pnm"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readNetpbm(dir / "back.pnm") == decodeJpeg(readFile(dir / "vips.jpg")));
        }
    }
}

#else

TEST(CliJpeg, RefusedWithoutJpegSupport) {
    ScratchDir dir;
    writeFile(dir / "in.pgm", netpbmBytes(randomImage(4, 4, 1, 8, 255, 1)));
    const RunResult r = runTool(dir.path(), {"expand", "1", "1", "in.pgm", "out.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out.jpg: JPEG support was not built in"), std::string::npos) << r.err;
}

#endif

}  // namespace
}  // namespace clitest
