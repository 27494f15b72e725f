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
    {"pgm8", Format::Pgm, 1, 8, 255},          {"pgm8-maxval100", Format::Pgm, 1, 8, 100},
    {"pgm16", Format::Pgm, 1, 16, 65535},      {"pgm16-maxval1000", Format::Pgm, 1, 16, 1000},
    {"ppm8", Format::Ppm, 3, 8, 255},          {"ppm16", Format::Ppm, 3, 16, 65535},
    {"png-grey8", Format::Png, 1, 8, 255},     {"png-grey16", Format::Png, 1, 16, 65535},
    {"png-ga8", Format::Png, 2, 8, 255},       {"png-rgb8", Format::Png, 3, 8, 255},
    {"png-rgba8", Format::Png, 4, 8, 255},     {"png-rgb16", Format::Png, 3, 16, 65535},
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
// Band sizes that make even these small images run in many bands: one row
// (or part of a block) at a time, and a few rows.
const char* const kBandSizes[] = {nullptr, "1", "97"};

std::vector<std::string> bandEnvironment(const char* bandBytes) {
    if (!bandBytes) return {};
    return {std::string("ZEMPELC_BAND_BYTES=") + bandBytes};
}

void expectRoundTrip(Op op, const Image& input, Format inFormat, Format outFormat, int32_t a, int32_t b, int32_t ox,
                     int32_t oy, const char* bandBytes = nullptr, const char* threads = nullptr) {
    ScratchDir dir;
    const std::string in = std::string("in") + extension(inFormat);
    const std::string out = std::string("out") + extension(outFormat);
    writeInput(dir / in, inFormat, input);
    std::vector<std::string> args = commandLine(op, a, b, ox, oy, in, out);
    if (threads) args.insert(args.end(), {"--threads", threads});
    const RunResult r = runTool(dir.path(), args, bandEnvironment(bandBytes));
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

// Each operation on each format (16-bit ones too, but for average), with
// factors that leave partial blocks at the edges, in one band and in many.
TEST(CliRoundTrip, EveryOperationOnEveryFormat) {
    const Op ops[] = {Op::Expand, Op::Transpose, Op::Sample, Op::Average};
    uint32_t seed = 1;
    for (const FormatCase& f : kFormats) {
        if (f.format == Format::Png && !havePng()) continue;
        const Image input = randomImage(13, 9, f.channels, f.depth, f.maxval, seed++);
        for (Op op : ops) {
            if (f.depth == 16 && op == Op::Average) continue;
            for (const char* band : kBandSizes) {
                SCOPED_TRACE(std::string(f.name) + " " + opCommand(op) + " bands " + (band ? band : "default"));
                expectRoundTrip(op, input, f.format, f.format, 3, 2, 0, 0, band);
            }
        }
    }
}

// --threads: each call on several threads writes what the library's
// single-threaded call writes, with images large enough that the calls
// split, and in many small bands.
TEST(CliRoundTrip, ThreadsWriteWhatOneThreadWrites) {
    const Op ops[] = {Op::Expand, Op::Transpose, Op::Sample, Op::Average};
    const Image grey = randomImage(900, 700, 1, 8, 255, 41);
    const Image rgb = randomImage(301, 257, 3, 8, 255, 42);
    for (Op op : ops)
        for (const char* threads : {"0", "3", "8"}) {
            SCOPED_TRACE(std::string(opCommand(op)) + " threads " + threads);
            expectRoundTrip(op, grey, Format::Pgm, Format::Pgm, 3, 2, 1, -1, nullptr, threads);
            expectRoundTrip(op, rgb, Format::Ppm, Format::Ppm, 2, 3, 0, 0, "97", threads);
        }
}

// Factor pairs equal, unequal, odd and even, with offsets that move the
// block grid, including negative ones.
TEST(CliRoundTrip, FactorsAndOffsets) {
    struct Case {
        int32_t a, b, ox, oy;
    };
    const Case cases[] = {{1, 1, 0, 0},  {2, 2, 0, 0},   {3, 3, 1, 1},  {2, 5, -3, 7},
                          {4, 1, 5, -2}, {5, 4, -1, -1}, {1, 8, 0, -5}, {7, 6, 3, 2}};
    const Op ops[] = {Op::Expand, Op::Transpose, Op::Sample, Op::Average};
    const Image input = randomImage(23, 17, 3, 8, 255, 99);
    for (Op op : ops) {
        for (const Case& c : cases) {
            for (const char* band : kBandSizes) {
                if (op == Op::Transpose && (c.a != 1 || c.b != 1) && band) continue;  // factors unused
                SCOPED_TRACE(std::string(opCommand(op)) + " " + std::to_string(c.a) + "x" + std::to_string(c.b) +
                             " at " + std::to_string(c.ox) + "," + std::to_string(c.oy) + " bands " +
                             (band ? band : "default"));
                expectRoundTrip(op, input, Format::Ppm, Format::Ppm, c.a, c.b, c.ox, c.oy, band);
            }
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
// The operations that only move pixels keep a palette PNG a palette PNG
// (the indices are the plane) and low-depth grey at its depth; average, and
// any Netpbm output, sees them expanded to RGB and 8-bit grey.
TEST(CliRoundTrip, KeepsPaletteAndLowDepthPng) {
    const Image indices = randomImage(9, 6, 1, 8, 3, 11);
    const std::vector<uint8_t> palette{10, 20, 30, 200, 0, 100, 0, 255, 7, 90, 90, 90};
    Image rgb{9, 6, 3, 8, 255, {}};
    for (uint16_t i : indices.samples)
        for (int c = 0; c < 3; ++c) rgb.samples.push_back(palette[static_cast<size_t>(i) * 3 + c]);
    // 2-bit grey: 0..3, expanded to 0, 85, 170, 255.
    Image grey = indices;
    grey.maxval = 255;
    for (uint16_t& v : grey.samples) v = static_cast<uint16_t>(v * 85);
    struct Case {
        Op op;
        int32_t a, b;
    };
    const Case cases[] = {{Op::Expand, 2, 3}, {Op::Transpose, 1, 1}, {Op::Sample, 2, 2}, {Op::Average, 2, 2}};
    for (const Case& c : cases) {
        for (const char* band : kBandSizes) {
            SCOPED_TRACE(std::string(opCommand(c.op)) + " bands " + (band ? band : "default"));
            ScratchDir dir;
            StoredPng in;
            in.image = indices;
            in.colourType = 3;
            in.palette = palette;
            in.paletteAlpha = {255, 0, 128};
            writeStoredPng(dir / "p.png", in);
            in.colourType = 0;
            in.bitDepth = 2;
            in.palette.clear();
            in.paletteAlpha.clear();
            in.image.maxval = 3;
            writeStoredPng(dir / "g.png", in);
            for (const char* name : {"p", "g"}) {
                const RunResult r = runTool(dir.path(),
                                            commandLine(c.op, c.a, c.b, 0, 0, std::string(name) + ".png", "out.png"),
                                            bandEnvironment(band));
                ASSERT_EQ(r.status, 0) << r.err;
                const StoredPng out = readStoredPng(dir / "out.png");
                const bool isPalette = name[0] == 'p';
                if (c.op == Op::Average) {
                    // The palette's transparency became an alpha channel.
                    Image expanded = isPalette ? rgb : grey;
                    if (isPalette) {
                        Image rgba{9, 6, 4, 8, 255, {}};
                        for (size_t i = 0; i < indices.samples.size(); ++i) {
                            for (int k = 0; k < 3; ++k) rgba.samples.push_back(rgb.samples[i * 3 + k]);
                            rgba.samples.push_back(in.paletteAlpha.empty() ? uint16_t{255} : uint16_t{0});
                            const uint16_t idx = indices.samples[i];
                            rgba.samples.back() = idx == 0 ? 255 : idx == 1 ? 0 : idx == 2 ? 128 : 255;
                        }
                        expanded = rgba;
                    }
                    EXPECT_EQ(out.bitDepth, 8);
                    EXPECT_TRUE(out.image.samples == libraryReference(c.op, expanded, c.a, c.b, 0, 0).image.samples);
                    continue;
                }
                Image plane = indices;
                plane.maxval = isPalette ? 255 : 3;
                EXPECT_EQ(out.colourType, isPalette ? 3 : 0);
                EXPECT_EQ(out.bitDepth, isPalette ? 8 : 2);
                if (isPalette) {
                    EXPECT_EQ(out.palette, palette);
                    EXPECT_EQ(out.paletteAlpha, (std::vector<uint8_t>{255, 0, 128}));
                }
                EXPECT_TRUE(out.image.samples == libraryReference(c.op, plane, c.a, c.b, 0, 0).image.samples);
            }
        }
    }
    // To Netpbm the palette is expanded whatever the operation.
    ScratchDir dir;
    writePalettePng(dir / "in.png", indices, palette);
    const RunResult r = runTool(dir.path(), {"expand", "2", "2", "in.png", "out.ppm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readNetpbm(dir / "out.ppm") == libraryReference(Op::Expand, rgb, 2, 2, 0, 0).image);
}

// The chunks the tool carries, pHYs scaled by the factors (and swapped by
// transpose); texts after the image data stay after it.
TEST(CliRoundTrip, CarriesPngMetadata) {
    StoredPng in;
    in.image = randomImage(12, 8, 3, 8, 255, 41);
    in.colourType = 2;
    in.hasPhys = true;
    in.physX = 3000;
    in.physY = 2000;
    in.physUnit = 1;
    in.hasGamma = true;
    in.gamma = 45455;
    in.hasChrm = true;
    in.hasSbit = true;
    const uint8_t sbit[5] = {5, 6, 5, 0, 0};
    std::copy(sbit, sbit + 5, in.sbit);
    in.texts = {{"Title", "a chart"}, {"Comment", "packed"}, {"Author", "after the pixels"}};
    struct Case {
        Op op;
        int32_t a, b;
        uint32_t physX, physY;
    };
    const Case cases[] = {{Op::Expand, 3, 2, 9000, 4000},
                          {Op::Transpose, 1, 1, 2000, 3000},
                          {Op::Sample, 2, 4, 1500, 500},
                          {Op::Average, 4, 3, 750, 667}};
    for (const Case& c : cases) {
        SCOPED_TRACE(opCommand(c.op));
        ScratchDir dir;
        writeStoredPng(dir / "in.png", in, 2);
        const RunResult r = runTool(dir.path(), commandLine(c.op, c.a, c.b, 0, 0, "in.png", "out.png"));
        ASSERT_EQ(r.status, 0) << r.err;
        const StoredPng out = readStoredPng(dir / "out.png");
        EXPECT_TRUE(out.hasPhys);
        EXPECT_EQ(out.physX, c.physX);
        EXPECT_EQ(out.physY, c.physY);
        EXPECT_EQ(out.physUnit, 1);
        EXPECT_TRUE(out.hasGamma);
        EXPECT_EQ(out.gamma, 45455);
        EXPECT_TRUE(out.hasChrm);
        EXPECT_TRUE(out.hasSbit);
        EXPECT_TRUE(std::equal(sbit, sbit + 3, out.sbit));
        EXPECT_EQ(out.texts, in.texts);
        EXPECT_TRUE(out.image.samples == libraryReference(c.op, in.image, c.a, c.b, 0, 0).image.samples);
    }
    // sRGB, which a file holds without a profile.
    in.hasSrgb = true;
    in.srgbIntent = 2;
    ScratchDir dir;
    writeStoredPng(dir / "in.png", in);
    ASSERT_EQ(runTool(dir.path(), {"expand", "1", "1", "in.png", "out.png"}).status, 0);
    const StoredPng out = readStoredPng(dir / "out.png");
    EXPECT_TRUE(out.hasSrgb);
    EXPECT_EQ(out.srgbIntent, 2);
}

// Interlaced input is read whole; the output is not interlaced.
TEST(CliRoundTrip, ReadsInterlacedPng) {
    StoredPng in;
    in.image = randomImage(13, 11, 3, 8, 255, 51);
    in.colourType = 2;
    in.interlaced = true;
    ScratchDir dir;
    writeStoredPng(dir / "in.png", in);
    for (Op op : {Op::Expand, Op::Transpose, Op::Sample, Op::Average}) {
        SCOPED_TRACE(opCommand(op));
        const RunResult r = runTool(dir.path(), commandLine(op, 2, 3, 0, 0, "in.png", "out.png"));
        ASSERT_EQ(r.status, 0) << r.err;
        const StoredPng out = readStoredPng(dir / "out.png");
        EXPECT_FALSE(out.interlaced);
        EXPECT_TRUE(out.image.samples == libraryReference(op, in.image, 2, 3, 0, 0).image.samples);
    }
}

// --compression and --png-filter change the size of the file, never its
// pixels.
TEST(CliRoundTrip, CompressionLevelKeepsPixels) {
    ScratchDir dir;
    Image smooth{200, 100, 1, 8, 255, {}};
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) smooth.samples.push_back(static_cast<uint16_t>((x / 10 + y / 7) & 0xFF));
    writePng(dir / "in.png", smooth);
    size_t sizes[2] = {};
    for (int level : {0, 9}) {
        const RunResult r = runTool(dir.path(),
                                    {"expand", "1", "1", "in.png", "out.png", "--compression", std::to_string(level)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readPng(dir / "out.png") == smooth);
        sizes[level / 9] = readFile(dir / "out.png").size();
    }
    EXPECT_GT(sizes[0], 2 * sizes[1]);
    // Every row filter gives the same pixels.
    for (const char* filter : {"none", "sub", "up", "average", "paeth", "adaptive"}) {
        SCOPED_TRACE(filter);
        const RunResult r = runTool(dir.path(), {"transpose", "in.png", "out.png", "--png-filter", filter});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readPng(dir / "out.png") == libraryReference(Op::Transpose, smooth, 1, 1, 0, 0).image);
    }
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

// info describes the file as stored, from its header.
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
    EXPECT_EQ(r.out, "c.png: 4x9, 4 channels (RGBA), 16-bit, PNG colour type 6 (RGBA), not interlaced\n");
    // As stored: palette, low depth, interlacing and chunks.
    StoredPng p;
    p.image = randomImage(5, 3, 1, 8, 2, 4);
    p.colourType = 3;
    p.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    p.paletteAlpha = {0};
    p.interlaced = true;
    p.hasPhys = true;
    p.physX = p.physY = 72;
    p.texts = {{"Title", "x"}};
    writeStoredPng(dir / "d.png", p);
    r = runTool(dir.path(), {"info", "d.png"});
    EXPECT_EQ(r.out,
              "d.png: 5x3, palette of 3 colours, 8-bit indices, PNG colour type 3 (palette), interlaced, "
              "chunks: tRNS pHYs tEXt\n");
    StoredPng g;
    g.image = randomImage(6, 2, 1, 8, 1, 5);
    g.bitDepth = 1;
    writeStoredPng(dir / "e.png", g);
    r = runTool(dir.path(), {"info", "e.png"});
    EXPECT_EQ(r.out, "e.png: 6x2, 1 channel (grey), 1-bit, PNG colour type 0 (grey), not interlaced\n");
#endif
}

}  // namespace
}  // namespace clitest
