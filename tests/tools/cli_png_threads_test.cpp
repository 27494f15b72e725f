// PNG output compressed on several threads against libpng's own writer (one
// thread) on the same input: the same chunks around the image data byte for
// byte, the same filtered rows once the image data is inflated (so each
// row's filter is the one libpng picks), a zlib stream that inflates with
// its checksum, and the same pixels read back through libpng and through
// vips.
#include <gtest/gtest.h>

#ifdef ZEMPELC_CLI_HAVE_PNG
#  include <zlib.h>
#endif

#include <cstdlib>

#include "cli_support.h"

namespace clitest {
namespace {

#ifdef ZEMPELC_CLI_HAVE_PNG

namespace fs = std::filesystem;

struct Chunk {
    std::string type, data;
    bool operator==(const Chunk& o) const { return type == o.type && data == o.data; }
};

// The chunks of a PNG file, the image data's chunks dropped and their data
// joined in `idat`.
std::vector<Chunk> chunksOf(const fs::path& p, std::string* idat, int* idatChunks) {
    const std::string f = readFile(p);
    std::vector<Chunk> chunks;
    *idatChunks = 0;
    for (size_t at = 8; at + 12 <= f.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(f.data() + at);
        const size_t n = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
        Chunk c{f.substr(at + 4, 4), f.substr(at + 8, n)};
        if (c.type == "IDAT") {
            *idat += c.data;
            ++*idatChunks;
        } else {
            chunks.push_back(c);
        }
        at += 12 + n;
    }
    return chunks;
}

// The zlib stream inflated; fails the test when it is not whole or its
// Adler-32 is wrong.
std::string inflated(const std::string& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
    inflateEnd(&z);
    return out;
}

bool haveVips() { return std::system("vips --version >/dev/null 2>&1") == 0; }

std::string vipsPixels(const fs::path& png) {
    const fs::path raw = png.string() + ".raw";
    const std::string command = "vips rawsave '" + png.string() + "' '" + raw.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readFile(raw);
}

struct ThreadsCase {
    const char* name;
    int channels, depth;
    int32_t width, height;
    const char* filter;
    const char* threads;
    const char* bandBytes;  // ZEMPELC_BAND_BYTES, or nullptr for the default bands
    bool palette;
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

// Bands of a few rows, of one row, and one band for the whole image; each
// filter and the adaptive choice; widths and heights of one pixel, where
// libpng narrows the filters it tries.
const ThreadsCase kThreadsCases[] = {
    {"rgb8-up", 3, 8, 301, 97, "up", "3", "2000", false},
    {"rgb8-adaptive", 3, 8, 301, 97, "adaptive", "4", "2000", false},
    {"grey8-none", 1, 8, 257, 120, "none", "2", "700", false},
    {"ga8-sub", 2, 8, 131, 64, "sub", "0", "1000", false},
    {"rgba8-average", 4, 8, 90, 77, "average", "3", "900", false},
    {"rgba8-paeth", 4, 8, 90, 77, "paeth", "5", "1", false},
    {"rgb16-adaptive", 3, 16, 123, 71, "adaptive", "3", "3000", false},
    {"grey16-paeth", 1, 16, 200, 50, "paeth", "2", "500", false},
    {"rgb8-one-band", 3, 8, 64, 40, "adaptive", "4", nullptr, false},
    {"width1-adaptive", 3, 8, 1, 300, "adaptive", "3", "40", false},
    {"height1-adaptive", 3, 8, 500, 1, "adaptive", "3", "40", false},
    {"palette", 1, 8, 150, 90, "paeth", "3", "600", true},
};

class PngThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(PngThreads, WriteWhatLibpngWrites) {
    const ThreadsCase& c = GetParam();
    ScratchDir dir;
    StoredPng in;
    in.image = randomImage(c.width, c.height, c.channels, c.depth, c.depth == 16 ? 65535 : 255, 7);
    // Smooth parts too, so that the adaptive choice varies from row to row.
    for (size_t i = 0; i < in.image.samples.size() / 2; ++i) in.image.samples[i] = static_cast<uint16_t>(i % 7);
    in.colourType = c.palette ? 3 : c.channels == 1 ? 0 : c.channels == 2 ? 4 : c.channels == 3 ? 2 : 6;
    in.bitDepth = c.depth;
    if (c.palette) {
        for (uint16_t& s : in.image.samples) s = static_cast<uint16_t>(s % 200);
        for (int i = 0; i < 200 * 3; ++i) in.palette.push_back(static_cast<uint8_t>(i * 37));
    }
    in.hasPhys = true;
    in.physX = in.physY = 2835;
    in.physUnit = 1;
    in.hasGamma = true;
    in.gamma = 45455;
    in.texts = {{"Title", "before"}, {"Comment", "before, compressed"}, {"Author", "after"}, {"Source", "after, too"}};
    writeStoredPng(dir / "in.png", in, 2);

