// zempelc pyramid: every tile of every level against levels computed here
// by a plain loop, the Deep Zoom and Z/X/Y names, and memory that follows
// the width, not the height.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "cli_support.h"
#include "jpeg_support.h"
#include "tiff_support.h"

#ifdef ZEMPELC_CLI_HAVE_WEBP
#  include <webp/decode.h>
#endif

namespace clitest {
namespace {

namespace fs = std::filesystem;

#ifdef ZEMPELC_CLI_HAVE_PNG

// One level in image coordinates: first pixel (x, y), interleaved samples.
struct Level {
    // The position may be negative, and the image covers columns x to x + width - 1.
    int64_t x = 0, y = 0;
    Image image;
};

// Rounds towards minus infinity, where plain division rounds towards zero: -1 gives -1 and -3
// gives -2. Pixels -2 and -1 must share a block; with -1 / 2 == 0, pixel -1 would join pixels 0
// and 1 instead.
int64_t floorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Pixel (u, v) of the next level is the truncated mean of whichever of image
// pixels (2u .. 2u+1, 2v .. 2v+1) the level has.
Level halve(const Level& l) {
    Level n;
    n.x = floorHalf(l.x);
    n.y = floorHalf(l.y);
    const int64_t x1 = floorHalf(l.x + l.image.width - 1), y1 = floorHalf(l.y + l.image.height - 1);
    n.image = l.image;
    n.image.width = static_cast<int32_t>(x1 - n.x + 1);
    n.image.height = static_cast<int32_t>(y1 - n.y + 1);
    const int c = l.image.channels;
    n.image.samples.assign(static_cast<size_t>(n.image.width) * n.image.height * c, 0);
    for (int64_t v = 0; v < n.image.height; ++v)
        for (int64_t u = 0; u < n.image.width; ++u)
            for (int k = 0; k < c; ++k) {
                uint32_t sum = 0, count = 0;
                for (int64_t Y = 2 * (n.y + v); Y <= 2 * (n.y + v) + 1; ++Y)
                    for (int64_t X = 2 * (n.x + u); X <= 2 * (n.x + u) + 1; ++X) {
                        const int64_t sx = X - l.x, sy = Y - l.y;
                        if (sx < 0 || sy < 0 || sx >= l.image.width || sy >= l.image.height) continue;
                        sum += l.image.samples[static_cast<size_t>((sy * l.image.width + sx) * c + k)];
                        ++count;
                    }
                n.image.samples[static_cast<size_t>((v * n.image.width + u) * c + k)] = static_cast<uint16_t>(sum /
                                                                                                              count);
            }
    return n;
}

// The levels from the full size down: to 1 x 1 when `toOnePixel`, else to
// the first one tile holds, or until a level an offset moved halves to its
// own size.
std::vector<Level> referenceLevels(const Image& input, int64_t offsetX, int64_t offsetY, bool toOnePixel,
                                   int32_t tile) {
    std::vector<Level> levels{Level{offsetX, offsetY, input}};
    auto done = [&](const Level& l) {
        return toOnePixel ? l.image.width == 1 && l.image.height == 1
                          : l.image.width <= tile && l.image.height <= tile;
    };
    while (!done(levels.back())) {
        Level next = halve(levels.back());
        if (next.image.width == levels.back().image.width && next.image.height == levels.back().image.height) break;
        levels.push_back(std::move(next));
    }
    return levels;
}

// A gradient in each colour channel, for lossy codecs; alpha is left as it
// was, since it must come back exactly.
void smoothColours(Image& im) {
    const int c = im.channels;
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x)
            for (int k = 0; k < c; ++k) {
                if ((c == 2 || c == 4) && k == c - 1) continue;
                im.samples[(static_cast<size_t>(y) * im.width + x) * c + k] = static_cast<uint16_t>(
                    x * 150 / im.width + y * 70 / im.height + 10 * k);
            }
}

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1; what lies outside the image is 0.
Image crop(const Image& im, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Image out = im;
    out.width = static_cast<int32_t>(x1 - x0);
    out.height = static_cast<int32_t>(y1 - y0);
    out.samples.clear();
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            for (int k = 0; k < im.channels; ++k) {
                const bool inside = x >= 0 && y >= 0 && x < im.width && y < im.height;
                out.samples.push_back(inside ? im.samples[static_cast<size_t>((y * im.width + x) * im.channels + k)]
                                             : 0);
            }
    return out;
}

struct PyramidCase {
    int32_t width, height;
    int channels;
    int tile, overlap;
    bool deepZoom;
    int32_t offsetX, offsetY;
    const char* format = "png";  // --tile-format
    int quality = 0;             // WebP: lossy at this quality, 0 lossless; JPEG: 0 the default quality
    int threads = 1;             // --threads, which also encodes a tile row's tiles at once
    bool cropEdges = false;      // Z/X/Y: --crop-edges, else edge tiles padded to the full size

