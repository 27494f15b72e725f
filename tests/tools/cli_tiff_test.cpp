// TIFF through the tool: every stored layout read exactly (files written
// with libtiff directly), every output layout written exactly (read back
// with libtiff directly and with the tool), JPEG within a stated
// tolerance, the tags carried from TIFF to TIFF, pages, and cross-reads
// with vips and tiffinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "cli_support.h"
#include "imageio/tiffio.h"
#include "jpeg_support.h"
#include "tiff_support.h"

namespace clitest {
namespace {

#if defined(ZEMPELC_CLI_HAVE_TIFF) && defined(ZEMPELC_CLI_HAVE_PNG)

// A stored form for the read test. The name serves only the failure trace; the other two members
// are copied into the TiffLayout that writeTiff gets.
struct Codec {
    const char* name;
    uint16_t compression;
    bool predictor;
};

// Plain and PackBits data have no predictor in TIFF, so only rows with LZW, deflate or zstd may
// set it. Deflate leaves it off here, so compressed data is read both with and without
// differencing.
const Codec kLosslessCodecs[] = {{"none", COMPRESSION_NONE, false},
                                 {"packbits", COMPRESSION_PACKBITS, false},
                                 {"lzw+predictor", COMPRESSION_LZW, true},
                                 {"deflate", COMPRESSION_ADOBE_DEFLATE, false},
                                 {"zstd+predictor", COMPRESSION_ZSTD, true}};

// Every combination of depth, channels, strips or tiles, codec and planar
// configuration, in both byte orders and both header kinds, read a few rows
// at a time (tiny bands), gives the very samples that were stored.
TEST(CliTiff, ReadsEveryLayoutExactly) {
    // Numbers the combinations from 1 to 160 (2 depths x 4 channel counts x 2 x 5 codecs x 2). It
    // also picks strip height, byte order, header kind and the seed of the pixels, so adding or
    // reordering a loop changes which combination gets which of these.
    int index = 0;
    for (int depth : {8, 16})
        for (int channels = 1; channels <= 4; ++channels)
            for (bool tiled : {false, true})
                for (const Codec& codec : kLosslessCodecs)
                    for (bool separate : {false, true}) {
                        ++index;
                        TiffLayout l;
                        l.compression = codec.compression;
                        l.predictor = codec.predictor;
                        l.tiled = tiled;
                        // TIFF wants tile sides that are multiples of 16. The 37x21 image needs
                        // three such tiles across, 48 columns, and one down, 32 rows, so both the
                        // right and the bottom padding have to be cut off on reading.
                        l.tileWidth = 16;
                        l.tileHeight = 32;
                        // Index 3 gives 5-row strips in a big-endian classic file, index 4 one-row
                        // strips in a little-endian BigTIFF, and index 12 one-row strips with both
                        // big-endian and BigTIFF set. With 5 rows to a strip the 21 rows end in a
                        // strip of a single row.
                        l.rowsPerStrip = index % 2 ? 5 : 1;
                        l.separate = separate;
                        l.bigEndian = index % 3 == 0;
                        l.bigtiff = index % 4 == 0;
                        SCOPED_TRACE(std::to_string(depth) + "-bit, " + std::to_string(channels) + " channels, " +
                                     (tiled ? "tiles" : "strips of " + std::to_string(l.rowsPerStrip)) + ", " +
                                     codec.name + (separate ? ", separate" : "") + (l.bigEndian ? ", MM" : "") +
                                     (l.bigtiff ? ", BigTIFF" : ""));
                        ScratchDir d;
                        const Image im = randomImage(37, 21, channels, depth, depth == 16 ? 65535 : 255,
                                                     static_cast<uint32_t>(index));
                        writeTiff(d / "in.tif", im, l);
                        // Expanding by 1 and 1 changes nothing, so the PNG must hold the input's
                        // own samples and the test sees the TIFF reader alone. A 16-bit row of
                        // four channels is 37 x 4 x 2 = 296 bytes, so 300 bytes have room for one
                        // such row, or for eight rows of 8-bit grey.
                        const RunResult r = runTool(d.path(), {"expand", "1", "1", "in.tif", "out.png"},
                                                    {"ZEMPELC_BAND_BYTES=300"});
                        ASSERT_EQ(r.status, 0) << r.err;
                        EXPECT_EQ(readPng(d / "out.png"), im);
                    }
}

// A smooth image, so that lossy codecs stay close; alpha is never 0, where
// WebP would drop the colour.
Image gradient(int32_t width, int32_t height, int channels) {
    // Width and height must both be above 1, since the ramps divide by one less than each.
    Image im{width, height, channels, 8, 255, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                im.samples.push_back(static_cast<uint16_t>(c == 3  ? 255 - 127 * x / (width - 1)
                                                           : c % 2 ? 255 * x / (width - 1)
                                                                   : 255 * y / (height - 1)));
    return im;
}

// Gives the largest difference between samples at the same position. Width, height and depth are
// not compared, only the sample counts.
int maxDifference(const Image& a, const Image& b) {
    // A failed EXPECT does not stop the function, so the loop below is bounded by the shorter
    // image. Two empty images give 0, and only this check would tell an empty result from a match
    // when the other image has samples.
    EXPECT_EQ(a.samples.size(), b.samples.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
        worst = std::max(worst, std::abs(int{a.samples[i]} - int{b.samples[i]}));
    return worst;
}

// JPEG within 6 levels on a smooth image; WebP lossless exactly, where the
// system's libtiff has it.
TEST(CliTiff, ReadsLossyAndOptionalCodecs) {
    struct Case {
        const char* name;
        uint16_t compression;
        int channels;
        int photometric;
        int tolerance;
        // Gets the open TIFF to set tags that differ by case. libtiff knows a codec's own
        // settings, such as the JPEG quality, only once the compression tag is set, so they have
        // to be applied after it.
        std::function<void(TIFF*)> fields;
    };
    const Case cases[] = {
        {"JPEG grey", COMPRESSION_JPEG, 1, -1, 6, [](TIFF* t) { TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95); }},
        {"JPEG RGB", COMPRESSION_JPEG, 3, -1, 6, [](TIFF* t) { TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95); }},
        {"JPEG YCbCr", COMPRESSION_JPEG, 3, PHOTOMETRIC_YCBCR, 6,
         [](TIFF* t) {
             TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
             // Makes libtiff take RGB rows and convert them to YCbCr itself. Without it the
             // encoder would expect samples already in YCbCr, and the RGB gradient would be stored
             // as if it were that.
             TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
         }},
        {"WebP lossless RGB", COMPRESSION_WEBP, 3, -1, 0, [](TIFF* t) { TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1); }},
        {"WebP lossless RGBA", COMPRESSION_WEBP, 4, -1, 0, [](TIFF* t) { TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A codec that this libtiff was built without is passed over without a failure or a skip
        // message, so a passing run does not prove that each row of the table was tried.
        if (!TIFFIsCODECConfigured(c.compression)) continue;
        for (bool tiled : {false, true}) {
            ScratchDir d;
            const Image im = gradient(64, 48, c.channels);
            TiffLayout l;
            l.compression = c.compression;
            l.photometric = c.photometric;
            l.tiled = tiled;
            // libtiff's JPEG encoder wants strips whose rows are a multiple of 8 times the
            // vertical subsampling, which is 16 when YCbCr chroma is halved in height. The 48 rows
            // make three such strips.
            l.rowsPerStrip = 16;
            l.fields = c.fields;
            writeTiff(d / "in.tif", im, l);
            const RunResult r = runTool(d.path(), {"expand", "1", "1", "in.tif", "out.png"});
            ASSERT_EQ(r.status, 0) << r.err;
            // A tolerance of 0 makes this an exact comparison, as the lossless WebP rows need.
            EXPECT_LE(maxDifference(readPng(d / "out.png"), im), c.tolerance);
        }
    }
}

// Pairs what is typed on the command line with the compression tag the file must then hold. A null
// option leaves --compression out, which tests the tool's default.
struct WriteCase {
    const char* option;  // --compression's value, or nullptr
    uint16_t compression;
};

// Every depth, channel count, strips or tiles and lossless compression the
// tool writes: libtiff reads back the transposed samples and the stored
// form asked for, and the tool reads its own file back to the PNG's pixels.
TEST(CliTiff, WritesEveryLayoutExactly) {
    // A bare number given to --compression is a deflate level, so "1" must be stored as deflate
    // just as the word is.
    const WriteCase codecs[] = {
        {nullptr, COMPRESSION_NONE}, {"none", COMPRESSION_NONE}, {"deflate", COMPRESSION_ADOBE_DEFLATE},
        {"lzw", COMPRESSION_LZW},    {"zstd", COMPRESSION_ZSTD}, {"1", COMPRESSION_ADOBE_DEFLATE}};
    uint32_t seed = 100;
    for (int depth : {8, 16})
        for (int channels = 1; channels <= 4; ++channels)
            for (bool tiled : {false, true})
                for (const WriteCase& codec : codecs) {
                    SCOPED_TRACE(std::to_string(depth) + "-bit, " + std::to_string(channels) + " channels, " +
                                 (tiled ? "tiles" : "strips") + ", " + (codec.option ? codec.option : "default"));
                    ScratchDir d;
                    const Image im = randomImage(37, 21, channels, depth, depth == 16 ? 65535 : 255, ++seed);
                    writePng(d / "in.png", im);
                    // The 37x21 input becomes 21 columns by 37 rows, so mixing up width and height
                    // anywhere on the way shows in the result. With 16x32 tiles the output needs
                    // two across and two down, each edge partly filled.
                    std::vector<std::string> args{"transpose", "in.png", "out.tif"};
                    if (codec.option) args.insert(args.end(), {"--compression", codec.option});
                    if (tiled) args.insert(args.end(), {"--tile", "16", "32"});
                    const RunResult r = runTool(d.path(), args, {"ZEMPELC_BAND_BYTES=200"});
                    ASSERT_EQ(r.status, 0) << r.err;
                    const StoredTiff s = readStoredTiff(d / "out.tif");
                    // The expected pixels come from the library called directly on the same image,
                    // so the tool's own reading, banding and writing are what is being compared.
                    EXPECT_EQ(s.image, libraryReference(Op::Transpose, im, 1, 1, 0, 0).image);
                    EXPECT_EQ(s.compression, codec.compression);
                    // 2 is horizontal differencing and 1 is none. The tool is expected to use
                    // differencing with each of the compressing codecs here and to leave it out
                    // for plain storage.
                    EXPECT_EQ(s.predictor, codec.compression == COMPRESSION_NONE ? 1 : 2);
                    EXPECT_EQ(s.photometric, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
                    EXPECT_EQ(s.planar, PLANARCONFIG_CONTIG);
                    // Two and four channels end in alpha. PNG's alpha is not multiplied into the
                    // colours, so the extra sample must be marked as unassociated.
                    EXPECT_EQ(s.extraSamples, channels % 2 == 0 ? std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA}
                                                                : std::vector<uint16_t>{});
                    EXPECT_EQ(s.tiled, tiled);
                    if (tiled) {
                        EXPECT_EQ(s.tileWidth, 16u);
                        EXPECT_EQ(s.tileHeight, 32u);
                    }
                    EXPECT_FALSE(s.bigtiff);
                    // Transposing a second time undoes the first, so the file read back through
                    // the tool must give the original image with no library reference in between.
                    ASSERT_EQ(runTool(d.path(), {"transpose", "out.tif", "back.png"}).status, 0);
                    EXPECT_EQ(readPng(d / "back.png"), im);
                }
}

// Deflate and zstd compressed on worker threads: every depth, channel count,
// strips (several of them) or tiles, palette indices (no predictor) and a
// deflate level, read back by libtiff as the pixels written on one thread,
// with the same tags.
TEST(CliTiff, DeflateAndZstdOnThreadsDecodeAsOnOne) {
    // One output to be written at several thread counts. The compression may be a codec's name or
    // a deflate level, and palette turns the random samples into indices with a colormap.
    struct ThreadCase {
        int depth, channels;
        bool tiled, palette;
        const char* compression;  // --compression's value
    };
    const ThreadCase cases[] = {
        {8, 1, false, false, "deflate"}, {8, 2, true, false, "deflate"},   {8, 3, false, false, "9"},
        {8, 4, true, false, "deflate"},  {16, 1, true, false, "1"},        {16, 2, false, false, "deflate"},
        {16, 3, true, false, "deflate"}, {16, 4, false, false, "deflate"}, {8, 1, false, true, "deflate"},
        {8, 1, true, true, "deflate"},   {8, 3, false, false, "zstd"},     {16, 4, true, false, "zstd"},
        {8, 1, true, true, "zstd"}};
    uint32_t seed = 300;
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + "-bit, " + std::to_string(c.channels) + " channels, " +
                     (c.tiled ? "tiles" : "strips") + (c.palette ? ", palette" : "") + ", " + c.compression);
        ScratchDir d;
        // 700 x 450 holds a few 256 KiB strips at every depth and channel count.
        const Image im = randomImage(700, 450, c.channels, c.depth, c.depth == 16 ? 65535 : 255, ++seed);
        TiffLayout l;
        if (c.palette) {
            l.photometric = PHOTOMETRIC_PALETTE;
            // A colormap holds 256 reds, then the greens, then the blues. The largest value is 767
            // x 85 = 65195, so it stays within 16 bits, and most values are above 255, so the
            // table cannot be taken for one of 8-bit values.
            for (int k = 0; k < 768; ++k) l.colormap.push_back(static_cast<uint16_t>(k * 85));
        }
        writeTiff(d / "in.tif", im, l);
        std::vector<StoredTiff> stored;
        // The single-threaded run has to come first, because stored[0] is what the others are
        // measured against below.
        for (const char* threads : {"1", "3", "0"}) {
            std::vector<std::string> args{
                "expand",        "1",           "1",         "in.tif", std::string("out") + threads + ".tif",
                "--compression", c.compression, "--threads", threads};
            if (c.tiled) args.insert(args.end(), {"--tile", "48", "32"});
            // A band of 5000 bytes holds seven rows of 8-bit grey, far fewer than the rows of a
            // strip or of a 32-row tile. A strip or a row of tiles is therefore gathered over
            // several bands before it can be compressed.
            const RunResult r = runTool(d.path(), args, {"ZEMPELC_BAND_BYTES=5000"});
            ASSERT_EQ(r.status, 0) << r.err;
            stored.push_back(readStoredTiff(d / (std::string("out") + threads + ".tif")));
        }
        // Checked against the input itself, since files that merely agree with one another could
        // all be wrong in the same way. Compressed bytes are not compared, only decoded pixels and
        // tags.
        EXPECT_EQ(stored[0].image, im);
        // Neighbouring palette indices are labels, not levels, so their differences gain nothing
        // and no predictor is expected.
        EXPECT_EQ(stored[0].predictor, c.palette ? 1 : 2);
        for (const StoredTiff& s : stored) {
            EXPECT_EQ(s.image, stored[0].image);
            EXPECT_EQ(s.compression,
                      std::string(c.compression) == "zstd" ? COMPRESSION_ZSTD : COMPRESSION_ADOBE_DEFLATE);
            EXPECT_EQ(s.predictor, stored[0].predictor);
            EXPECT_EQ(s.tiled, c.tiled);
            EXPECT_EQ(s.rowsPerStrip, stored[0].rowsPerStrip);
            EXPECT_EQ(s.colormap, stored[0].colormap);
        }
        // Makes sure there is more than one strip to share out. The smallest case, 8-bit grey, has
        // 700 x 450 = 315000 bytes, and a strip of 256 KiB holds 374 of its rows. A smaller test
        // image would end up in one strip and fail here.
        if (!c.tiled) {
            EXPECT_LT(stored[0].rowsPerStrip, 450u);
        }
    }
}

// Netpbm maxvals other than the full range are scaled to it, as for PNG.
TEST(CliTiff, WritesPartialMaxvalScaled) {
    for (int depth : {8, 16}) {
        ScratchDir d;
        const uint32_t maxval = depth == 16 ? 1000 : 100;
        const Image im = randomImage(9, 7, 1, depth, maxval, 7);
        writeFile(d / "in.pgm", netpbmBytes(im));
        ASSERT_EQ(runTool(d.path(), {"expand", "1", "1", "in.pgm", "out.tif"}).status, 0);
        const uint32_t full = depth == 16 ? 65535 : 255;
        Image expected = im;
        expected.maxval = full;
        // Scales with rounding to nearest: at maxval 100 a sample of 50 gives (50 x 255 + 50) /
        // 100 = 128, where plain division would give 127. The sum is computed in 32 bits, and even
        // 65535 x 65535 plus half of 65535 fits.
        for (uint16_t& v : expected.samples) v = static_cast<uint16_t>((v * full + maxval / 2) / maxval);
        EXPECT_EQ(readStoredTiff(d / "out.tif").image, expected);
    }
}

// JPEG output: YCbCr for RGB, within 8 levels of a smooth image at quality
// 95, and smaller at quality 20; refused for 16-bit samples.
TEST(CliTiff, WritesJpegWithinTolerance) {
    // The image is 70x50, so neither side is a multiple of the 16x16 blocks that halved chroma
    // needs, nor of the 32x16 tiles, and the partly filled edges have to stay within the tolerance
    // too.
    for (int channels : {1, 3, 4}) {
        for (bool tiled : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + (tiled ? " channels, tiles" : " channels, strips"));
            ScratchDir d;
            const Image im = gradient(70, 50, channels);
            writePng(d / "in.png", im);
            std::vector<std::string> args{"expand",        "1",    "1",           "in.png", "q95.tif",
                                          "--compression", "jpeg", "--quality=95"};
            if (tiled) args.insert(args.end(), {"--tile", "32", "16"});
            ASSERT_EQ(runTool(d.path(), args).status, 0);
            // The arguments are reused by position: 4 is the output file and 7 the quality. The
            // tile options are appended at the end so that these positions hold with and without
            // them; anything inserted earlier would move them.
            args[4] = "q20.tif";
            args[7] = "--quality=20";
            ASSERT_EQ(runTool(d.path(), args).status, 0);
            const StoredTiff s = readStoredTiff(d / "q95.tif");
            EXPECT_EQ(s.compression, COMPRESSION_JPEG);
            // Only plain RGB is converted to YCbCr. With a fourth channel the colours stay RGB,
            // and a single channel stays min-is-black grey.
            EXPECT_EQ(s.photometric, channels == 3   ? PHOTOMETRIC_YCBCR
                                     : channels == 1 ? PHOTOMETRIC_MINISBLACK
                                                     : PHOTOMETRIC_RGB);
            EXPECT_LE(maxDifference(s.image, im), 8);
            // Shows that the quality option reaches the encoder: were it ignored, both files would
            // have the same size.
            EXPECT_LT(std::filesystem::file_size(d / "q20.tif"), std::filesystem::file_size(d / "q95.tif"));
            ASSERT_EQ(runTool(d.path(), {"expand", "1", "1", "q95.tif", "back.png"}).status, 0);
            EXPECT_LE(maxDifference(readPng(d / "back.png"), im), 8);
        }
    }
}