    std::vector<std::string> environment;
    if (c.bandBytes) environment.push_back(std::string("ZEMPELC_BAND_BYTES=") + c.bandBytes);
    for (const char* threads : {"1", c.threads}) {
        const RunResult r = runTool(dir.path(),
                                    {"expand", "1", "1", "in.png", std::string("t") + threads + ".png", "--png-filter",
                                     c.filter, "--threads", threads},
                                    environment);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const fs::path one = dir / "t1.png", many = dir / (std::string("t") + c.threads + ".png");
    std::string dataOne, dataMany;
    int chunksOne = 0, chunksMany = 0;
    const std::vector<Chunk> aroundOne = chunksOf(one, &dataOne, &chunksOne);
    const std::vector<Chunk> aroundMany = chunksOf(many, &dataMany, &chunksMany);
    EXPECT_TRUE(aroundOne == aroundMany);
    ASSERT_GE(aroundMany.size(), 2u);
    EXPECT_EQ(aroundMany.back().type, "IEND");
    EXPECT_EQ(inflated(dataOne), inflated(dataMany));
    // libpng aborts on a bad stream: read the files only when it is whole.
    ASSERT_FALSE(HasFailure());
    const StoredPng a = readStoredPng(one), b = readStoredPng(many);
    EXPECT_TRUE(a.image == in.image);
    EXPECT_TRUE(b.image == in.image);
    EXPECT_EQ(b.texts, in.texts);
    if (c.bandBytes && c.height > 1) {
        EXPECT_GT(chunksMany, 1) << "one band only: the case tests nothing";
    }
    if (haveVips()) {
        EXPECT_TRUE(vipsPixels(one) == vipsPixels(many));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PngThreads, ::testing::ValuesIn(kThreadsCases),
                         [](const ::testing::TestParamInfo<ThreadsCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// Samples whose maxval is not their depth's full range are scaled before
// the rows are filtered, on any number of threads; operations other than
// expand 1 1 feed the writer too.
TEST(PngThreadsScaled, NetpbmWithMaxvalAndEveryOperation) {
    ScratchDir dir;
    writeFile(dir / "grey.pnm", netpbmBytes(randomImage(180, 140, 1, 16, 1000, 9)));
    writeFile(dir / "rgb.pnm", netpbmBytes(randomImage(180, 140, 3, 8, 200, 10)));
    const std::vector<std::vector<std::string>> commands = {{"expand", "2", "3", "grey.pnm"},
                                                            {"transpose", "grey.pnm"},
                                                            {"sample", "2", "3", "grey.pnm"},
                                                            {"average", "2", "3", "rgb.pnm"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::string idat[2];
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"o.png", "-f", "--threads", k == 0 ? "1" : "4", "--png-filter", "adaptive"});
            const RunResult r = runTool(dir.path(), args, {"ZEMPELC_BAND_BYTES=1500"});
            ASSERT_EQ(r.status, 0) << r.err;
            int chunks = 0;
            chunksOf(dir / "o.png", &idat[k], &chunks);
        }
        EXPECT_EQ(inflated(idat[0]), inflated(idat[1]));
    }
}

#endif

}  // namespace
}  // namespace clitest