    bool jpeg() const { return std::string(format) == "jpeg"; }
    // The tiles' extension, and the Deep Zoom descriptor's Format.
    std::string extension() const { return jpeg() ? "jpg" : format; }
};

void PrintTo(const PyramidCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << "_c" << c.channels << "_tile" << c.tile << "_overlap" << c.overlap << "_"
        << (c.deepZoom ? "dz" : "zxy") << "_at" << c.offsetX << "_" << c.offsetY << "_" << c.format << c.quality
        << "_threads" << c.threads << (c.cropEdges ? "_cropped" : "");
}

// Lossy WebP tiles (quality 70 and more) of the smooth test image stay this close to the
// reference: the mean of the absolute colour differences, and the largest
// one. Alpha is kept exactly.
constexpr double kLossyMeanError = 4.0;
constexpr int kLossyMaxError = 24;

// A tile as the channels of the reference: WebP decoded by libwebp to RGBA,
// grey taken from red (green and blue must equal it) when lossless and as
// the mean of the three when lossy, alpha dropped unless the image has it.
Image readTile(const fs::path& p, const std::string& format, int channels, bool lossy) {
    if (format == "png") return readPng(p);
    Image im;
#  ifdef ZEMPELC_CLI_HAVE_WEBP
    const std::string bytes = readFile(p);
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    if (!rgba) {
        ADD_FAILURE() << p << ": libwebp cannot decode it";
        return im;
    }
    im.width = w;
    im.height = h;
    im.channels = channels;
    const bool alpha = channels == 2 || channels == 4;
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        const uint8_t* px = rgba + 4 * i;
        if (channels <= 2 && lossy) {
            im.samples.push_back(static_cast<uint16_t>((px[0] + px[1] + px[2] + 1) / 3));
        } else if (channels <= 2) {
            EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << p << ": grey stored as unequal RGB at " << i;
            im.samples.push_back(px[0]);
        } else {
            im.samples.insert(im.samples.end(), {px[0], px[1], px[2]});
        }
        if (alpha) im.samples.push_back(px[3]);
    }
    WebPFree(rgba);
#  else
    (void)p;
    (void)channels;
    (void)lossy;
#  endif
    return im;
}

// Exactly equal, or for lossy tiles within the tolerance above (colour) and
// exactly equal in alpha.
void expectTile(const Image& got, const Image& want, int quality, const fs::path& p) {
    ASSERT_EQ(got.width, want.width) << p;
    ASSERT_EQ(got.height, want.height) << p;
    ASSERT_EQ(got.samples.size(), want.samples.size()) << p;
    if (quality == 0) {
        EXPECT_TRUE(got == want) << p;
        return;
    }
    const int c = want.channels;
    const bool alpha = c == 2 || c == 4;
    double sum = 0;
    int largest = 0;
    size_t colour = 0;
    for (size_t i = 0; i < want.samples.size(); ++i) {
        const int d = std::abs(int{got.samples[i]} - int{want.samples[i]});
        if (alpha && static_cast<int>(i % static_cast<size_t>(c)) == c - 1) {
            EXPECT_EQ(d, 0) << p << ": alpha at sample " << i;
            continue;
        }
        sum += d;
        largest = std::max(largest, d);
        ++colour;
    }
    EXPECT_LE(sum / static_cast<double>(colour), kLossyMeanError) << p;
    EXPECT_LE(largest, kLossyMaxError) << p;
}

class PyramidTiles : public ::testing::TestWithParam<PyramidCase> {};