// From TIFF to TIFF the resolution follows each operation's factors, and
// the ICC profile, alpha kind and text tags stay as they were.
TEST(CliTiff, CarriesTagsFromTiffToTiff) {
    // A byte pattern and not a real profile. That is enough from TIFF to TIFF, where the bytes are
    // expected back unchanged; the tests that go through PNG or JPEG use a real one.
    std::vector<uint8_t> icc(300);
    for (size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i * 7 + 3);
    // Listed by rising tag number. The vectors are compared element by element, so the order
    // counts as well as the texts.
    const std::vector<std::pair<int, std::string>> texts = {{TIFFTAG_IMAGEDESCRIPTION, "a test image"},
                                                            {TIFFTAG_SOFTWARE, "the test"},
                                                            {TIFFTAG_DATETIME, "2026:12:31 23:59:59"},
                                                            {TIFFTAG_ARTIST, "someone"},
                                                            {TIFFTAG_COPYRIGHT, "none at all"}};
    TiffLayout l;
    l.alphaType = EXTRASAMPLE_ASSOCALPHA;
    // The lambda refers to icc and texts, which live until the end of the test and so outlast each
    // writeTiff that calls it. TIFFSetField is variadic and converts nothing, so the profile's
    // length is cast to the 32-bit type that libtiff reads for it.
    l.fields = [&](TIFF* t) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
        for (const auto& text : texts) TIFFSetField(t, static_cast<uint32_t>(text.first), text.second.c_str());
    };
    // The density changes with the pixel count, so the printed size stays the same. From 72 by 96,
    // expand 2 3 gives 72 x 2 = 144 and 96 x 3 = 288, transpose swaps the two, sample 2 4 gives 36
    // and 24, and average 3 2 gives 24 and 48.
    const struct {
        std::vector<std::string> args;
        float x, y;
    } cases[] = {
        {{"expand", "2", "3", "in.tif", "out.tif"}, 144, 288},
        {{"transpose", "in.tif", "out.tif"}, 96, 72},
        {{"sample", "2", "4", "in.tif", "out.tif"}, 36, 24},
        {{"average", "3", "2", "in.tif", "out.tif"}, 24, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScratchDir d;
        // Two channels, because the associated alpha set in the layout needs an extra sample to
        // describe. The sides 12 and 8 divide evenly by the factors of each sample and average
        // case.
        writeTiff(d / "in.tif", randomImage(12, 8, 2, 8, 255, 5), l);
        ASSERT_EQ(runTool(d.path(), c.args).status, 0);
        const StoredTiff s = readStoredTiff(d / "out.tif");
        EXPECT_TRUE(s.hasResolution);
        EXPECT_FLOAT_EQ(s.xResolution, c.x);
        EXPECT_FLOAT_EQ(s.yResolution, c.y);
        EXPECT_EQ(s.resolutionUnit, RESUNIT_CENTIMETER);
        EXPECT_EQ(s.icc, icc);
        EXPECT_EQ(s.texts, texts);
        EXPECT_EQ(s.extraSamples, std::vector<uint16_t>{EXTRASAMPLE_ASSOCALPHA});
    }
}

