// The tool's band streaming against the whole-image result: every operation
// over a table of factors (vertical factors 1 to 7 and 13, where a band cut
// through a block spans one source row more than its whole blocks do), band
// budgets from a single row up to the whole image, channel counts 1 to 4 (and
// 16-bit samples for Sample), and offsets that move the blocks' rows. The rows come from
// memory and go to memory; each case's bytes and geometry must be those of
// one image-level call per plane.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cli/bands.h"
#include "cli/planes.h"
#include "imageio/raster.h"
#include "imageio/rowio.h"

namespace {

using imageio::Raster;

// Rows of a raster as a reader hands them out: interleaved samples, 16-bit
// ones most significant byte first.
class MemoryReader : public imageio::RowReader {
public:
    explicit MemoryReader(const Raster& r) : raster_(r) {
        info_.width = r.width;
        info_.height = r.height;
        info_.channels = r.channels;
        info_.sampleBytes = r.depth / 8;
        info_.bitDepth = r.depth;
        info_.maxval = r.maxval;
    }
    void readRows(uint8_t* out, int32_t count) override {
        ASSERT_LE(next_ + count, raster_.height) << "rows read past the image";
        const size_t samples = static_cast<size_t>(raster_.width) * static_cast<size_t>(raster_.channels);
        for (int32_t r = 0; r < count; ++r, ++next_)
            for (size_t i = 0; i < samples; ++i) {
                const size_t at = static_cast<size_t>(next_) * samples + i;
                if (raster_.depth == 8) {
                    *out++ = raster_.samples8[at];
                } else {
                    *out++ = static_cast<uint8_t>(raster_.samples16[at] >> 8);
                    *out++ = static_cast<uint8_t>(raster_.samples16[at] & 0xFF);
                }
            }
    }
    void finish() override {}

private:
    const Raster& raster_;
    int32_t next_ = 0;
};

// The rows written, back in a raster of the writer's shape.
class MemoryWriter : public imageio::RowWriter {
public:
    MemoryWriter(int32_t width, int channels, int depth) : width_(width), channels_(channels), depth_(depth) {}
    void writeRows(const uint8_t* rows, int32_t count) override {
        rows_ += count;
        const size_t samples = static_cast<size_t>(width_) * static_cast<size_t>(channels_) *
                               static_cast<size_t>(count);
        for (size_t i = 0; i < samples; ++i) {
            if (depth_ == 8) {
                samples8.push_back(rows[i]);
            } else {
                samples16.push_back(static_cast<uint16_t>(rows[2 * i] << 8 | rows[2 * i + 1]));
            }
        }
    }
    void finish(const std::vector<imageio::PngText>&) override {}
    int32_t rows() const { return rows_; }
    std::vector<uint8_t> samples8;
    std::vector<uint16_t> samples16;

private:
    int32_t width_;
    int channels_, depth_, rows_ = 0;
};

Raster randomRaster(int32_t width, int32_t height, int channels, int depth, std::mt19937& rng) {
    Raster r = imageio::makeRaster(width, height, channels, depth, "test");
    if (depth == 16) r.maxval = 65535;
    std::uniform_int_distribution<int> sample(0, depth == 8 ? 255 : 65535);
    for (auto& v : r.samples8) v = static_cast<uint8_t>(sample(rng));
    for (auto& v : r.samples16) v = static_cast<uint16_t>(sample(rng));
    return r;
}

struct Factors {
    int32_t a, b;
};

// Vertical factors 1 to 7 and 13, with horizontal ones 1 to 3 among them.
const Factors kFactors[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {1, 4}, {2, 5}, {3, 6}, {1, 7}, {2, 13}};
// Band budgets in bytes: 1 gives bands of one row; the whole image in one.
const int64_t kBudgets[] = {1, 9, 30, 64, 100, 257, 1000, int64_t{1} << 22};

struct Shape {
    int channels, depth;
};
const Shape kShapes[] = {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {1, 16}, {3, 16}};

const cli::Operation kOperations[] = {cli::Operation::Expand, cli::Operation::Transpose, cli::Operation::Sample,
                                      cli::Operation::Average};

TEST(BandStreaming, EveryBandPlanWritesTheWholeImageResult) {
    std::mt19937 rng(2024);
    for (const cli::Operation op : kOperations)
        for (const Shape& shape : kShapes) {
            if (op != cli::Operation::Sample && shape.depth != 8) continue;  // 8-bit only
            // Heights not a multiple of the factors; the offset moves where
            // Sample's and Average's blocks start.
            const Raster input = randomRaster(7, 31, shape.channels, shape.depth, rng);
            for (const Factors& f : kFactors) {
                if (op == cli::Operation::Transpose && (f.a != 1 || f.b != 1)) continue;
                for (const int32_t offsetY : {0, 5}) {
                    cli::OperationRequest request;
                    request.operation = op;
                    request.a = f.a;
                    request.b = f.b;
                    request.offsetX = 1;
                    request.offsetY = offsetY;
                    const std::string label = std::string(cli::operationName(op)) + " " + std::to_string(f.a) + " x " +
                                              std::to_string(f.b) + ", " + std::to_string(shape.channels) +
                                              " channels at " + std::to_string(shape.depth) + " bits, offset y " +
                                              std::to_string(offsetY);
                    cli::Geometry whole;
                    const Raster want = cli::applyOperation(input, request, "test", &whole);
                    for (const int64_t budget : kBudgets) {
                        SCOPED_TRACE(label + ", bands of " + std::to_string(budget) + " bytes");
                        MemoryReader reader(input);
                        const cli::Geometry g = cli::planGeometry(reader.info(), request, "test");
                        ASSERT_EQ(g.width, whole.width);
                        ASSERT_EQ(g.height, whole.height);
                        EXPECT_EQ(g.offsetX, whole.offsetX);
                        EXPECT_EQ(g.offsetY, whole.offsetY);
                        MemoryWriter writer(g.width, shape.channels, shape.depth);
                        cli::BandOptions options;
                        options.bandBytes = budget;
                        options.openScratch = [] { return std::tmpfile(); };
                        cli::streamOperation(reader, request, g, writer, options, "test");
                        ASSERT_EQ(writer.rows(), want.height);
                        if (shape.depth == 8) {
                            ASSERT_TRUE(writer.samples8 == want.samples8);
                        } else {
                            ASSERT_TRUE(writer.samples16 == want.samples16);
                        }
                    }
                }
            }
        }
}

}  // namespace
