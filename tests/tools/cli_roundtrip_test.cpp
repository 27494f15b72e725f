// Every operation on every file format through the tool, compared with the
// library called directly on the same pixels: sizes, samples, the maxval
// carried along, and the printed size, offset and transform line.
#include <gtest/gtest.h>

#include "cli_support.h"

namespace clitest {
namespace {

enum class Format { Pgm, Ppm, Png };

struct FormatCase {
    const char* name;
    Format format;
    int channels;
    int depth;
    uint32_t maxval;
};

const FormatCase kFormats[] = {
    {"pgm8", Format::Pgm, 1, 8, 255},     {"pgm8-maxval100", Format::Pgm, 1, 8, 100},
    {"pgm16", Format::Pgm, 1, 16, 65535}, {"pgm16-maxval1000", Format::Pgm, 1, 16, 1000},
    {"ppm8", Format::Ppm, 3, 8, 255},     {"ppm16", Format::Ppm, 3, 16, 65535},
    {"png-grey8", Format::Png, 1, 8, 255}, {"png-grey16", Format::Png, 1, 16, 65535},
    {"png-ga8", Format::Png, 2, 8, 255},   {"png-rgb8", Format::Png, 3, 8, 255},
    {"png-rgba8", Format::Png, 4, 8, 255}, {"png-rgb16", Format::Png, 3, 16, 65535},
    {"png-rgba16", Format::Png, 4, 16, 65535},
};

const char* extension(Format f) { return f == Format::Pgm ? ".pgm" : f == Format::Ppm ? ".ppm" : ".png"; }

void writeInput(const std::filesystem::path& p, Format f, const Image& im) {
    if (f == Format::Png) {
#ifdef ZEMPELC_CLI_HAVE_PNG
        writePng(p, im);
#endif
    } else {
        writeFile(p, netpbmBytes(im));
    }
}

Image readOutput(const std::filesystem::path& p, Format f) {
#ifdef ZEMPELC_CLI_HAVE_PNG
    if (f == Format::Png) return readPng(p);
#endif
    (void)f;
    return readNetpbm(p);
}

std::vector<std::string> commandLine(Op op, int32_t a, int32_t b, int32_t ox, int32_t oy, const std::string& in,
                                     const std::string& out) {
    std::vector<std::string> args{opCommand(op)};
    if (op != Op::Transpose) {
        args.push_back(std::to_string(a));
        args.push_back(std::to_string(b));
    }
    args.push_back(in);
    args.push_back(out);
    if (ox || oy) {
        args.push_back("--offset");
        args.push_back(std::to_string(ox) + "," + std::to_string(oy));
    }
    return args;
}

// Runs the tool and checks its output file and line against the library.
void expectRoundTrip(Op op, const Image& input, Format inFormat, Format outFormat, int32_t a, int32_t b, int32_t ox,
                     int32_t oy) {
    ScratchDir dir;
    const std::string in = std::string("in") + extension(inFormat);
    const std::string out = std::string("out") + extension(outFormat);
    writeInput(dir / in, inFormat, input);
    const RunResult r = runTool(dir.path(), commandLine(op, a, b, ox, oy, in, out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    Reference ref = libraryReference(op, input, a, b, ox, oy);
    EXPECT_EQ(r.out, ref.line(out));
    if (outFormat == Format::Png && ref.image.maxval != 255 && ref.image.maxval != 65535) {
        // PNG has no maxval: the tool scales samples to the full range.
        const uint32_t full = ref.image.depth == 16 ? 65535 : 255;
        for (uint16_t& v : ref.image.samples)
            v = static_cast<uint16_t>((v * full + ref.image.maxval / 2) / ref.image.maxval);
        ref.image.maxval = full;
    }
    const Image got = readOutput(dir / out, outFormat);
    EXPECT_EQ(got.width, ref.image.width);
    EXPECT_EQ(got.height, ref.image.height);
    EXPECT_EQ(got.channels, ref.image.channels);
    EXPECT_EQ(got.depth, ref.image.depth);
    EXPECT_EQ(got.maxval, ref.image.maxval);
    EXPECT_TRUE(got.samples == ref.image.samples) << "samples differ from the library's";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{in, out})) << "only IN and OUT may be left";
}

// Each operation on each format, 8-bit operations on 8-bit files only, with
// factors that leave partial blocks at the edges.
TEST(CliRoundTrip, EveryOperationOnEveryFormat) {
    const Op ops[] = {Op::Expand, Op::Transpose, Op::Sample, Op::Average};
    uint32_t seed = 1;
    for (const FormatCase& f : kFormats) {
        if (f.format == Format::Png && !havePng()) continue;
        const Image input = randomImage(13, 9, f.channels, f.depth, f.maxval, seed++);
        for (Op op : ops) {
            if (f.depth == 16 && op != Op::Sample) continue;
            SCOPED_TRACE(std::string(f.name) + " " + opCommand(op));
            expectRoundTrip(op, input, f.format, f.format, 3, 2, 0, 0);
        }
    }
}

// Factor pairs equal, unequal, odd and even, with offsets that move the
// block grid, including negative ones.
TEST(CliRoundTrip, FactorsAndOffsets) {
    struct Case {
        int32_t a, b, ox, oy;
    };
    const Case cases[] = {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 1, 1}, {2, 5, -3, 7}, {4, 1, 5, -2}, {5, 4, -1, -1}};
    const Op ops[] = {Op::Expand, Op::Transpose, Op::Sample, Op::Average};
    const Image input = randomImage(23, 17, 3, 8, 255, 99);
    for (Op op : ops) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(opCommand(op)) + " " + std::to_string(c.a) + "x" + std::to_string(c.b) +
                         " at " + std::to_string(c.ox) + "," + std::to_string(c.oy));
            expectRoundTrip(op, input, Format::Ppm, Format::Ppm, c.a, c.b, c.ox, c.oy);
        }
    }
}