// ImageDescription text that other writers read as their metadata: a
// single page's shape is rewritten to the result's, descriptions of many
// pages (a stack's shape, ImageJ stacks, OME-XML) are dropped, other text
// (and a single ImageJ image's) is kept.
TEST(CliTiff, DescriptionsOfShapeFollowTheResult) {
    // The input has 8 rows of 12 pixels and sample 3 2 makes it 4 by 4; shapes list rows first,
    // then columns, then channels. Three shapes are dropped because they do not describe this
    // page: one has a leading 5, one lacks the channel count for a 3-channel page, and one has a
    // text where a number belongs. The ImageJ text is kept only when it speaks of one image.
    const struct {
        int channels;
        const char* description;
        const char* written;  // nullptr: no description
    } cases[] = {
        {3, R"({"shape": [8, 12, 3], "axes": "YXS", "x": 1})", R"({"shape": [4, 4, 3], "axes": "YXS", "x": 1})"},
        {1, R"({"shape": [8, 12]})", R"({"shape": [4, 4]})"},
        {1, "shape=(8,12)", "shape=(4, 4)"},
        {1, R"({"shape": [5, 8, 12]})", nullptr},
        {3, R"({"shape": [8, 12]})", nullptr},
        {3, R"({"shape": [8, 12, "x"]})", nullptr},
        {1, "ImageJ=1.11a\nimages=5\nslices=5\nhyperstack=true", nullptr},
        {1, "ImageJ=1.11a\nimages=1\nhyperstack=true", "ImageJ=1.11a\nimages=1\nhyperstack=true"},
        {3, R"(<?xml version="1.0"?><OME xmlns="o"><Image><Pixels SizeX="12"/></Image></OME>)", nullptr},
        {3, "{ a scan of a page }", "{ a scan of a page }"},
        {1, "shaped like a leaf", "shaped like a leaf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TiffLayout l;
        l.fields = [&c](TIFF* t) { TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, c.description); };
        ScratchDir d;
        writeTiff(d / "in.tif", randomImage(12, 8, c.channels, 8, 255, 7), l);
        ASSERT_EQ(runTool(d.path(), {"sample", "3", "2", "in.tif", "out.tif"}).status, 0);
        // Stays empty for a dropped description, so the check then demands that the output has no
        // text tags at all.
        std::vector<std::pair<int, std::string>> want;
        if (c.written) want.emplace_back(TIFFTAG_IMAGEDESCRIPTION, c.written);
        EXPECT_EQ(readStoredTiff(d / "out.tif").texts, want);
    }
}