TEST_P(PyramidTiles, EveryTileOfEveryLevelMatchesTheLoop) {
    const PyramidCase& c = GetParam();
    ScratchDir d;
#  ifndef ZEMPELC_CLI_HAVE_WEBP
    if (std::string(c.format) == "webp") GTEST_SKIP() << "WebP support was not built in";
#  endif
#  ifndef ZEMPELC_CLI_HAVE_JPEG
    if (c.jpeg()) GTEST_SKIP() << "JPEG support was not built in";
#  endif
    Image input = randomImage(c.width, c.height, c.channels, 8, 255, static_cast<uint32_t>(c.width * 31 + c.height));
    if (c.quality && !c.jpeg()) smoothColours(input);  // lossy tiles of a smooth image; alpha stays random
    writePng(d / "photo.png", input);
    std::vector<std::string> args{"pyramid",
                                  "photo.png",
                                  "out",
                                  "--tile",
                                  std::to_string(c.tile),
                                  "--overlap",
                                  std::to_string(c.overlap),
                                  "--layout",
                                  c.deepZoom ? "dz" : "zxy",
                                  "--compression",
                                  "1",
                                  "--tile-format",
                                  c.format,
                                  "--threads",
                                  std::to_string(c.threads)};
    if (c.jpeg() && c.quality) args.insert(args.end(), {"--quality", std::to_string(c.quality)});
    if (std::string(c.format) == "webp") {
        if (c.quality) {
            args.insert(args.end(), {"--quality", std::to_string(c.quality)});
        } else {
            args.push_back("--lossless");
        }
    }
    if (c.cropEdges) args.push_back("--crop-edges");
    if (c.offsetX || c.offsetY) {
        args.push_back("--offset");
        args.push_back(std::to_string(c.offsetX) + "," + std::to_string(c.offsetY));
    }
    const RunResult r = runTool(d.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<Level> levels = referenceLevels(input, c.offsetX, c.offsetY, c.deepZoom, c.tile);

    const fs::path root = c.deepZoom ? d / "out" / "photo_files" : d / "out";
    std::set<fs::path> expected;
    const int64_t T = c.tile, O = c.overlap;
    for (size_t i = 0; i < levels.size(); ++i) {
        const Image& im = levels[i].image;
        const std::string number = std::to_string(levels.size() - 1 - i);
        for (int64_t row = 0; row * T < im.height; ++row)
            for (int64_t col = 0; col * T < im.width; ++col) {
                const std::string ext = "." + c.extension();
                const fs::path p = c.deepZoom ? root / number / (std::to_string(col) + "_" + std::to_string(row) + ext)
                                              : root / number / std::to_string(col) / (std::to_string(row) + ext);
                expected.insert(p);
                // Z/X/Y tiles span their whole cell unless cropped; Deep Zoom's end at the level's edges.
                const bool padded = !c.deepZoom && !c.cropEdges;
                const Image want = padded
                                       ? crop(im, col * T - O, row * T - O, (col + 1) * T + O, (row + 1) * T + O)
                                       : crop(im, std::max<int64_t>(0, col * T - O), std::max<int64_t>(0, row * T - O),
                                              std::min<int64_t>(im.width, (col + 1) * T + O),
                                              std::min<int64_t>(im.height, (row + 1) * T + O));
                ASSERT_TRUE(fs::exists(p)) << p;
                if (c.jpeg()) {
#  ifdef ZEMPELC_CLI_HAVE_JPEG
                    // What libjpeg itself makes of the reference tile at that quality.
                    JpegOptions jpeg;
                    if (c.quality) jpeg.quality = c.quality;
                    EXPECT_TRUE(decodeJpeg(readFile(p)) == decodeJpeg(jpegBytes(want, jpeg))) << p;
#  endif
                    continue;
                }
                expectTile(readTile(p, c.format, c.channels, c.quality != 0), want, c.quality, p);
            }
    }
    std::set<fs::path> written;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) written.insert(e.path());
    EXPECT_EQ(written, expected);

    if (c.deepZoom) {
        if (c.offsetX == 0 && c.offsetY == 0) {
            EXPECT_EQ(levels.size() - 1, static_cast<size_t>(std::ceil(std::log2(std::max(c.width, c.height)))))
                << "Deep Zoom numbers the full size ceil(log2(max side))";
        }
        EXPECT_EQ(readFile(d / "out" / "photo.dzi"),
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"") +
                      c.extension() + "\" Overlap=\"" + std::to_string(c.overlap) + "\" TileSize=\"" +
                      std::to_string(c.tile) + "\">\n  <Size Width=\"" + std::to_string(c.width) + "\" Height=\"" +
                      std::to_string(c.height) + "\"/>\n</Image>\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PyramidTiles,
                         ::testing::Values(PyramidCase{37, 23, 3, 8, 1, true, 0, 0},    // odd sides, RGB
                                           PyramidCase{64, 64, 1, 16, 0, true, 0, 0},   // powers of two
                                           PyramidCase{50, 31, 4, 7, 2, true, 1, 3},    // odd offset moves the grid
                                           PyramidCase{1, 1, 1, 254, 1, true, 0, 0},    // one pixel
                                           PyramidCase{300, 5, 2, 32, 1, true, 0, -1},  // wide, grey+alpha
                                           PyramidCase{5, 90, 1, 8, 3, true, -3, 0},    // tall
                                           PyramidCase{70, 41, 3, 16, 0, false, 0, 0},  // Z/X/Y
                                           PyramidCase{33, 65, 1, 10, 1, false, 5, 2},  // Z/X/Y, overlap, offset
                                           // Z/X/Y edge tiles kept cropped
                                           PyramidCase{70, 41, 4, 16, 0, false, 0, 0, "png", 0, 1, true},
                                           PyramidCase{33, 65, 1, 10, 1, false, 5, 2, "png", 0, 3, true},
                                           // WebP, lossless and lossy, every channel count (grey through RGB)
                                           PyramidCase{37, 23, 3, 8, 1, true, 0, 0, "webp"},
                                           PyramidCase{50, 31, 4, 7, 2, true, 1, 3, "webp"},
                                           PyramidCase{300, 5, 2, 32, 1, true, 0, -1, "webp"},
                                           PyramidCase{33, 65, 1, 10, 1, false, 5, 2, "webp"},
                                           PyramidCase{120, 90, 3, 64, 1, true, 0, 0, "webp", 90},
                                           PyramidCase{120, 90, 4, 64, 1, true, 0, 0, "webp", 80},
                                           PyramidCase{90, 120, 1, 50, 0, false, 0, 0, "webp", 90},
                                           PyramidCase{90, 120, 2, 50, 0, false, 0, 0, "webp", 70},
                                           // tile rows of many tiles, encoded on several threads
                                           PyramidCase{300, 37, 3, 16, 1, true, 0, 0, "png", 0, 3},
                                           PyramidCase{300, 37, 4, 16, 1, true, 0, 0, "webp", 0, 0},
                                           PyramidCase{290, 40, 3, 16, 0, false, 0, 0, "webp", 90, 4},
                                           // JPEG, grey and RGB, at the default quality and others
                                           PyramidCase{37, 23, 3, 8, 1, true, 0, 0, "jpeg"},
                                           PyramidCase{33, 65, 1, 10, 1, false, 5, 2, "jpeg"},
                                           PyramidCase{120, 90, 3, 64, 1, true, 0, 0, "jpeg", 75},
                                           PyramidCase{300, 37, 1, 16, 1, true, 0, 0, "jpeg", 50, 4}),
                         [](const ::testing::TestParamInfo<PyramidCase>& info) {
                             std::string name = ::testing::PrintToString(info.param);
                             std::replace(name.begin(), name.end(), '-', 'm');
                             return name;
                         });

TEST(Pyramid, MemoryFollowsTheWidthNotTheHeight) {
#  if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime keeps memory for every allocation; the other builds check the bound";
#  endif
    ScratchDir d;
    const int32_t width = 1024;
    const std::vector<std::string> environment = peakMeasuringEnvironment();
    // Deep Zoom tiles, and one pyramidal TIFF, whose reduced levels wait in
    // scratch files rather than in memory.
    const std::vector<std::vector<std::string>> layouts = {{"--compression", "0"},
                                                           {"--layout", "tiff", "--compression", "1"}};
    long peak[2][2] = {{0, 0}, {0, 0}};
    const int32_t heights[2] = {1024, 32768};
    for (int k = 0; k < 2; ++k) {
        const int32_t height = heights[k];
        // Written row by row: a child's peak size counts the parent's pages
        // at the fork, so the test holds no image of its own.
        {
            std::ofstream f(d / "tall.pgm", std::ios::binary);
            f << "P5\n" << width << " " << height << "\n255\n";
            std::string row(static_cast<size_t>(width), '\0');
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<char>((x * 7 + y) & 255);
                f.write(row.data(), width);
            }
        }
        for (size_t l = 0; l < layouts.size(); ++l) {
            std::vector<std::string> args{"pyramid", "tall.pgm",
                                          "out" + std::to_string(height) + "_" + std::to_string(l)};
            args.insert(args.end(), layouts[l].begin(), layouts[l].end());
            const RunResult r = runTool(d.path(), args, environment);
            ASSERT_EQ(r.status, 0) << r.err;
            peak[l][k] = r.peakKiB;
        }
    }
    // 32 MiB of pixels in the tall image; a few tile heights of rows per
    // level of 1024 bytes each is about 1 MiB.
    for (size_t l = 0; l < layouts.size(); ++l) {
        SCOPED_TRACE(layouts[l][1]);
        EXPECT_LT(peak[l][1], peak[l][0] + 4 * 1024)
            << "KiB at heights 1024 and 32768: " << peak[l][0] << ", " << peak[l][1];
        EXPECT_LT(peak[l][1], 64 * 1024) << "KiB";
    }
}