// The output format follows OUT's extension, whatever the input was.
TEST(CliRoundTrip, ConvertsBetweenFormats) {
    if (!havePng()) GTEST_SKIP() << "built without PNG";
    const Image grey = randomImage(11, 7, 1, 8, 255, 5);
    expectRoundTrip(Op::Expand, grey, Format::Pgm, Format::Png, 2, 3, 0, 0);
    expectRoundTrip(Op::Expand, grey, Format::Png, Format::Pgm, 2, 3, 0, 0);
    const Image rgb = randomImage(11, 7, 3, 8, 255, 6);
    expectRoundTrip(Op::Expand, rgb, Format::Png, Format::Ppm, 3, 1, 0, 0);
    const Image grey16 = randomImage(11, 7, 1, 16, 65535, 7);
    expectRoundTrip(Op::Sample, grey16, Format::Pgm, Format::Png, 2, 2, 0, 0);
    // A maxval below the full range is scaled to it in PNG.
    const Image small = randomImage(11, 7, 1, 8, 100, 8);
    expectRoundTrip(Op::Expand, small, Format::Pgm, Format::Png, 1, 2, 0, 0);
}

#ifdef ZEMPELC_CLI_HAVE_PNG
// Palette and low-depth grey PNGs are expanded to RGB and 8-bit grey on
// reading; the operation then sees the expanded samples.
TEST(CliRoundTrip, ExpandsPaletteAndLowDepthPng) {
    const Image indices = randomImage(9, 6, 1, 8, 3, 11);
    const std::vector<uint8_t> palette{10, 20, 30, 200, 0, 100, 0, 255, 7, 90, 90, 90};
    Image rgb{9, 6, 3, 8, 255, {}};
    for (uint16_t i : indices.samples)
        for (int c = 0; c < 3; ++c) rgb.samples.push_back(palette[static_cast<size_t>(i) * 3 + c]);
    {
        ScratchDir dir;
        writePalettePng(dir / "in.png", indices, palette);
        const RunResult r = runTool(dir.path(), {"expand", "2", "2", "in.png", "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readPng(dir / "out.png") == libraryReference(Op::Expand, rgb, 2, 2, 0, 0).image);
    }
    // Two-bit grey: 0..3 become 0, 85, 170, 255.
    Image grey = indices;
    grey.maxval = 255;
    for (uint16_t& v : grey.samples) v = static_cast<uint16_t>(v * 85);
    ScratchDir dir;
    writeLowDepthGreyPng(dir / "in.png", indices, 2);
    const RunResult r = runTool(dir.path(), {"expand", "1", "3", "in.png", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readPng(dir / "out.png") == libraryReference(Op::Expand, grey, 1, 3, 0, 0).image);
}
#endif

// OUT may be IN: the input is read completely before OUT is replaced.
TEST(CliRoundTrip, OutputMayReplaceInput) {
    ScratchDir dir;
    const Image input = randomImage(10, 6, 1, 8, 255, 21);
    writeFile(dir / "same.pgm", netpbmBytes(input));
    const RunResult r = runTool(dir.path(), {"expand", "3", "2", "same.pgm", "same.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readNetpbm(dir / "same.pgm") == libraryReference(Op::Expand, input, 3, 2, 0, 0).image);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"same.pgm"});
}

// info reports what the readers found.
TEST(CliInfo, ReportsSizeChannelsAndDepth) {
    ScratchDir dir;
    writeFile(dir / "a.pgm", netpbmBytes(randomImage(7, 5, 1, 16, 4095, 1)));
    writeFile(dir / "b.ppm", netpbmBytes(randomImage(3, 2, 3, 8, 255, 2)));
    RunResult r = runTool(dir.path(), {"info", "a.pgm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.pgm: 7x5, 1 channel (grey), 16-bit, PGM, maxval 4095\n");
    r = runTool(dir.path(), {"info", "b.ppm"});
    EXPECT_EQ(r.out, "b.ppm: 3x2, 3 channels (RGB), 8-bit, PPM, maxval 255\n");
#ifdef ZEMPELC_CLI_HAVE_PNG
    writePng(dir / "c.png", randomImage(4, 9, 4, 16, 65535, 3));
    r = runTool(dir.path(), {"info", "c.png"});
    EXPECT_EQ(r.out, "c.png: 4x9, 4 channels (RGBA), 16-bit, PNG\n");
#endif
}

}  // namespace
}  // namespace clitest