// An RGB profile libpng accepts, from the system's colour profiles; empty
// when there is none.
std::vector<uint8_t> systemProfile() {
    // Callers take an empty result to mean that there is no profile: the density test goes on
    // without one, while the round trip through PNG and JPEG is skipped.
    const std::string bytes = readFile("/usr/share/color/icc/ghostscript/srgb.icc");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Between PNG and TIFF the density goes across, per metre to per
// centimetre and per inch or centimetre to per metre, scaled by the
// operation; PNG's ICC profile goes to TIFF (checked where the system has
// a profile to embed).
TEST(CliTiff, DensityAndProfileBetweenPngAndTiff) {
    ScratchDir d;
    StoredPng png;
    png.image = randomImage(8, 6, 3, 8, 255, 3);
    png.colourType = 2;
    png.hasPhys = true;
    // With unit 1 the density is per metre. Expanding by 2 across gives 3780 x 2 = 7560 per metre,
    // or 75.6 per centimetre; the rows are not expanded, so 2000 per metre becomes 20.
    png.physX = 3780;
    png.physY = 2000;
    png.physUnit = 1;
    png.iccp = systemProfile();
    // When no profile was found this is false, and the comparison with s.icc below then requires
    // that the TIFF has none either.
    png.hasIccp = !png.iccp.empty();
    writeStoredPng(d / "in.png", png);
    ASSERT_EQ(runTool(d.path(), {"expand", "2", "1", "in.png", "out.tif"}).status, 0);
    const StoredTiff s = readStoredTiff(d / "out.tif");
    EXPECT_TRUE(s.hasResolution);
    EXPECT_FLOAT_EQ(s.xResolution, 75.6f);
    EXPECT_FLOAT_EQ(s.yResolution, 20.0f);
    EXPECT_EQ(s.resolutionUnit, RESUNIT_CENTIMETER);
    EXPECT_EQ(s.icc, png.iccp);
    // PNG stores whole pixels per metre, so values are rounded. For inches 72 / 0.0254 = 2834.6
    // gives 2835, and 96 x 2 / 0.0254 = 7559.06 gives 7559. For centimetres it is 72 x 100 = 7200
    // and 96 x 2 x 100 = 19200.
    const struct {
        uint16_t unit;
        uint32_t x, y;  // pHYs after expand 1 2
    } units[] = {{RESUNIT_INCH, 2835, 7559}, {RESUNIT_CENTIMETER, 7200, 19200}};
    for (const auto& u : units) {
        TiffLayout l;
        l.fields = [&u](TIFF* t) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0f);
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, u.unit);
        };
        writeTiff(d / "in.tif", png.image, l);
        ASSERT_EQ(runTool(d.path(), {"expand", "1", "2", "in.tif", "out.png"}).status, 0);
        const StoredPng out = readStoredPng(d / "out.png");
        EXPECT_TRUE(out.hasPhys);
        EXPECT_EQ(out.physUnit, 1);
        EXPECT_EQ(out.physX, u.x);
        EXPECT_EQ(out.physY, u.y);
    }
}

// A TIFF's ICC profile goes to PNG (iCCP) and JPEG (APP2), and JPEG's back
// to TIFF.
TEST(CliTiff, ProfileFromTiffToPngAndJpegAndBack) {
    const std::vector<uint8_t> icc = systemProfile();
    if (icc.empty()) GTEST_SKIP() << "no system colour profile to embed";
    ScratchDir d;
    TiffLayout l;
    l.fields = [&icc](TIFF* t) { TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data()); };
    writeTiff(d / "in.tif", randomImage(12, 10, 3, 8, 255, 6), l);
    ASSERT_EQ(runTool(d.path(), {"average", "2", "2", "in.tif", "out.png"}).status, 0);
    const StoredPng png = readStoredPng(d / "out.png");
    EXPECT_TRUE(png.hasIccp);
    EXPECT_EQ(png.iccp, icc);