// Every file under `root` by its path below it, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFile(e.path());
    return files;
}

// The options are spelled as for the other commands (--name=value, --, -q)
// and --threads runs the averaging on threads: each spelling writes the same
// tiles as the plain one.
TEST(Pyramid, TakesOptionsLikeTheOtherCommands) {
    ScratchDir d;
    writePng(d / "photo.png", randomImage(45, 29, 3, 8, 255, 11));
    fs::copy_file(d / "photo.png", d / "-photo.png");
    const RunResult plain = runTool(d.path(), {"pyramid", "photo.png", "plain", "--layout", "zxy", "--tile", "16",
                                               "--overlap", "1", "--offset", "1,3", "--compression", "1"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::map<std::string, std::string> want = filesUnder(d / "plain");
    ASSERT_GT(want.size(), 4u);
    const std::vector<std::vector<std::string>> spellings = {
        {"pyramid", "photo.png", "v", "--layout=zxy", "--tile=16", "--overlap=1", "--offset=1,3", "--compression=1"},
        {"pyramid", "--threads", "4", "photo.png", "v", "--layout", "zxy", "--tile", "16", "--overlap", "1",
         "--offset", "1,3", "--compression", "1", "--quiet"},
        {"pyramid", "--threads=0", "-q", "--layout", "zxy", "--tile", "16", "--overlap=1", "--offset=1,3",
         "--compression", "1", "--", "-photo.png", "v"},
    };
    for (const std::vector<std::string>& args : spellings) {
        fs::remove_all(d / "v");
        const RunResult r = runTool(d.path(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(filesUnder(d / "v") == want) << args[1] << " " << args[2];
    }
}

// --quality and --lossless reach the encoder: a lower quality makes smaller
// lossy tiles, --lossless makes lossless ones, and tiles encoded on several
// threads are the same files.
TEST(Pyramid, WebpQualityAndLossless) {
#  ifndef ZEMPELC_CLI_HAVE_WEBP
    GTEST_SKIP() << "WebP support was not built in";
#  endif
    ScratchDir d;
    writePng(d / "photo.png", randomImage(200, 150, 3, 8, 255, 12));
    struct Run {
        const char* out;
        std::vector<std::string> options;
    };
    const Run runs[] = {{"q20", {"--quality", "20"}},
                        {"q95", {"--quality", "95"}},
                        {"q95t", {"--quality", "95", "--threads", "4", "--tile", "64"}},
                        {"q95s", {"--quality", "95", "--tile", "64"}},
                        {"lossless", {"--lossless"}}};
    for (const Run& run : runs) {
        std::vector<std::string> args = {"pyramid", "photo.png", run.out, "--tile-format", "webp"};
        args.insert(args.end(), run.options.begin(), run.options.end());
        const RunResult r = runTool(d.path(), args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The full size is level 8, one tile at 254.
    const auto top = [&](const char* out) { return readFile(d / out / "photo_files" / "8" / "0_0.webp"); };
    EXPECT_LT(top("q20").size(), top("q95").size());
    EXPECT_EQ(top("q95").substr(12, 4), "VP8 ");
    EXPECT_EQ(top("lossless").substr(12, 4), "VP8L");
    const std::map<std::string, std::string> one = filesUnder(d / "q95s");
    EXPECT_GT(one.size(), 20u);
    EXPECT_TRUE(filesUnder(d / "q95t") == one);
}

// Without --tile-format: JPEG tiles for grey and RGB, PNG where there is
// alpha, and the descriptor names what was written.
TEST(Pyramid, DefaultTileFormatFollowsTheChannels) {
    ScratchDir d;
    const struct {
        int channels;
        const char* extension;
    } cases[] = {{1, haveJpeg() ? "jpg" : "png"}, {2, "png"}, {3, haveJpeg() ? "jpg" : "png"}, {4, "png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string out = "out" + std::to_string(c.channels);
        writePng(d / "photo.png", randomImage(20, 10, c.channels, 8, 255, 5));
        const RunResult r = runTool(d.path(), {"pyramid", "photo.png", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(d / out / "photo_files" / "5" / (std::string("0_0.") + c.extension)));
        EXPECT_NE(readFile(d / out / "photo.dzi").find(std::string("Format=\"") + c.extension + "\""),
                  std::string::npos);
    }
}

TEST(Pyramid, RefusesWhatItCannotMake) {
    ScratchDir d;
    writeFile(d / "deep.pgm", netpbmBytes(randomImage(9, 9, 1, 16, 65535, 2)));
    RunResult r = runTool(d.path(), {"pyramid", "deep.pgm", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("16-bit"), std::string::npos) << r.err;
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"pyramid", "deep.pgm"},
                                                {"pyramid", "deep.pgm", "out", "--tile", "0"},
                                                {"pyramid", "deep.pgm", "out", "--layout", "google"},
                                                {"pyramid", "deep.pgm", "out", "--overlap", "-1"},
                                                {"pyramid", "deep.pgm", "out", "--threads", "65"},
                                                {"pyramid", "deep.pgm", "out", "--quiet=yes"},
                                                {"pyramid", "deep.pgm", "out", "--runs", "3"}}) {
        r = runTool(d.path(), bad);
        EXPECT_EQ(r.status, 2) << r.err;
    }
}

// The Deep Zoom page comes with its script or not at all: with the script
// (here a stand-in that ZEMPELC_VIEWER_DIR names) the page names the
// descriptor, escaped for HTML and JavaScript, and the script is copied
// beside it; without, no page is written and the note says how to get the
// script. Z/X/Y gets no page.
TEST(Pyramid, ViewerPageOnlyWithItsScript) {
    ScratchDir d;
    fs::create_directories(d / "assets" / "images");
    writeFile(d / "assets" / "openseadragon.min.js", "// the viewer");
    writeFile(d / "assets" / "images" / "home.png", "button");
    fs::create_directory(d / "none");
    writeFile(d / "odd\"name<.pgm", netpbmBytes(randomImage(30, 20, 1, 8, 255, 4)));
    const std::string with = "ZEMPELC_VIEWER_DIR=" + (d / "assets").string();
    const std::string without = "ZEMPELC_VIEWER_DIR=" + (d / "none").string();

    RunResult r = runTool(d.path(), {"pyramid", "odd\"name<.pgm", "page"}, {with});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string page = readFile(d / "page" / "index.html");
    EXPECT_NE(page.find("<title>odd\"name&lt;</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("tileSources: \"odd\\\"name\\u003c.dzi\""), std::string::npos) << page;
    EXPECT_NE(page.find("location.protocol === \"file:\""), std::string::npos) << "the page explains file:// use";
    EXPECT_EQ(readFile(d / "page" / "openseadragon" / "openseadragon.min.js"), "// the viewer");
    EXPECT_EQ(readFile(d / "page" / "openseadragon" / "images" / "home.png"), "button");
    EXPECT_TRUE(fs::exists(d / "page" / "odd\"name<.dzi"));

    r = runTool(d.path(), {"pyramid", "odd\"name<.pgm", "bare"}, {without});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(d / "bare" / "odd\"name<.dzi"));
    EXPECT_FALSE(fs::exists(d / "bare" / "index.html"));
    EXPECT_FALSE(fs::exists(d / "bare" / "openseadragon"));
    for (const char* says : {"bare: no viewer page written", "-DZEMPELC_FETCH_VIEWER=ON", "ZEMPELC_VIEWER_DIR=DIR"})
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;

    r = runTool(d.path(), {"pyramid", "odd\"name<.pgm", "map", "--layout", "zxy"}, {with});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(d / "map" / "index.html"));
}

// OUTDIR appears only complete: an existing one is refused unless --force,
// which replaces it whole (no stale tile stays); a run that fails part-way
// leaves the old OUTDIR as it was and no temporary folder; an IN inside
// OUTDIR is not replaced away.
TEST(Pyramid, OutdirIsReplacedWholeAndOnlyWhenComplete) {
    ScratchDir d;
    const Image input = randomImage(90, 70, 3, 8, 255, 21);
    writePng(d / "photo.png", input);
    const std::vector<std::string> run{"pyramid", "photo.png", "out", "--tile-format", "png", "--tile", "16"};
    ASSERT_EQ(runTool(d.path(), run).status, 0);
    const std::map<std::string, std::string> fresh = filesUnder(d / "out");
    writeFile(d / "out" / "photo_files" / "7" / "9_9.png", "stale");

    RunResult r = runTool(d.path(), run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out: exists; use --force"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(d / "out" / "photo_files" / "7" / "9_9.png"), "stale");

    std::vector<std::string> forced = run;
    forced.push_back("--force");
    r = runTool(d.path(), forced);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(filesUnder(d / "out") == fresh) << "the stale tile went with the old folder";
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"out", "photo.png"}));

    // Truncated inside the image data: libpng fails after many rows, when
    // many tiles are already written.
    const std::string png = readFile(d / "photo.png");
    writeFile(d / "cut.png", png.substr(0, png.size() * 2 / 3));
    writeFile(d / "out" / "keep.txt", "old");
    for (const char* target : {"out", "new"}) {
        r = runTool(d.path(), {"pyramid", "cut.png", target, "--tile-format", "png", "--tile", "16", "--force"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cut.png: bad PNG"), std::string::npos) << r.err;
        EXPECT_EQ(d.entries(), (std::vector<std::string>{"cut.png", "out", "photo.png"})) << target;
    }
    EXPECT_EQ(readFile(d / "out" / "keep.txt"), "old");

    // An empty folder is no tree to lose; a file is refused unless forced.
    fs::create_directory(d / "empty");
    EXPECT_EQ(runTool(d.path(), {"pyramid", "photo.png", "empty", "--layout", "zxy"}).status, 0);
    EXPECT_TRUE(fs::exists(d / "empty" / "0" / "0" / "0.jpg") || fs::exists(d / "empty" / "0" / "0" / "0.png"));
    writeFile(d / "file", "x");
    EXPECT_EQ(runTool(d.path(), {"pyramid", "photo.png", "file"}).status, 1);
    EXPECT_EQ(readFile(d / "file"), "x");
    EXPECT_EQ(runTool(d.path(), {"pyramid", "photo.png", "file", "--force"}).status, 0);
    EXPECT_TRUE(fs::is_directory(d / "file"));

    fs::copy_file(d / "photo.png", d / "out" / "inside.png");
    r = runTool(d.path(), {"pyramid", "out/inside.png", "out", "--force"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("lies in out"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(d / "out" / "inside.png"));
}

// A run stopped by a signal once tiles are being written leaves no
// temporary folder and the old OUTDIR as it was. The input is a named pipe
// that supplies part of the image and then waits.
TEST(Pyramid, SignalsRemoveTheTemporaryFolder) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir d;
        fs::create_directory(d / "out");
        writeFile(d / "out" / "keep.txt", "old");
        ASSERT_EQ(mkfifo((d / "in.pgm").c_str(), 0600), 0);
        const int pid = startTool(d.path(), {"pyramid", "in.pgm", "out", "--tile", "256", "--tile-format", "png",
                                             "--layout", "zxy", "--force", "--threads", "2"});
        const int fd = open((d / "in.pgm").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The tool reads bands of 4 MiB: the first, 1024 rows, completes four tile rows.
        const std::string part = "P5\n4096 2048\n255\n" + std::string(4096 * 1100, 'x');
        ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        // Up to 10 s for the first tiles to appear in the temporary folder.
        bool sawTile = false;
        for (int i = 0; i < 1000 && !sawTile; ++i) {
            for (const std::string& e : d.entries()) {
                if (e.rfind("out.tmp-", 0) != 0) continue;
                std::error_code ec;
                for (const auto& f : fs::recursive_directory_iterator(d / e, ec))
                    sawTile |= f.path().extension() == ".png";
            }
            if (!sawTile) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(sawTile);
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(fd);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(d.entries(), (std::vector<std::string>{"in.pgm", "out"}));
        EXPECT_EQ(filesUnder(d / "out"), (std::map<std::string, std::string>{{"keep.txt", "old"}}));
    }
}

#  ifdef ZEMPELC_CLI_HAVE_TIFF

// One level of a pyramidal TIFF as libtiff reads it: the samples of its
// tiles (cut to the image) and the tags that place it.
struct TiffLevel {
    Image image;
    uint32_t subfileType = 0, tileWidth = 0, tileHeight = 0;
    uint16_t compression = 0;
};

// The file's one page and its SubIFDs, in order; also whether it is BigTIFF
// and how many top-level pages it has.
std::vector<TiffLevel> readTiffLevels(const fs::path& p, bool* bigtiff, int* pages) {
    TIFF* t = TIFFOpen(p.c_str(), "r");
    if (!t) throw std::runtime_error("libtiff cannot open " + p.string());
    *bigtiff = TIFFIsBigTIFF(t) != 0;
    *pages = TIFFNumberOfDirectories(t);
    auto readLevel = [&] {
        TiffLevel l;
        uint32_t w = 0, h = 0;
        uint16_t spp = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_SUBFILETYPE, &l.subfileType);
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &l.tileHeight);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
        if (l.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.image.width = static_cast<int32_t>(w);
        l.image.height = static_cast<int32_t>(h);
        l.image.channels = spp;
        l.image.depth = 8;
        l.image.maxval = 255;
        l.image.samples.assign(static_cast<size_t>(w) * h * spp, 0);
        if (!TIFFIsTiled(t) || l.tileWidth == 0) return l;
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
        for (uint32_t y = 0; y < h; y += l.tileHeight)
            for (uint32_t x = 0; x < w; x += l.tileWidth) {
                if (TIFFReadTile(t, tile.data(), x, y, 0, 0) < 0) throw std::runtime_error("cannot read a tile");
                for (uint32_t r = 0; r < l.tileHeight && y + r < h; ++r)
                    for (uint32_t q = 0; q < l.tileWidth && x + q < w; ++q)
                        for (uint16_t k = 0; k < spp; ++k)
                            l.image.samples[(static_cast<size_t>(y + r) * w + x + q) * spp + k] =
                                tile[(static_cast<size_t>(r) * l.tileWidth + q) * spp + k];
            }
        return l;
    };
    std::vector<TiffLevel> levels{readLevel()};
    uint16_t count = 0;
    uint64_t* offsets = nullptr;
    std::vector<uint64_t> subifds;
    if (TIFFGetField(t, TIFFTAG_SUBIFD, &count, &offsets)) subifds.assign(offsets, offsets + count);
    for (uint64_t offset : subifds) {
        if (!TIFFSetSubDirectory(t, offset)) throw std::runtime_error("cannot open a SubIFD");
        levels.push_back(readLevel());
    }
    TIFFClose(t);
    return levels;
}

double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (size_t k = 0; k < a.samples.size(); ++k) sum += std::abs(int{a.samples[k]} - int{b.samples[k]});
    return a.samples.empty() ? 0 : sum / static_cast<double>(a.samples.size());
}

struct TiffPyramidCase {
    int32_t width, height;
    int channels;
    int tile;
    const char* compression;  // --compression; nullptr the default (deflate)
    int32_t offsetX = 0, offsetY = 0;
    int threads = 1;
    bool bigtiff = false;
};

void PrintTo(const TiffPyramidCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << "_c" << c.channels << "_tile" << c.tile << "_"
        << (c.compression ? c.compression : "default") << "_at" << c.offsetX << "_" << c.offsetY << "_threads"
        << c.threads << (c.bigtiff ? "_bigtiff" : "");
}

class PyramidTiff : public ::testing::TestWithParam<TiffPyramidCase> {};

uint16_t compressionTagNamed(const char* name) {
    const std::string n = name ? name : "deflate";
    return n == "none"   ? COMPRESSION_NONE
           : n == "lzw"  ? COMPRESSION_LZW
           : n == "zstd" ? COMPRESSION_ZSTD
           : n == "jpeg" ? COMPRESSION_JPEG
                         : COMPRESSION_ADOBE_DEFLATE;
}

// Every level, read back with libtiff from the page and its SubIFDs, is the
// plain loop's level: exactly for the lossless codecs, within a small mean
// error for JPEG (of a smooth image).
TEST_P(PyramidTiff, EveryLevelIsASubIfdMatchingTheLoop) {
    const TiffPyramidCase& c = GetParam();
    const uint16_t tag = compressionTagNamed(c.compression);
    if (!TIFFIsCODECConfigured(tag)) GTEST_SKIP() << "libtiff here does not have " << c.compression;
    const bool jpeg = tag == COMPRESSION_JPEG;
    ScratchDir d;
    Image input = randomImage(c.width, c.height, c.channels, 8, 255, static_cast<uint32_t>(c.width * 17 + c.height));
    if (jpeg) smoothColours(input);
    writePng(d / "photo.png", input);
    std::vector<std::string> args{"pyramid",
                                  "--layout",
                                  "tiff",
                                  "photo.png",
                                  "out.tif",
                                  "--tile",
                                  std::to_string(c.tile),
                                  "--threads",
                                  std::to_string(c.threads)};
    if (c.compression) args.insert(args.end(), {"--compression", c.compression});
    if (c.bigtiff) args.push_back("--bigtiff");
    if (c.offsetX || c.offsetY)
        args.insert(args.end(), {"--offset", std::to_string(c.offsetX) + "," + std::to_string(c.offsetY)});
    const RunResult r = runTool(d.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"out.tif", "photo.png"})) << "no scratch file is left";

    const std::vector<Level> want = referenceLevels(input, c.offsetX, c.offsetY, false, c.tile);
    bool bigtiff = false;
    int pages = 0;
    const std::vector<TiffLevel> got = readTiffLevels(d / "out.tif", &bigtiff, &pages);
    EXPECT_EQ(pages, 1) << "the reduced levels are SubIFDs, not pages";
    EXPECT_EQ(bigtiff, c.bigtiff);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        EXPECT_EQ(got[i].subfileType, i == 0 ? 0u : uint32_t{FILETYPE_REDUCEDIMAGE});
        EXPECT_EQ(got[i].tileWidth, static_cast<uint32_t>(c.tile));
        EXPECT_EQ(got[i].tileHeight, static_cast<uint32_t>(c.tile));
        EXPECT_EQ(got[i].compression, tag);
        ASSERT_EQ(got[i].image.width, want[i].image.width);
        ASSERT_EQ(got[i].image.height, want[i].image.height);
        if (jpeg)
            EXPECT_LT(meanDifference(got[i].image, want[i].image), 3.0);
        else
            EXPECT_TRUE(got[i].image == want[i].image);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PyramidTiff,
                         ::testing::Values(TiffPyramidCase{100, 70, 3, 16, nullptr},     // odd levels, deflate
                                           TiffPyramidCase{37, 23, 1, 16, "none"},       // two levels
                                           TiffPyramidCase{50, 31, 4, 16, "lzw", 1, 3},  // odd offset moves the grid
                                           TiffPyramidCase{300, 5, 2, 32, "zstd", 0, -1, 3},  // wide, threads
                                           TiffPyramidCase{16, 16, 3, 16, "deflate"},         // one tile: no SubIFD
                                           TiffPyramidCase{5, 90, 1, 16, "3", -3, 0},         // tall, deflate level
                                           TiffPyramidCase{129, 200, 3, 32, "jpeg"},          // YCbCr JPEG
                                           TiffPyramidCase{70, 41, 1, 16, "jpeg", 0, 0, 0},   // grey JPEG
                                           TiffPyramidCase{90, 40, 4, 16, nullptr, 0, 0, 1, true}),
                         [](const ::testing::TestParamInfo<TiffPyramidCase>& info) {
                             std::string name = ::testing::PrintToString(info.param);
                             std::replace(name.begin(), name.end(), '-', 'm');
                             return name;
                         });

bool haveProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int inDir(const ScratchDir& d, const std::string& command) {
    return std::system(("cd '" + d.path().string() + "' && " + command + " >out.txt 2>err.txt").c_str());
}

// tiffinfo reads every directory without a complaint, vips opens the page
// and each SubIFD as the levels, and tifffile (when Python has it) sees one
// series whose levels are those of the loop.
TEST(PyramidTiffCrossRead, TiffinfoVipsAndTifffile) {
    ScratchDir d;
    const Image input = randomImage(83, 61, 3, 8, 255, 5);
    writePng(d / "photo.png", input);
    const RunResult r = runTool(d.path(), {"pyramid", "--layout", "tiff", "photo.png", "out.tif", "--tile", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Level> want = referenceLevels(input, 0, 0, false, 16);
    ASSERT_EQ(want.size(), 4u);
    bool ran = false;
    if (haveProgram("tiffinfo")) {
        ran = true;
        ASSERT_EQ(inDir(d, "tiffinfo -D out.tif"), 0) << readFile(d / "err.txt");
        EXPECT_EQ(readFile(d / "err.txt"), "");
        const std::string info = readFile(d / "out.txt");
        size_t reduced = 0;
        for (size_t at = 0; (at = info.find("reduced-resolution image", at)) != std::string::npos; ++at) ++reduced;
        EXPECT_EQ(reduced, want.size() - 1) << info;
    }
    if (haveProgram("vips")) {
        ran = true;
        ASSERT_EQ(inDir(d, "vips copy out.tif vips0.png"), 0) << readFile(d / "err.txt");
        EXPECT_TRUE(readPng(d / "vips0.png") == input);
        for (size_t i = 1; i < want.size(); ++i) {
            const std::string png = "vips" + std::to_string(i) + ".png";
            ASSERT_EQ(inDir(d, "vips copy 'out.tif[subifd=" + std::to_string(i - 1) + "]' " + png), 0)
                << readFile(d / "err.txt");
            EXPECT_TRUE(readPng(d / png) == want[i].image) << png;
        }
    }
    const std::string python =
        "import sys\n"
        "try:\n"
        "    import tifffile\n"
        "except ImportError:\n"
        "    sys.exit(77)\n"
        "with tifffile.TiffFile('out.tif') as t:\n"
        "    assert len(t.series) == 1, t.series\n"
        "    for i, level in enumerate(t.series[0].levels):\n"
        "        open('level%d.raw' % i, 'wb').write(level.asarray().tobytes())\n";
    writeFile(d / "levels.py", python);
    const int status = haveProgram("python3") ? inDir(d, "python3 levels.py") : 77 << 8;
    if (status != 77 << 8) {
        ran = true;
        ASSERT_EQ(status, 0) << readFile(d / "err.txt");
        for (size_t i = 0; i < want.size(); ++i) {
            const std::string raw = readFile(d / ("level" + std::to_string(i) + ".raw"));
            const std::string expected(want[i].image.samples.begin(), want[i].image.samples.end());
            EXPECT_TRUE(raw == expected) << "tifffile's level " << i;
        }
    }
    if (!ran) GTEST_SKIP() << "none of tiffinfo, vips and tifffile is installed";
}

// Uses the tool cannot make are refused as usage errors before OUT is made.
TEST(PyramidTiffRefuses, BadUsesBeforeWriting) {
    ScratchDir d;
    writePng(d / "rgba.png", randomImage(20, 20, 4, 8, 255, 1));
    writePng(d / "grey.png", randomImage(20, 20, 1, 8, 255, 2));
    const std::vector<std::vector<std::string>> bad = {
        {"rgba.png", "--compression", "jpeg"},  // JPEG holds no alpha
        {"grey.png", "--tile", "20"},           // not a multiple of 16
        {"grey.png", "--tile", "0"},
        {"grey.png", "--compression", "gzip"},
        {"grey.png", "--quality", "50"},  // without JPEG
        {"grey.png", "--overlap", "1"},
        {"grey.png", "--tile-format", "png"},
        {"grey.png", "--lossless"},
    };
    for (const std::vector<std::string>& extra : bad) {
        std::vector<std::string> args{"pyramid", "--layout", "tiff", extra[0], "out.tif"};
        args.insert(args.end(), extra.begin() + 1, extra.end());
        const RunResult r = runTool(d.path(), args);
        EXPECT_EQ(r.status, 2) << extra[0] << " " << (extra.size() > 1 ? extra[1] : "") << ": " << r.err;
        EXPECT_FALSE(fs::exists(d / "out.tif"));
    }
    // Options of other layouts.
    for (const char* option : {"--bigtiff", "--crop-edges"}) {
        const RunResult r = runTool(d.path(), {"pyramid", "grey.png", "out", option});
        EXPECT_EQ(r.status, 2) << option << ": " << r.err;
        EXPECT_FALSE(fs::exists(d / "out"));
    }
    // A failure leaves an existing OUT as it was.
    writeFile(d / "out.tif", "old");
    writeFile(d / "deep.pgm", netpbmBytes(randomImage(9, 9, 1, 16, 65535, 2)));
    EXPECT_EQ(runTool(d.path(), {"pyramid", "--layout", "tiff", "deep.pgm", "out.tif"}).status, 1);
    EXPECT_EQ(readFile(d / "out.tif"), "old");
}

#  endif

#endif

}  // namespace
}  // namespace clitest