#  ifdef ZEMPELC_CLI_HAVE_JPEG
    // Only profiles are compared on the way through JPEG, since its pixels are not exact. The
    // second step reads out.jpg, the file the first one made, so the bytes must survive being
    // written to and read from the JPEG.
    ASSERT_EQ(runTool(d.path(), {"sample", "2", "2", "in.tif", "out.jpg"}).status, 0);
    EXPECT_EQ(readJpegMarkers(readFile(d / "out.jpg")).icc, icc);
    ASSERT_EQ(runTool(d.path(), {"expand", "2", "2", "out.jpg", "back.tif"}).status, 0);
    EXPECT_EQ(readStoredTiff(d / "back.tif").icc, icc);
#  endif
}

// Palette TIFFs: indices and colormap kept from TIFF to TIFF, expanded to
// RGB (colormap values to 8 bits) for PNG; 8-bit values in the 16-bit
// colormap, as some writers store them, are taken as they are.
// Min-is-white grey is inverted.
TEST(CliTiff, PaletteAndMinIsWhite) {
    const Image indices = randomImage(11, 7, 1, 8, 255, 9);
    for (bool eightBitMap : {false, true}) {
        SCOPED_TRACE(eightBitMap ? "8-bit colormap values" : "16-bit colormap values");
        // The same colours in two orders: map is as TIFF stores them, 256 entries for each primary
        // in turn, and rgb holds triples as a decoded pixel needs them.
        std::vector<uint16_t> map(768);
        std::vector<uint8_t> rgb(768);
        for (size_t k = 0; k < 256; ++k)
            for (size_t c = 0; c < 3; ++c) {
                // The cast keeps the low 8 bits, so the values wrap around. In the 16-bit case
                // entry 100 of green is 100 x 4 + 11 = 411, which becomes 155; it goes to
                // rgb[301], and to map[356] as 155 x 257 = 39835.
                const auto v = static_cast<uint8_t>(k * (c + 3) + 11 * c + (eightBitMap ? 1 : 0));
                rgb[3 * k + c] = v;
                // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and the
                // upper byte gives back the exact value. In the 8-bit map no entry is above 255,
                // which is what sets the two kinds of table apart.
                map[c * 256 + k] = static_cast<uint16_t>(eightBitMap ? v : v * 257);
            }
        ScratchDir d;
        TiffLayout l;
        l.photometric = PHOTOMETRIC_PALETTE;
        l.colormap = map;
        l.compression = COMPRESSION_LZW;
        writeTiff(d / "in.tif", indices, l);
        // From TIFF to TIFF the operation works on the indices themselves and the colormap must
        // come through as stored, 8-bit values included; no colour is looked up.
        ASSERT_EQ(runTool(d.path(), {"expand", "2", "1", "in.tif", "out.tif"}).status, 0);
        const StoredTiff s = readStoredTiff(d / "out.tif");
        EXPECT_EQ(s.photometric, PHOTOMETRIC_PALETTE);
        EXPECT_EQ(s.colormap, map);
        EXPECT_EQ(s.image, libraryReference(Op::Expand, indices, 2, 1, 0, 0).image);
        ASSERT_EQ(runTool(d.path(), {"transpose", "in.tif", "out.png"}).status, 0);
        // The expected PNG is built by looking up each index in rgb first and transposing the
        // three-channel result with the library.
        Image expanded{indices.width, indices.height, 3, 8, 255, {}};
        for (uint16_t i : indices.samples)
            for (size_t c = 0; c < 3; ++c) expanded.samples.push_back(rgb[3 * size_t{i} + c]);
        EXPECT_EQ(readPng(d / "out.png"), libraryReference(Op::Transpose, expanded, 1, 1, 0, 0).image);
        const RunResult info = runTool(d.path(), {"info", "in.tif"});
        // A search that may only match at position 0 is a test for a beginning, so the page lines
        // that follow are not pinned down here.
        EXPECT_EQ(info.out.rfind("in.tif: 11x7, palette of 256 colours, 8-bit indices, TIFF, 1 page\n", 0), 0u)
            << info.out;
    }
    for (int depth : {8, 16}) {
        ScratchDir d;
        const uint32_t full = depth == 16 ? 65535 : 255;
        const Image im = randomImage(10, 6, 2, depth, full, 4);
        TiffLayout l;
        l.photometric = PHOTOMETRIC_MINISWHITE;
        writeTiff(d / "in.tif", im, l);
        ASSERT_EQ(runTool(d.path(), {"expand", "1", "1", "in.tif", "out.png"}).status, 0);
        Image inverted = im;
        // Steps over two samples at a time, because the second is alpha and must stay as it is. At
        // 8 bits a stored grey of 200 becomes 55.
        for (size_t i = 0; i < inverted.samples.size(); i += 2)
            inverted.samples[i] = static_cast<uint16_t>(full - inverted.samples[i]);
        EXPECT_EQ(readPng(d / "out.png"), inverted);
    }
}

// Every orientation is read upright, as viewers show the file: 2 to 4
// mirrored, turned or flipped (a flipped file bottom up, a strip at a
// time), 5 to 8, which store the image's columns as rows, a column of tiles
// (striped: the whole image) at a time; in strips, tiles and separate
// planes, in small bands. The TIFF written holds upright rows and no
// orientation.
TEST(CliTiff, OrientationReadUpright) {
    // The sides differ and neither is a multiple of the tile or strip size, so swapped sides and
    // reversed partial strips or tiles are caught. Random 16-bit samples make a misplaced pixel
    // all but certain to show.
    const Image stored = randomImage(19, 13, 3, 16, 65535, 21);
    // Where upright pixel (u, v) is stored, for each orientation.
    auto storedAt = [&stored](int orientation, int32_t u, int32_t v) {
        // Returns column and row in the stored image. For orientation 6 the upright image is 13
        // wide and 19 high, and its top left pixel (0, 0) is stored at column 0, row 12, the
        // bottom left corner. For 5 to 8, u runs along the stored rows' count and v along their
        // length.
        const int32_t w = stored.width, h = stored.height;
        switch (orientation) {
            case 2: return std::make_pair(w - 1 - u, v);
            case 3: return std::make_pair(w - 1 - u, h - 1 - v);
            case 4: return std::make_pair(u, h - 1 - v);
            case 5: return std::make_pair(v, u);
            case 6: return std::make_pair(v, h - 1 - u);
            case 7: return std::make_pair(w - 1 - v, h - 1 - u);
            case 8: return std::make_pair(w - 1 - v, u);
            default: return std::make_pair(u, v);
        }
    };
    for (uint16_t orientation = 1; orientation <= 8; ++orientation)
        for (int layout = 0; layout < 3; ++layout) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + ", layout " + std::to_string(layout));
            TiffLayout l;
            l.compression = COMPRESSION_LZW;
            // Thirteen rows make strips of 4, 4, 4 and 1, so a file read from the bottom up starts
            // with the short strip.
            l.rowsPerStrip = 4;
            l.tiled = layout == 1;
            l.separate = layout == 2;
            l.fields = [orientation](TIFF* t) { TIFFSetField(t, TIFFTAG_ORIENTATION, orientation); };
            ScratchDir d;
            writeTiff(d / "in.tif", stored, l);
            const RunResult r = runTool(d.path(), {"expand", "1", "1", "in.tif", "out.tif"},
                                        {"ZEMPELC_BAND_BYTES=300"});
            ASSERT_EQ(r.status, 0) << r.err;
            const bool turned = orientation >= 5;
            // The copy supplies channels, depth, maxval and a sample vector of the right length.
            // Swapping the sides does not change the pixel count, and the loop then overwrites
            // each sample.
            Image upright = stored;
            upright.width = turned ? stored.height : stored.width;
            upright.height = turned ? stored.width : stored.height;
            for (int32_t v = 0; v < upright.height; ++v)
                for (int32_t u = 0; u < upright.width; ++u) {
                    const auto at = storedAt(orientation, u, v);
                    for (int c = 0; c < 3; ++c)
                        upright.samples[(static_cast<size_t>(v) * upright.width + u) * 3 + c] =
                            stored.samples[(static_cast<size_t>(at.second) * stored.width + at.first) * 3 + c];
                }
            EXPECT_EQ(readStoredTiff(d / "out.tif").image, upright);
            // The file is opened again to ask for the tag itself. TIFFGetField returns 0 for a tag
            // that is absent, whereas the variant that fills in defaults would report orientation
            // 1 and hide the difference.
            TIFF* t = TIFFOpen((d / "out.tif").c_str(), "r");
            ASSERT_NE(t, nullptr);
            uint16_t written = 0;
            EXPECT_FALSE(TIFFGetField(t, TIFFTAG_ORIENTATION, &written));
            TIFFClose(t);
            const RunResult info = runTool(d.path(), {"info", "in.tif"});
            // info mentions the orientation exactly when it is not the ordinary one, so the text
            // must be missing for 1 and present for the rest.
            EXPECT_EQ(info.out.find(", orientation ") != std::string::npos, orientation != 1) << info.out;
        }
}

// A transposing orientation whose column of tiles would pass the limit is
// refused before anything is allocated for it.
TEST(CliTiff, TransposedColumnsOverTheLimitRefused) {
    ScratchDir d;
    // A tiled grey page 16 wide and 20,000,000 rows high with orientation 6. Its one column of
    // tiles is 16 x 20,000,000 = 320,000,000 bytes, above the limit of 268,435,456. The file
    // itself holds only 16 bytes of pixel data and a single tile offset, so the refusal has to
    // rest on the header's sizes.
    writeFile(d / "tall.tif", handMadeTiff({{256, 4, 1, 16},
                                            {257, 4, 1, 20000000},
                                            {258, 3, 1, 8},
                                            {259, 3, 1, 1},
                                            {262, 3, 1, 1},
                                            {274, 3, 1, 6},
                                            {277, 3, 1, 1},
                                            {322, 4, 1, 16},
                                            {323, 4, 1, 16},
                                            {324, 4, 1, kTiffPayloadOffset},
                                            {325, 4, 1, 16}},
                                           std::string(16, '\0')));
    const RunResult r = runTool(d.path(), {"expand", "1", "1", "tall.tif", "out.png"}, peakMeasuringEnvironment());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tall.tif: orientation 6 stores the image's columns as rows: its upright rows need a "
                         "column of tiles at once, 320000000 bytes, over the limit of 256 MiB"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(d / "out.png"));
#  if !defined(__SANITIZE_THREAD__)
    // No more memory than reading a small file of that orientation takes.
    TiffLayout turned;
    turned.fields = [](TIFF* t) { TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t{6}); };
    writeTiff(d / "small.tif", randomImage(16, 16, 1, 8, 255, 3), turned);
    // Run with the same environment as the refused file, since the two peaks are only comparable
    // when measured alike.
    const RunResult small = runTool(d.path(), {"expand", "1", "1", "small.tif", "small.png"},
                                    peakMeasuringEnvironment());
    ASSERT_EQ(small.status, 0) << small.err;
    // Peaks are in KiB, so the allowance is 16 MiB. Allocating the whole column would take about
    // 305 MiB and go far beyond it.
    EXPECT_LT(r.peakKiB, small.peakKiB + 16 * 1024);
#  endif
}

// info lists every page from the headers; --page picks one (from 0).
TEST(CliTiff, PagesListedAndChosen) {
    // The pages differ in size and channel count, so reading the wrong one cannot give the
    // expected pixels.
    const Image p0 = randomImage(20, 10, 1, 8, 255, 1);
    const Image p1 = randomImage(33, 17, 3, 16, 65535, 2);
    const Image p2 = randomImage(9, 40, 4, 8, 255, 3);
    TiffLayout l1;
    l1.tiled = true;
    l1.compression = COMPRESSION_LZW;
    l1.separate = true;
    TiffLayout l2;
    l2.compression = COMPRESSION_ADOBE_DEFLATE;
    l2.rowsPerStrip = 40;
    ScratchDir d;
    writeTiff(d / "in.tif", {{p0, TiffLayout{}}, {p1, l1}, {p2, l2}});
    const RunResult info = runTool(d.path(), {"info", "in.tif"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The first line describes page 0, whose 5-row strips are the layout's default. Only pages
    // with several samples say whether they are contiguous or in separate planes.
    EXPECT_EQ(info.out,
              "in.tif: 20x10, 1 channel (grey), 8-bit, TIFF, 3 pages\n"
              "  page 0: 20x10, strips of 5 rows, uncompressed, 8-bit, 1 sample (min-is-black)\n"
              "  page 1: 33x17, tiles of 16x16, LZW, 16-bit, 3 samples (RGB), separate planes\n"
              "  page 2: 9x40, strips of 40 rows, deflate, 8-bit, 4 samples (RGB), contiguous\n");
    const Image* pages[] = {&p0, &p1, &p2};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const RunResult r = runTool(d.path(), {"transpose", "in.tif", "out.png", "--page", std::to_string(page)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readPng(d / "out.png"), libraryReference(Op::Transpose, *pages[page], 1, 1, 0, 0).image);
    }
}

// Every file under `root` (by its path from there) and its bytes.
std::map<std::string, std::string> treeBytes(const std::filesystem::path& root) {
    // Paths are taken relative to the root so that two trees in different places can be compared,
    // and the map sorts them, so the order in which the directory is walked does not matter. Empty
    // directories leave no trace in the result, and a root that does not exist throws.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[e.path().lexically_relative(root).string()] = readFile(e.path());
    return files;
}

// pyramid --page N makes, in each layout, the very files that the pyramid
// of a file holding that page alone makes; a page the file lacks is
// refused before anything is written.
TEST(CliTiff, PyramidOfAChosenPage) {
    const Image pages[] = {randomImage(40, 30, 3, 8, 255, 31), randomImage(70, 45, 3, 8, 255, 32),
                           randomImage(21, 60, 1, 8, 255, 33)};
    TiffLayout tiled;
    tiled.tiled = true;
    tiled.compression = COMPRESSION_ADOBE_DEFLATE;
    const std::vector<std::vector<std::string>> layouts = {{"--layout", "dz", "--tile-format", "png"},
                                                           {"--layout", "zxy", "--tile-format", "png"}};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ScratchDir d;
        std::filesystem::create_directories(d / "all");
        std::filesystem::create_directories(d / "one");
        // Both inputs are called p.tif, in separate directories, so that nothing taken from the
        // input's name can make the outputs differ.
        writeTiff(d / "all" / "p.tif", {{pages[0], TiffLayout{}}, {pages[1], tiled}, {pages[2], TiffLayout{}}});
        writeTiff(d / "one" / "p.tif", pages[page]);
        const std::string n = std::to_string(page);
        for (const auto& layout : layouts) {
            SCOPED_TRACE(layout[1]);
            std::vector<std::string> args{"pyramid", "all/p.tif", "all-" + layout[1], "--page", n};
            args.insert(args.end(), layout.begin(), layout.end());
            ASSERT_EQ(runTool(d.path(), args).status, 0);
            args = {"pyramid", "one/p.tif", "one-" + layout[1]};
            args.insert(args.end(), layout.begin(), layout.end());
            ASSERT_EQ(runTool(d.path(), args).status, 0);
            // Compares the sets of paths as well as the bytes, so a tile that is missing, extra or
            // misnamed fails just like one with other pixels.
            EXPECT_EQ(treeBytes(d / ("all-" + layout[1])), treeBytes(d / ("one-" + layout[1])));
        }
        ASSERT_EQ(
            runTool(d.path(), {"pyramid", "--layout", "tiff", "all/p.tif", "all.tif", "--tile", "16", "--page", n})
                .status,
            0);
        ASSERT_EQ(runTool(d.path(), {"pyramid", "--layout", "tiff", "one/p.tif", "one.tif", "--tile", "16"}).status,
                  0);
        EXPECT_EQ(readFile(d / "all.tif"), readFile(d / "one.tif"));
        // Two equal outputs could both come from the wrong page, so the pixels are also checked
        // against the page that was asked for.
        EXPECT_EQ(readStoredTiff(d / "all.tif").image, pages[page]);
    }
    ScratchDir d;
    writeTiff(d / "p.tif", {{pages[0], TiffLayout{}}, {pages[1], tiled}});
    // Page 2 is the first number past the end of a two-page file. The output would be a directory
    // in one run and a single file in the other, and in neither case may anything of that name
    // exist afterwards.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pyramid", "p.tif", "out", "--page", "2"},
          std::vector<std::string>{"pyramid", "--layout", "tiff", "p.tif", "out", "--page", "2"}}) {
        const RunResult r = runTool(d.path(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("p.tif: no page 2 (the file has 2 pages, numbered from 0)"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(d / "out"));
    }
}

// A compressed strip of all the rows is read a row at a time: memory
// follows the width, not the strip's rows.
TEST(CliTiff, MemoryFollowsTheRowsNotTheStrip) {
#  if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime keeps memory for every allocation; the other builds check the bound";
#  endif
    ScratchDir d;
    const uint32_t width = 4096;
    const std::vector<std::string> environment = peakMeasuringEnvironment();
    long peak[2] = {0, 0};
    const uint32_t heights[2] = {256, 4096};
    for (int k = 0; k < 2; ++k) {
        // Written row by row, so that the test holds no image of its own
        // when the tool is started (a child's peak counts the parent's pages).
        TIFF* t = TIFFOpen((d / "in.tif").c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, heights[k]);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // Puts all the rows in one strip, so a reader that decodes whole strips would need 16
        // times as much memory for the second file as for the first.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, heights[k]);
        std::vector<uint8_t> row(width);
        for (uint32_t y = 0; y < heights[k]; ++y) {
            // The value follows from the position alone, so the output can be checked later
            // without keeping the input image.
            for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x + y);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        TIFFClose(t);
        const RunResult r = runTool(d.path(), {"sample", "2", "2", "in.tif", "out.tif"}, environment);
        ASSERT_EQ(r.status, 0) << r.err;
        // Taken before the output is read back, which for the tall file means an image of 2048 x
        // 2048 16-bit values in the test's own process.
        peak[k] = r.peakKiB;
        const StoredTiff s = readStoredTiff(d / "out.tif");
        ASSERT_EQ(s.image.height, static_cast<int32_t>(heights[k] / 2));
        // Looks at a grid of positions instead of all the pixels. Output pixel (x, y) must be
        // input pixel (2x, 2y), whose value is 2x + 2y reduced to 8 bits.
        for (int32_t y = 0; y < s.image.height; y += 97)
            for (int32_t x = 0; x < s.image.width; x += 89)
                ASSERT_EQ(s.image.samples[static_cast<size_t>(y) * s.image.width + x],
                          static_cast<uint8_t>(2 * x + 2 * y));
    }
    // The tall strip decodes to 16 MiB.
    EXPECT_LT(peak[1], peak[0] + 4 * 1024) << "KiB at heights 256 and 4096: " << peak[0] << ", " << peak[1];
}

// info describes pages the tool cannot read, saying why.
TEST(CliTiff, InfoDescribesPagesItCannotRead) {
    ScratchDir d;
    TiffLayout l;
    l.rowsPerStrip = 8;
    // Marks the 32-bit samples as floating point. Only the headers matter in this test, since info
    // has to describe the pages and not to decode them.
    l.fields = [](TIFF* t) { TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP); };
    TiffLayout cmyk;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    // The page has just 4 rows, and info is expected to report strips of 4: a strip height beyond
    // the image is cut to the rows that exist.
    cmyk.rowsPerStrip = 8;
    writeTiff(d / "in.tif", {{randomImage(8, 8, 1, 32, 255, 1), l}, {randomImage(6, 4, 4, 8, 255, 2), cmyk}});
    const RunResult r = runTool(d.path(), {"info", "in.tif"});
    // Unsupported pages are a description and not an error for info, so it must still succeed. The
    // summary line gives the reason for page 0 in place of its channels and depth.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "in.tif: unsupported TIFF: floating-point samples (unsigned integers only), TIFF, 2 pages\n"
              "  page 0: 8x8, strips of 8 rows, uncompressed, 32-bit floating-point, 1 sample (min-is-black)\n"
              "  page 1: 6x4, strips of 4 rows, uncompressed, 8-bit, 4 samples (CMYK), contiguous\n");
}

// --bigtiff writes a BigTIFF header; its samples are the same.
TEST(CliTiff, WritesBigTiffWhenAsked) {
    ScratchDir d;
    const Image im = randomImage(30, 20, 3, 16, 65535, 8);
    writePng(d / "in.png", im);
    ASSERT_EQ(
        runTool(d.path(), {"expand", "1", "1", "in.png", "out.tiff", "--bigtiff", "--compression", "zstd"}).status, 0);
    const std::string bytes = readFile(d / "out.tiff");
    ASSERT_GE(bytes.size(), 4u);
    // The plus sign is 43, the version number of BigTIFF, where a classic file has 42. Either byte
    // order is accepted. The lengths are given explicitly because the strings contain a zero byte,
    // at which they would otherwise end.
    EXPECT_TRUE(bytes.compare(0, 4, std::string("II+\0", 4)) == 0 ||
                bytes.compare(0, 4, std::string("MM\0+", 4)) == 0);
    const StoredTiff s = readStoredTiff(d / "out.tiff");
    EXPECT_TRUE(s.bigtiff);
    EXPECT_EQ(s.image, im);
    const RunResult info = runTool(d.path(), {"info", "out.tiff"});
    EXPECT_NE(info.out.find(", BigTIFF, 1 page"), std::string::npos) << info.out;
}

// The automatic BigTIFF choice, on sizes near 4 GiB that no test writes:
// what the file may grow to counts edge tiles filled out, the offset tables
// of many small tiles, the codec's worst growth and every pyramid level.
TEST(CliTiff, ChoosesBigTiffWhenTheFileMayPass4GiB) {
    using imageio::TiffCompression;
    // One question to tiffWantsBigTiff with its expected answer. pixelBytes is the size of a whole
    // pixel and tagBytes that of further tag data, such as a profile.
    struct Case {
        const char* what;
        TiffCompression compression;
        // Small tiles make large tables: 65536 x 63488 pixels in 16x16 tiles are 16,252,928 tiles,
        // and 8 bytes for each add 130,023,424 bytes to 4,160,749,568, which leaves only 4 MiB of
        // the 4 GiB. In tiles of 1024 there are just 3,968.
        int32_t tile;  // square tiles, 0 for strips
        // Width and height of each image in the file, the full size first. With one byte per
        // pixel, 65536 x 52000 is 3,407,872,000 bytes and fits, but the two reduced levels add
        // 851,968,000 and 212,992,000 and bring the sum to 4,472,832,000, above 4,294,967,296.
        std::vector<std::pair<int32_t, int32_t>> levels;
        int64_t pixelBytes, tagBytes;
        bool big;
    };
    // As a width in grey pixels this makes each row 64 KiB, so 65536 rows are exactly 4 GiB and
    // 62400 rows are 4,089,446,400 bytes. Adding 200 MiB to the latter gives 4,299,161,600, just
    // past the limit.
    constexpr int32_t k64Ki = 65536;
    const Case cases[] = {
        {"small RGB strips", TiffCompression::None, 0, {{1000, 800}}, 3, 0, false},
        {"3.8 GiB of grey strips", TiffCompression::None, 0, {{k64Ki, 62400}}, 1, 0, false},
        {"4 GiB of grey strips", TiffCompression::None, 0, {{k64Ki, k64Ki}}, 1, 0, true},
        {"3.8 GiB and a 200 MiB profile", TiffCompression::None, 0, {{k64Ki, 62400}}, 1, 200 << 20, true},
        {"2.5 GiB deflate", TiffCompression::Deflate, 0, {{k64Ki, 40000}}, 1, 0, false},
        {"2.5 GiB zstd tiles", TiffCompression::Zstd, 256, {{k64Ki, 40000}}, 1, 0, false},
        {"2.5 GiB LZW may double", TiffCompression::Lzw, 0, {{k64Ki, 40000}}, 1, 0, true},
        {"2.5 GiB JPEG may double", TiffCompression::Jpeg, 512, {{k64Ki, 40000}}, 1, 0, true},
        // 17 columns fill two 16-wide tiles: 2.2 GiB of samples, 4.2 GiB stored.
        {"edge tiles filled out", TiffCompression::None, 16, {{17, 140000000}}, 1, 0, true},
        {"the same in strips", TiffCompression::None, 0, {{17, 140000000}}, 1, 0, false},
        // 3.9 GiB in 16 x 16 grey tiles: 8 bytes of offsets for each 256.
        {"offset tables of tiny tiles", TiffCompression::None, 16, {{k64Ki, 63488}}, 1, 0, true},
        {"the same in large tiles", TiffCompression::None, 1024, {{k64Ki, 63488}}, 1, 0, false},
        {"3.2 GiB and its reduced levels",
         TiffCompression::None,
         256,
         {{k64Ki, 52000}, {32768, 26000}, {16384, 13000}},
         1,
         0,
         true},
        {"3.2 GiB alone", TiffCompression::None, 256, {{k64Ki, 52000}}, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imageio::TiffOutput o;
        o.compression = c.compression;
        o.tileWidth = o.tileHeight = c.tile;
        // Asked first with the flag at its default, so that the answer depends on the sizes alone.
        EXPECT_EQ(imageio::tiffWantsBigTiff(o, c.levels, c.pixelBytes, c.tagBytes), c.big);
        // An explicit request wins whatever the size, so even the small RGB case must now answer
        // yes.
        o.bigtiff = true;
        EXPECT_TRUE(imageio::tiffWantsBigTiff(o, c.levels, c.pixelBytes, c.tagBytes));
    }
}

bool haveCommand(const char* name) {
    // The shell's own lookup exits with 0 when the command is found. The name goes into the
    // command line as it stands, so it has to be a plain word.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the command inside the scratch directory and returns what std::system gives, which is 0 on
// success. The change of directory comes before the redirection, so err.txt lands in that
// directory. Each call overwrites it, so messages must be read before the next call.
int shell(const ScratchDir& d, const std::string& command) {
    return std::system(("cd '" + d.path().string() + "' && " + command + " >/dev/null 2>err.txt").c_str());
}

// vips reads what the tool writes, tiffinfo decodes it without a complaint,
// and the tool reads what vips writes (tiled, pyramids, its codecs).
TEST(CliTiff, CrossReadsWithVipsAndTiffinfo) {
    if (!haveCommand("vips") || !haveCommand("tiffinfo")) GTEST_SKIP() << "vips or tiffinfo not installed";
    // The second word of each entry names the case in the trace, which is why the empty entry, the
    // tool's defaults, is handled separately there.
    const std::vector<std::vector<std::string>> written = {
        {}, {"--compression", "lzw"}, {"--compression", "deflate", "--tile", "32", "16"}, {"--compression", "zstd"}};
    for (int channels : {1, 3, 4})
        for (int depth : {8, 16})
            for (const auto& options : written) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(depth) + "-bit, " +
                             (options.empty() ? "default" : options[1]));
                ScratchDir d;
                const Image im = randomImage(45, 19, channels, depth, depth == 16 ? 65535 : 255, 11);
                writePng(d / "in.png", im);
                std::vector<std::string> args{"expand", "1", "1", "in.png", "out.tif"};
                args.insert(args.end(), options.begin(), options.end());
                ASSERT_EQ(runTool(d.path(), args).status, 0);
                EXPECT_EQ(shell(d, "tiffinfo -D out.tif"), 0);
                // libtiff reports many defects as warnings on the error stream while the program
                // still exits with 0, so the silence is checked as well as the status. This must
                // come before the vips call, which replaces err.txt.
                EXPECT_EQ(readFile(d / "err.txt"), "");
                ASSERT_EQ(shell(d, "vips copy out.tif vips.png"), 0) << readFile(d / "err.txt");
                // The pixels pass through vips' own TIFF reading and PNG writing, so a mistake
                // that the tool makes alike in its writer and its reader would still show here.
                EXPECT_EQ(readPng(d / "vips.png"), im);
            }
    // The first entry is vips' default form. In the pyramid the full image is expected as the
    // first page, the one the tool reads when no page is named, so the result must still equal the
    // 100x70 input.
    const std::vector<std::string> vipsSaves = {
        "", "--tile --tile-width 32 --tile-height 48 --compression lzw --predictor horizontal",
        "--compression deflate --bigtiff", "--tile --pyramid --compression zstd", "--compression packbits"};
    for (const std::string& save : vipsSaves) {
        SCOPED_TRACE(save);
        ScratchDir d;
        const Image im = randomImage(100, 70, 3, 8, 255, 12);
        writePng(d / "in.png", im);
        ASSERT_EQ(shell(d, "vips tiffsave in.png in.tif " + save), 0) << readFile(d / "err.txt");
        const RunResult r = runTool(d.path(), {"expand", "1", "1", "in.tif", "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readPng(d / "out.png"), im);
    }
}

#endif

}  // namespace
}  // namespace clitest
