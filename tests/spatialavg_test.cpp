// Spatial average: block means against a naive per-pixel model, truncation,
// image level, the rectangle query, the gate, refusals and the placement of
// windows sharing one buffer. Failing services are swept, for every export,
// in reliability_faults_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "spatialavg/spatialavg.h"
#include "support/testing.h"

namespace {

using zt::floorDiv;
using zt::Plane;
using zt::Rng;
using zt::uniform;

// A window on a plane: buffer column and row of its first pixel, its size and
// the image coordinates of its first pixel.
struct Spot {
    // Image column u sits at buffer column col + (u - x), and rows work the same way with row and
    // y. The two coordinate systems are independent: x and y decide where blocks are cut, col and
    // row decide which bytes are touched.
    int32_t col, row, width, height, x, y;
};

// The window refers to p's own bytes, so p has to outlive it, and writes through it show up in
// p.bytes().
qimg_window on(Plane& p, const Spot& s) { return p.window(s.col, s.row, s.width, s.height, s.x, s.y); }

// Destination pixel (u, v) stands for image columns a*u to a*u + a - 1 and rows b*v to b*v + b -
// 1. With s.x 5, width 10 and a 4, u = 1 fails because 4 < 5, u = 2 passes with 8..11, and u = 3
// fails because 12 + 4 > 15. The 64-bit u and v keep the products from overflowing.
bool blockInside(const Spot& s, int64_t u, int64_t v, int32_t a, int32_t b) {
    return a * u >= s.x && a * u + a <= int64_t{s.x} + s.width && b * v >= s.y && b * v + b <= int64_t{s.y} + s.height;
}

// The destination pixels of d whose a x b block lies wholly inside s, found
// pixel by pixel; {0, 0, 0, 0} when there are none.
qstd_rect32 naiveRegion(const Spot& s, const Spot& d, int32_t a, int32_t b) {
    // The limits start inverted, so x0 > x1 still holds afterwards exactly when no pixel
    // qualified.
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (int64_t v = d.y; v < int64_t{d.y} + d.height; ++v)
        for (int64_t u = d.x; u < int64_t{d.x} + d.width; ++u)
            if (blockInside(s, u, v, a, b)) {
                // The column test and the row test do not depend on each other, so the qualifying
                // pixels form a full rectangle and their bounding box holds no others.
                x0 = std::min(x0, u), y0 = std::min(y0, v), x1 = std::max(x1, u), y1 = std::max(y1, v);
            }
    if (x0 > x1) return qstd_rect32{0, 0, 0, 0};
    // The limits are inclusive, hence the + 1 when they become extents.
    return qstd_rect32{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0 + 1),
                       static_cast<int32_t>(y1 - y0 + 1)};
}

// The destination plane's bytes after averaging s (read from `source`, as it
// was before the call) into d of `destination`.
std::vector<unsigned char> averaged(const Plane& source, const Spot& s, const Plane& destination, const Spot& d,
                                    int32_t a, int32_t b) {
    // The copy includes the guard bytes around the plane, so comparing the result with a plane's
    // bytes also catches writes outside the window.
    std::vector<unsigned char> out = destination.bytes();
    // Sums read only `source` and results go only to `out`, so this models two separate buffers
    // even when a caller passes the same plane for both. That makes it the reference for windows
    // that overlap in one buffer.
    for (int64_t v = d.y; v < int64_t{d.y} + d.height; ++v)
        for (int64_t u = d.x; u < int64_t{d.x} + d.width; ++u) {
            // Pixels without a whole block keep the byte they had.
            if (!blockInside(s, u, v, a, b)) continue;
            uint64_t sum = 0;
            for (int64_t py = b * v; py < b * v + b; ++py)
                for (int64_t px = a * u; px < a * u + a; ++px)
                    sum += source.get(static_cast<int32_t>(s.col + px - s.x), static_cast<int32_t>(s.row + py - s.y));
            // The index counts from the plane's first pixel and uses the stride, not the width.
            // kGuard is added below because bytes() begins with the guard area.
            const int64_t at = int64_t{d.row + static_cast<int32_t>(v - d.y)} * destination.stride() + d.col +
                               static_cast<int32_t>(u - d.x);
            // Starting the product at uint64_t{1} makes a * b a 64-bit value, and integer division
            // truncates the mean.
            out[Plane::kGuard + static_cast<size_t>(at)] = static_cast<unsigned char>(sum / (uint64_t{1} * a * b));
        }
    return out;
}

// A plane whose bytes the test sets itself.
Plane filled(int32_t cols, int32_t rows, const std::vector<unsigned char>& values) {
    // The generator is needed only to construct the plane, since each pixel is overwritten below.
    // The values are row-major and must number at least cols * rows.
    Rng rng(1);
    Plane p(cols, rows, 1, rng);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) *p.at(c, r) = values[static_cast<size_t>(r * cols + c)];
    return p;
}

// Image-level spots: the whole plane at image (x, y).
Spot whole(const Plane& p, int32_t x, int32_t y) { return Spot{0, 0, p.cols(), p.rows(), x, y}; }

// This compares exactly, without tolerance. It suits transforms that must be untouched, or whose
// entries are exact in binary, such as 0.5 and 0.25.
bool sameXform(const qmath_xformLinear& m, const qmath_xformLinear& n) {
    return m.m11 == n.m11 && m.m12 == n.m12 && m.m21 == n.m21 && m.m22 == n.m22 && m.tx == n.tx && m.ty == n.ty;
}

// EXPECT_EQ does not stop the caller, so after a failed init the test goes on with whatever the
// window holds.
qimg_window windowOf(qimg_image& img) {
    qimg_window w{};
    EXPECT_EQ(qimg_window_init(&w, &img), 0);
    return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// Window level against the model

TEST(SpatialAvgWindow, MatchesBlockMeansOnRandomWindows) {
    // The seed is fixed, so a failing iteration number from the trace can be reproduced.
    Rng rng(0x5A7A);
    for (int iter = 0; iter < 600; ++iter) {
        // Planes grow to as much as 70 pixels a side in these iterations, because 16 x 16 blocks
        // would seldom fit whole into 40.
        const bool big = iter % 20 == 0;  // a 16 x 16 block now and then
        const int32_t a = big ? 16 : uniform(rng, 1, 9);
        const int32_t b = big ? 16 : uniform(rng, 1, 9);
        const int32_t cols = uniform(rng, 1, big ? 70 : 40), rows = uniform(rng, 1, big ? 70 : 40);
        Plane source(cols, rows, 1, cols + uniform(rng, 0, 7), rng);
        Spot s{};
        s.col = uniform(rng, 0, cols - 1);
        s.row = uniform(rng, 0, rows - 1);
        // The extents may be 0, so empty source and destination windows are among the inputs, and
        // both windows always stay inside their planes.
        s.width = uniform(rng, 0, cols - s.col);
        s.height = uniform(rng, 0, rows - s.row);
        s.x = uniform(rng, -40, 40);
        s.y = uniform(rng, -40, 40);
        const int32_t dcols = uniform(rng, 1, 16), drows = uniform(rng, 1, 16);
        Plane destination(dcols, drows, 1, dcols + uniform(rng, 0, 5), rng);
        Spot d{};
        d.col = uniform(rng, 0, dcols - 1);
        d.row = uniform(rng, 0, drows - 1);
        d.width = uniform(rng, 0, dcols - d.col);
        d.height = uniform(rng, 0, drows - d.row);
        // floorDiv gives the block that holds the source's first column, also for negative
        // coordinates: s.x = -7 with a = 3 gives -3, the block of columns -9..-7. Shifting by up
        // to 3 from there makes the destination overlap the whole blocks fully, partly or not at
        // all.
        d.x = static_cast<int32_t>(floorDiv(s.x, a)) + uniform(rng, -3, 3);
        d.y = static_cast<int32_t>(floorDiv(s.y, b)) + uniform(rng, -3, 3);

        // The model's result and the copies have to be taken before the call, which writes into
        // the destination plane.
        const Plane sourceBefore = source;
        const std::vector<unsigned char> expected = averaged(source, s, destination, d, a, b);
        const qstd_rect32 region = naiveRegion(s, d, a, b);
        const qimg_window sw = on(source, s);
        qimg_window dw = on(destination, d);
        const qimg_window swBefore = sw, dwBefore = dw;
        // Starting at -1 shows that the call stores the flag in both cases, also when it has
        // nothing to do.
        int32_t processed = -1;
        const int32_t status = pelSpatialAvgWindowCore8(&sw, &dw, a, b, &processed);

        SCOPED_TRACE("iteration " + std::to_string(iter) + " a " + std::to_string(a) + " b " + std::to_string(b) +
                     " source " + zt::describe(sw) + " destination " + zt::describe(dw));
        ASSERT_EQ(status, 0);
        // The flag tells whether any destination pixel was written; a call that writes nothing
        // still returns 0 here.
        EXPECT_EQ(processed, region.width > 0 ? 1 : 0);
        ASSERT_TRUE(destination.bytes() == expected) << "destination pixels (or guard bytes) differ";
        EXPECT_TRUE(source.bytes() == sourceBefore.bytes());
        // The call may change pixels but not the window records, not even the destination's.
        EXPECT_TRUE(zt::sameWindow(sw, swBefore));
        EXPECT_TRUE(zt::sameWindow(dw, dwBefore));
    }
}

// Truncated means, no rounding term; sums never wrap at 256.
TEST(SpatialAvgWindow, TruncatesTheBlockMean) {
    struct Case {
        const char* name;
        int32_t a, b;
        std::vector<unsigned char> block;  // row-major, a x b
        unsigned expected;
    };
    // The full block sums to 65280 and must give back 255. One 255 among 256 pixels gives 255 /
    // 256, and one 8 among 9 pixels gives 8 / 9, both of which truncate to 0.
    std::vector<unsigned char> allMax(256, 255), oneMax(256, 0), sevenOfNine(9, 0);
    oneMax[137] = 255;
    sevenOfNine[4] = 8;
    // Most of these means have a fraction of at least one half, so a rounding term would show: 1 /
    // 2 is 0 and not 1, 509 / 2 is 254 and not 255, 764 / 3 is 254 and not 255.
    const Case cases[] = {
        {"0 and 1", 2, 1, {0, 1}, 0},
        {"254 and 255", 2, 1, {254, 255}, 254},
        {"eight 0 and one 8", 3, 3, sevenOfNine, 0},
        {"column 254, 255, 255", 1, 3, {254, 255, 255}, 254},
        {"single pixel", 1, 1, {200}, 200},
        {"16 x 16 of 255", 16, 16, allMax, 255},
        {"16 x 16, one 255", 16, 16, oneMax, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plane source = filled(c.a, c.b, c.block);
        Rng rng(7);
        // One spare pixel on either side of the target shows a write that strays by a column.
        Plane destination(3, 1, 1, rng);
        const unsigned char left = *destination.at(0, 0), right = *destination.at(2, 0);
        qimg_window sw = source.window(0, 0);
        // With the window's first pixel at image column -1, plane column 1 is image column 0,
        // where the source's only block lies.
        qimg_window dw = destination.window(-1, 0);  // pixel 0 is the only destination pixel at image (0, 0)
        ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, c.a, c.b), 0);
        EXPECT_EQ(*destination.at(1, 0), c.expected);
        EXPECT_EQ(*destination.at(0, 0), left);
        EXPECT_EQ(*destination.at(2, 0), right);
        EXPECT_TRUE(destination.guardsIntact());
    }
}

// Blocks whose sums pass 32 bits (255 * a * b >= 2^32) stay exact.
TEST(SpatialAvgWindow, KeepsMeansExactWhenSumsPass32Bits) {
    // The sum is 4295950320, which is 983024 above 2^32. Wrapped to 32 bits it would be 983024,
    // less than the block's 16846864 pixels, and the mean would come out as 0 instead of 255.
    const int32_t a = 4097, b = 4112;  // 255 * a * b is just above 2^32
    ASSERT_GT(255.0 * a * b, 4294967296.0);
    std::vector<unsigned char> pixels(static_cast<size_t>(a) * b, 255);
    // The window is set up by hand over a plain vector. The zeroed fields put its first pixel at
    // image (0, 0), so the block for destination pixel (0, 0) is exactly the whole window.
    qimg_window sw{};
    sw.width = a;
    sw.height = b;
    sw.stride = a;
    sw.data = pixels.data();
    sw.pelSize = 1;
    Rng rng(3);
    Plane destination(1, 1, 1, rng);
    qimg_window dw = destination.window(0, 0);
    ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, a, b), 0);
    EXPECT_EQ(*destination.at(0, 0), 255);
    // Taking 255 off the sum is less than one step of the mean, so only exact arithmetic followed
    // by truncation lands on 254.
    pixels[12345] = 0;  // sum = 255 * (a * b - 1): the mean truncates to 254
    ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, a, b), 0);
    EXPECT_EQ(*destination.at(0, 0), 254);
}

// Nothing to write: no whole block, or no meeting with the destination.
TEST(SpatialAvgWindow, WritesNothingWithoutAWholeBlockInTheDestination) {
    struct Case {
        const char* name;
        Spot s, d;
        int32_t a, b;
    };
    // The labels' width' is floor((x + width) / a) - ceil(x / a). Columns 1..2 with a = 4 give 0 -
    // 1 = -1, and columns 0..2 give 0 - 0 = 0. In the fourth case the blocks fill destination
    // columns 0..3 and the window begins at column 4.
    const Case cases[] = {
        {"source strictly inside one block (width' -1)", {1, 0, 2, 4, 1, 0}, {0, 0, 6, 4, -2, -2}, 4, 1},
        {"source touching a block boundary (width' 0)", {0, 0, 3, 4, 0, 0}, {0, 0, 6, 4, -2, -2}, 4, 1},
        {"no whole block down", {0, 0, 8, 2, 0, 1}, {0, 0, 6, 4, -2, -2}, 1, 3},
        {"destination beside the whole blocks", {0, 0, 8, 8, 0, 0}, {0, 0, 6, 4, 4, 0}, 2, 2},
        {"empty destination window", {0, 0, 8, 8, 0, 0}, {0, 0, 0, 4, 0, 0}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(11);
        Plane source(10, 10, 1, rng), destination(6, 4, 1, rng);
        const Plane before = destination;
        const qimg_window sw = on(source, c.s);
        qimg_window dw = on(destination, c.d);
        int32_t processed = -1;
        // Any status that is not an error is accepted; what the test pins down is the cleared flag
        // and the untouched bytes.
        EXPECT_GE(pelSpatialAvgWindowCore8(&sw, &dw, c.a, c.b, &processed), 0);
        EXPECT_EQ(processed, 0);
        EXPECT_TRUE(destination.bytes() == before.bytes());
    }
}

// Source columns and rows of partial blocks contribute to nothing.
TEST(SpatialAvgWindow, UsesOnlyWholeBlocksAlignedToImageCoordinates) {
    struct Case {
        const char* name;
        int32_t x, width, a;
        qstd_rect32 region;  // expected destination columns (rows: one)
    };
    // The first block is ceil(x / a) and the end is floor((x + width) / a). For x 5 that is 2 up
    // to 3, one block; for x -5 it is -1 up to 1, two blocks, because rounding up a negative start
    // moves it towards zero.
    const Case cases[] = {
        {"x 5, width 10, a 4: columns 8..11", 5, 10, 4, {2, 0, 1, 1}},
        {"x -5, width 10, a 4: columns -4..3", -5, 10, 4, {-1, 0, 2, 1}},
        {"x 0, width 10, a 3: column 9 unused", 0, 10, 3, {0, 0, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(5);
        Plane source(c.width, 1, 1, rng), destination(8, 1, 1, rng);
        // The destination covers image columns -4..3, which holds every expected region, so the
        // source alone limits what is written.
        const Spot s{0, 0, c.width, 1, c.x, 0}, d{0, 0, 8, 1, -4, 0};
        // This checks the model against regions worked out by hand, so that the comparison below
        // does not rest on the model alone.
        EXPECT_TRUE(naiveRegion(s, d, c.a, 1) == c.region);
        const std::vector<unsigned char> expected = averaged(source, s, destination, d, c.a, 1);
        const qimg_window sw = on(source, s);
        qimg_window dw = on(destination, d);
        ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, c.a, 1), 0);
        EXPECT_TRUE(destination.bytes() == expected);
    }
}

// Blocks whose sums could pass 64 bits are refused before anything is read.
TEST(SpatialAvgWindow, RefusesBlocksWhoseSumsPass64Bits) {
    // The sum could reach 255 * 9 * 10^16, about 2.3 * 10^19, while 2^64 is about 1.8 * 10^19.
    // Both factors still fit in int32_t, so only the product gives the reason to refuse.
    const int32_t a = 300000000, b = 300000000;  // 255 * a * b > 2^64
    unsigned char pixel = 9;
    qimg_window sw{};
    sw.width = a;
    sw.height = b;
    sw.stride = 1;  // rows overlap: the record describes few bytes, none of which is read
    sw.data = &pixel;
    sw.pelSize = 1;
    Rng rng(3);
    Plane destination(1, 1, 1, rng);
    const Plane before = destination;
    qimg_window dw = destination.window(0, 0);
    int32_t processed = -1;
    EXPECT_EQ(pelSpatialAvgWindowCore8(&sw, &dw, a, b, &processed), QIP_E_SPATIALAVG_ARG);
    // The flag is set to 0 on a refusal too, so a caller never reads a stale value.
    EXPECT_EQ(processed, 0);
    EXPECT_TRUE(destination.bytes() == before.bytes());
}

// The processed flag is optional: a null pointer must change neither the status nor the pixels.
TEST(SpatialAvgWindow, RunsWithoutAProcessedFlag) {
    Rng rng(17);
    Plane source(4, 4, 1, rng), destination(2, 2, 1, rng);
    const std::vector<unsigned char> expected = averaged(source, whole(source, 0, 0), destination,
                                                         whole(destination, 0, 0), 2, 2);
    const qimg_window sw = source.window(0, 0);
    qimg_window dw = destination.window(0, 0);
    EXPECT_EQ(pelSpatialAvgWindowCore8(&sw, &dw, 2, 2, nullptr), 0);
    EXPECT_TRUE(destination.bytes() == expected);
}

// ---------------------------------------------------------------------------
// The gate

TEST(SpatialAvgGate, AsksTheHookForTheOperationNameOnBothPaths) {
    // The hook's answer may steer which kernel runs but never the result, so the same bytes are
    // expected for both answers on both paths.
    for (const bool inhibit : {true, false}) {
        for (const bool oneBuffer : {false, true}) {
            SCOPED_TRACE(std::string(inhibit ? "inhibited" : "not inhibited") +
                         (oneBuffer ? ", temporary path" : ", direct path"));
            Rng rng(19);
            Plane base(20, 20, 1, rng);
            Plane plane = base, other = base;
            // In one buffer the first mean would land on pixel (4, 4), which belongs to block (1,
            // 1) and has not been read by then. This is what forces the temporary path when both
            // windows lie on `plane`.
            const Spot s{2, 2, 8, 8, 0, 0}, d{4, 4, 4, 4, 0, 0};  // one buffer: two rows and columns down-right
            Plane& target = oneBuffer ? plane : other;
            // `plane` and `other` are both copies of base, so one expected result serves either
            // target.
            const std::vector<unsigned char> expected = averaged(base, s, base, d, 2, 2);
            const qimg_window sw = on(plane, s);
            qimg_window dw = on(target, d);
            zt::HookScope hook(inhibit);
            ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, 2, 2), 0);
            EXPECT_TRUE(target.bytes() == expected);
            // The list must hold exactly one name, so asking a second time while going through the
            // temporary image would fail as well.
            EXPECT_EQ(zt::HookScope::asked(), std::vector<std::wstring>{L"qip_pelSpatialAvg"});
        }
    }
}

// The accelerated entry either declines without writing or writes what the
// portable kernel writes.
TEST(SpatialAvgGate, AcceleratedEntryDeclinesOrWritesWhatTheKernelWrites) {
    // Which branch is checked depends on the processor, and the test passes on either, so it does
    // not prove that an accelerated kernel exists.
    Rng rng(23);
    Plane source(4, 4, 1, rng), destination(2, 2, 1, rng);
    Plane viaKernel = destination;
    const Plane before = destination;
    const qimg_window sw = source.window(0, 0);
    qimg_window dw = destination.window(0, 0);
    const int32_t answer = pelSpatialAvgAccel8(&sw, &dw, 2, 2);
    EXPECT_TRUE(answer == QIP_E_NO_ACCEL || answer == 0) << answer;
    if (answer == QIP_E_NO_ACCEL) {
        EXPECT_TRUE(destination.bytes() == before.bytes());
    } else {
        // The kernel writes into a copy made before the accelerated call, so both start from the
        // same destination and guard bytes.
        qimg_window dk = viaKernel.window(0, 0);
        ASSERT_EQ(pelSpatialAvgKernel8(&sw, &dk, 2, 2), 0);
        EXPECT_TRUE(destination.bytes() == viaKernel.bytes());
    }
}

// ---------------------------------------------------------------------------
// Image level and the rectangle query

namespace {

// Unbound destinations: what the source's whole blocks give them.
struct UnboundCase {
    const char* name;
    int32_t cols, rows, x, y, a, b;
    // An extent of 0 or -1 is meaningful here: 0 gives an empty but bound destination, -1 makes
    // the image-level call refuse.
    qstd_rect32 expected;  // offset and size
};

// In the case with negative offsets, columns -7..5 with a = 3 run from ceil(-7 / 3) = -2 up to 6 /
// 3 = 2, so the width is 4. Rows -12..4 with b = 5 run from -2 up to 5 / 5 = 1, so the height is
// 3.
const UnboundCase kUnboundCases[] = {
    {"10 x 7 at (0, 0), factors 3 and 2", 10, 7, 0, 0, 3, 2, {0, 0, 3, 3}},
    {"x 5, width 10, a 4", 10, 3, 5, 0, 4, 1, {2, 0, 1, 3}},
    {"x -5, width 10, a 4", 10, 3, -5, 0, 4, 1, {-1, 0, 2, 3}},
    {"negative offsets, factors 3 and 5", 13, 17, -7, -12, 3, 5, {-2, -2, 4, 3}},
    {"factors 1 and 1", 6, 4, -3, 8, 1, 1, {-3, 8, 6, 4}},
    {"touching a block boundary across (width 0)", 3, 4, 0, 0, 4, 1, {0, 0, 0, 4}},
    {"touching a block boundary down (height 0)", 5, 2, 0, 4, 1, 3, {0, 2, 5, 0}},
    {"strictly inside one block across (width -1)", 2, 4, 1, 0, 4, 1, {1, 0, -1, 4}},
    {"strictly inside one block down (height -1)", 4, 1, 0, 1, 1, 3, {0, 1, 4, -1}},
};

}  // namespace

TEST(SpatialAvgImage, GivesAnUnboundDestinationTheWholeBlocks) {
    const qmath_xformLinear sourceXform{2, 0, 0, 3, 1, -3};
    // The destination starts with a transform unlike the source's or any expected result, so a
    // kept transform can be told from a replaced one.
    const qmath_xformLinear destinationXform{7, 0, 0, 7, 7, 7};
    for (const UnboundCase& c : kUnboundCases) {
        SCOPED_TRACE(c.name);
        Rng rng(29);
        Plane plane(c.cols, c.rows, 1, rng);
        qimg_image source = zt::imageOn(plane, c.x, c.y);
        zt::setImageFromClient(source, sourceXform);
        qimg_image destination = zt::unboundImage();
        zt::setImageFromClient(destination, destinationXform);
        const int32_t status = qip_pelSpatialAvg8(&source, &destination, c.a, c.b);
        int32_t bound = -1;
        ASSERT_EQ(qimg_image_getIsBound(&destination, &bound), 0);

        // A negative extent means the source lies strictly inside one block. The call has to
        // notice this before it binds a buffer or touches the transform.
        if (c.expected.width < 0 || c.expected.height < 0) {
            EXPECT_EQ(status, QIP_E_SPATIALAVG_ARG);
            EXPECT_EQ(bound, 0) << "refused before the destination got a buffer";
            EXPECT_TRUE(sameXform(zt::imageFromClient(destination), destinationXform));
            continue;
        }
        ASSERT_EQ(status, 0);
        ASSERT_EQ(bound, 1);
        const qimg_window dw = windowOf(destination);
        EXPECT_TRUE((qstd_rect32{dw.x, dw.y, dw.width, dw.height} == c.expected)) << zt::describe(dw);
        const qmath_xformLinear m = zt::imageFromClient(destination);
        // With an extent of 0 the destination is bound at the expected offset, but no pixel is
        // computed and the transform must not move.
        if (c.expected.width == 0 || c.expected.height == 0) {
            EXPECT_TRUE(sameXform(m, destinationXform)) << "nothing processed: the transform stays";
        } else {
            // The map (u / a + 0.5 / a, v / b + 0.5 / b) after the source's transform.
            const double ia = 1.0 / c.a, ib = 1.0 / c.b;
            EXPECT_DOUBLE_EQ(m.m11, sourceXform.m11 * ia);
            EXPECT_DOUBLE_EQ(m.m12, 0);
            EXPECT_DOUBLE_EQ(m.m21, 0);
            EXPECT_DOUBLE_EQ(m.m22, sourceXform.m22 * ib);
            EXPECT_DOUBLE_EQ(m.tx, sourceXform.tx * ia + 0.5 * ia);
            EXPECT_DOUBLE_EQ(m.ty, sourceXform.ty * ib + 0.5 * ib);
            for (int32_t v = 0; v < dw.height; ++v)
                for (int32_t u = 0; u < dw.width; ++u) {
                    // The means are recomputed from the image coordinates the destination reports,
                    // so a wrong offset would show up as wrong pixels. Subtracting c.x and c.y
                    // turns image coordinates into plane coordinates.
                    uint32_t sum = 0;
                    for (int32_t py = 0; py < c.b; ++py)
                        for (int32_t px = 0; px < c.a; ++px)
                            sum += plane.get(c.a * (dw.x + u) + px - c.x, c.b * (dw.y + v) + py - c.y);
                    const auto* row = static_cast<const unsigned char*>(dw.data) + int64_t{v} * dw.stride;
                    ASSERT_EQ(row[u], sum / static_cast<uint32_t>(c.a * c.b)) << "pixel " << u << ", " << v;
                }
        }
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
}

// Even with factors that change no pixel position, the transform gets the half-pixel shift 0.5 /
// a. The exact comparison works because 1 and 0.5 have exact binary forms.
TEST(SpatialAvgImage, FactorsOneAndOneTranslateByOneHalf) {
    Rng rng(31);
    Plane plane(5, 3, 1, rng);
    qimg_image source = zt::imageOn(plane, 0, 0);
    qimg_image destination = zt::unboundImage();
    ASSERT_EQ(qip_pelSpatialAvg8(&source, &destination, 1, 1), 0);
    EXPECT_TRUE(sameXform(zt::imageFromClient(destination), qmath_xformLinear{1, 0, 0, 1, 0.5, 0.5}));
    qimg_image_destruct(&destination);
}

// A bound destination keeps its buffer, size and offset; only the part the
// whole blocks cover is written, and its transform follows the operation then.
TEST(SpatialAvgImage, WritesABoundDestinationWhereTheBlocksMeetIt) {
    struct Case {
        const char* name;
        int32_t dx, dy;
        bool meets;
    };
    // The 12 x 10 source has blocks at columns 0..5 and rows 0..4. A 5 x 4 destination at (3, 2)
    // meets them in columns 3..5 and rows 2..4, one at (-2, -1) in columns 0..2 and rows 0..2, and
    // one at (6, 0) begins just past the last block.
    const Case cases[] = {
        {"partly covered", 3, 2, true},
        {"covered, reaching above and left", -2, -1, true},
        {"beside the blocks", 6, 0, false},
    };
    const qmath_xformLinear destinationXform{5, 0, 0, 5, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(37);
        // The destination's stride of 9 leaves four bytes after each row of 5 pixels; the byte
        // comparison shows that they are kept.
        Plane sourcePlane(12, 10, 1, rng), destinationPlane(5, 4, 1, 9, rng);
        qimg_image source = zt::imageOn(sourcePlane, 0, 0);
        qimg_image destination = zt::imageOn(destinationPlane, c.dx, c.dy);
        zt::setImageFromClient(destination, destinationXform);
        const std::vector<unsigned char> expected = averaged(sourcePlane, whole(sourcePlane, 0, 0), destinationPlane,
                                                             whole(destinationPlane, c.dx, c.dy), 2, 2);
        // The query runs before the operation, so its answer cannot depend on what the operation
        // leaves in the destination.
        qstd_rect32 query{};
        ASSERT_EQ(qip_pelSpatialAvg_getOneSourceDestRect(&source, &destination, 2, 2, &query), 0);
        ASSERT_EQ(qip_pelSpatialAvg8(&source, &destination, 2, 2), 0);
        EXPECT_TRUE(destinationPlane.bytes() == expected);
        EXPECT_EQ(destination.offsetX, c.dx);
        EXPECT_EQ(destination.offsetY, c.dy);
        EXPECT_EQ(destination.width, 5);
        EXPECT_EQ(destination.data, destinationPlane.data());
        const qmath_xformLinear m = zt::imageFromClient(destination);
        // The transform has to change exactly when pixels were written, so the two conditions are
        // compared as opposites.
        EXPECT_EQ(sameXform(m, destinationXform), !c.meets);
        if (c.meets) {
            // 0.25 is 0.5 / 2, the half-pixel shift for a factor of 2, on top of a source
            // transform that adds nothing.
            EXPECT_TRUE(sameXform(m, qmath_xformLinear{0.5, 0, 0, 0.5, 0.25, 0.25}));
        }
        const qstd_rect32 region = naiveRegion(whole(sourcePlane, 0, 0), whole(destinationPlane, c.dx, c.dy), 2, 2);
        EXPECT_EQ(query.width > 0 && query.height > 0, c.meets);
        if (c.meets) {
            EXPECT_TRUE(query == region) << zt::describe(query);
        }
    }
}

// The query tells the offset and size an unbound destination gets (extents 0
// and -1 included), and for a bound one the region the image-level call
// writes.
TEST(SpatialAvgQuery, AnswersWhatTheImageLevelCallDoes) {
    for (const UnboundCase& c : kUnboundCases) {
        SCOPED_TRACE(c.name);
        Rng rng(43);
        Plane plane(c.cols, c.rows, 1, rng);
        qimg_image source = zt::imageOn(plane, c.x, c.y);
        qimg_image destination = zt::unboundImage();
        qstd_rect32 query{};
        // The query succeeds even for extents of -1, where the image-level call refuses; the
        // caller has to look at the extents.
        ASSERT_EQ(qip_pelSpatialAvg_getOneSourceDestRect(&source, &destination, c.a, c.b, &query), 0);
        EXPECT_TRUE(query == c.expected) << zt::describe(query);
    }

    Rng rng(47);
    for (int iter = 0; iter < 300; ++iter) {
        const int32_t a = uniform(rng, 1, 6), b = uniform(rng, 1, 6);
        Plane sourcePlane(uniform(rng, 1, 30), uniform(rng, 1, 30), 1, rng);
        Plane destinationPlane(uniform(rng, 1, 10), uniform(rng, 1, 10), 1, rng);
        const Spot s = whole(sourcePlane, uniform(rng, -30, 30), uniform(rng, -30, 30));
        // The destination is at most 10 pixels a side, so shifts of -8 to 4 blocks give overlaps
        // on each side as well as destinations that miss the blocks.
        const Spot d = whole(destinationPlane, static_cast<int32_t>(floorDiv(s.x, a)) + uniform(rng, -8, 4),
                             static_cast<int32_t>(floorDiv(s.y, b)) + uniform(rng, -8, 4));
        qimg_image source = zt::imageOn(sourcePlane, s.x, s.y);
        qimg_image bound = zt::imageOn(destinationPlane, d.x, d.y);
        qimg_image unbound = zt::unboundImage();
        SCOPED_TRACE("iteration " + std::to_string(iter));

        qstd_rect32 query{};
        ASSERT_EQ(qip_pelSpatialAvg_getOneSourceDestRect(&source, &bound, a, b, &query), 0);
        const qstd_rect32 region = naiveRegion(s, d, a, b);
        if (region.width > 0) {
            EXPECT_TRUE(query == region) << zt::describe(query) << " vs " << zt::describe(region);
        } else {
            // Without a common region only an extent of 0 or less is required. The offset and the
            // exact extents are left open, since the model reports plain zeros then.
            EXPECT_TRUE(query.width <= 0 || query.height <= 0) << zt::describe(query);
        }
        const std::vector<unsigned char> expected = averaged(sourcePlane, s, destinationPlane, d, a, b);
        ASSERT_EQ(qip_pelSpatialAvg8(&source, &bound, a, b), 0);
        EXPECT_TRUE(destinationPlane.bytes() == expected);

        // The same source is asked again with an unbound destination, where nothing clips the
        // blocks. The sign of the answer must foretell whether the call refuses, and otherwise its
        // offset and size must be what the destination gets.
        ASSERT_EQ(qip_pelSpatialAvg_getOneSourceDestRect(&source, &unbound, a, b, &query), 0);
        const int32_t status = qip_pelSpatialAvg8(&source, &unbound, a, b);
        if (query.width < 0 || query.height < 0) {
            EXPECT_EQ(status, QIP_E_SPATIALAVG_ARG);
        } else {
            ASSERT_EQ(status, 0);
            const qimg_window w = windowOf(unbound);
            EXPECT_TRUE((qstd_rect32{w.x, w.y, w.width, w.height} == query)) << zt::describe(w);
        }
        qimg_image_destruct(&unbound);
    }
}

// ---------------------------------------------------------------------------
// Windows sharing memory: the result always equals that of two separate
// buffers holding the same source pixels, and a temporary image is made
// exactly when writing straight into the destination would spoil a source
// pixel that a later block still reads.

namespace {

// True when the window operation takes the temporary path for these windows:
// the temporary image's construction is made to fail.
bool takesTemporaryPath(const qimg_window& sw, const qimg_window& dw, int32_t a, int32_t b) {
    // On the direct path the operation runs to its end and writes pixels, so callers pass windows
    // on a scratch plane unless they expect the temporary path. The window record is copied
    // because the operation takes it as non-const.
    qimg_window d = dw;
    zemtest_failNamed("qimg_image8_constructRect", 1, zt::kInjected);
    const int32_t status = qip_pelSpatialAvgWindow8(&sw, &d, a, b);
    // On the direct path the injected failure is never met. It has to be cleared here, or it could
    // strike a later call.
    zemtest_reset();
    return status == zt::kInjected;
}

// Writing destination pixel by destination pixel in row-major order straight
// into the buffer, right after reading each block: does a write land on a
// pixel of a block still to be read? For windows on one plane whose rows stay
// within the stride.
bool directWriteSpoils(const Spot& s, const Spot& d, int32_t a, int32_t b) {
    // Only this region is written, and only its blocks are read, so nothing outside it can be
    // spoiled.
    const qstd_rect32 r = naiveRegion(s, d, a, b);
    for (int64_t v = r.y; v < int64_t{r.y} + r.height; ++v)
        for (int64_t u = r.x; u < int64_t{r.x} + r.width; ++u) {
            const int64_t row = d.row + (v - d.y), col = d.col + (u - d.x);  // buffer pixel written
            // This is the block that the written buffer pixel belongs to when seen as a source
            // pixel. floorDiv is needed because the pixel may lie left of or above image
            // coordinate 0.
            const int64_t bu = floorDiv(s.x + (col - s.col), a), bv = floorDiv(s.y + (row - s.row), b);
            const bool inRegion = bu >= r.x && bu < int64_t{r.x} + r.width && bv >= r.y &&
                                  bv < int64_t{r.y} + r.height;
            // A write into the pixel's own block does no harm, as that block has just been read.
            // With a 2 x 2 block and the destination at (+2, +2), pixel (0, 0) lands in block (1,
            // 1), which is still to come; at (+1, +1) it lands in block (0, 0), its own.
            if (inRegion && (bv > v || (bv == v && bu > u))) return true;
        }
    return false;
}

}  // namespace

TEST(SpatialAvgPlacement, OneBufferEqualsTwoBuffersForEveryShift) {
    struct Factors {
        int32_t a, b;
    };
    const Factors factors[] = {{1, 1}, {2, 2}, {3, 2}, {2, 3}, {4, 1}, {1, 3}};
    // Image origins that are no multiple of the factors put partial blocks at the window's edges,
    // and they move the first whole block away from the window's first pixel.
    const int32_t origins[][2] = {{0, 0}, {-6, -4}, {5, 3}, {-7, 9}};
    Rng rng(71);
    // The source window starts at (20, 16) and is at most 17 x 11, so every shift of up to 6
    // pixels stays inside the plane.
    const Plane base(64, 48, 1, 70, rng);
    int failures = 0;
    int temporaries = 0, directs = 0;
    for (const Factors& f : factors)
        for (const auto& o : origins) {
            const Spot s{20, 16, 4 * f.a + 1, 3 * f.b + 2, o[0], o[1]};
            // The 400 x 400 destination around image (0, 0) is far larger than any source used
            // here, so the model returns all whole blocks, unclipped.
            const qstd_rect32 blocks = naiveRegion(s, Spot{0, 0, 400, 400, -200, -200}, f.a, f.b);
            for (int mode = 0; mode < 3; ++mode)
                for (int32_t dY = -6; dY <= 6; ++dY)
                    for (int32_t dX = -6; dX <= 6; ++dX) {
                        Spot d{};
                        if (mode == 0) {  // the source window's geometry, shifted in the buffer
                            d = Spot{s.col + dX, s.row + dY, s.width, s.height, s.x, s.y};
                        } else if (mode == 1) {  // all whole blocks, D at the window's first pixel
                            // The extra column and row reach past the last block, so the window
                            // also has pixels that must stay as they are.
                            d = Spot{s.col + dX, s.row + dY, blocks.width + 1, blocks.height + 1, blocks.x, blocks.y};
                        } else {  // part of them, D one row into the window
                            // Starting one column late drops the first block column, and starting
                            // one row early gives the window a first row without blocks. The first
                            // pixel written is then not the window's first pixel.
                            d = Spot{s.col + dX,    s.row + dY,   std::max(blocks.width - 1, 1),
                                     blocks.height, blocks.x + 1, blocks.y - 1};
                        }
                        // The model reads the untouched base, so it gives the two-buffer result
                        // even where the windows overlap.
                        const std::vector<unsigned char> expected = averaged(base, s, base, d, f.a, f.b);

                        Plane one = base;
                        const qimg_window sw = on(one, s);
                        qimg_window dw = on(one, d);
                        const int32_t status = qip_pelSpatialAvgWindow8(&sw, &dw, f.a, f.b);

                        Plane first = base, second = base;
                        const qimg_window sw2 = on(first, s);
                        qimg_window dw2 = on(second, d);
                        const int32_t status2 = qip_pelSpatialAvgWindow8(&sw2, &dw2, f.a, f.b);

                        // The probe needs its own plane because it writes pixels whenever the
                        // direct path is taken.
                        Plane scratch = base;
                        const bool temporary = takesTemporaryPath(on(scratch, s), on(scratch, d), f.a, f.b);
                        const bool spoils = directWriteSpoils(s, d, f.a, f.b);
                        (temporary ? temporaries : directs) += 1;

                        // The last condition works both ways: a direct write that spoils the
                        // source fails, and so does a temporary image that was not needed.
                        const bool good = status == 0 && status2 == 0 && one.bytes() == expected &&
                                          second.bytes() == one.bytes() && first.bytes() == base.bytes() &&
                                          temporary == spoils;
                        if (!good) {
                            ADD_FAILURE() << "a " << f.a << " b " << f.b << " source " << zt::describe(sw)
                                          << " destination " << zt::describe(dw) << " mode " << mode << " dX " << dX
                                          << " dY " << dY << ": status " << status << "/" << status2
                                          << (one.bytes() == expected ? "" : ", one buffer differs from the model")
                                          << (second.bytes() == one.bytes() ? "" : ", differs from two buffers")
                                          << (temporary == spoils ? ""
                                              : temporary         ? ", temporary image without need"
                                                                  : ", direct path spoils the source");
                            // The loops cover 12168 placements, so the test stops after ten
                            // failures to keep the log readable.
                            if (++failures >= 10) return;
                        }
                    }
        }
    // If one path were never taken, the comparisons above would say nothing about it.
    EXPECT_GT(temporaries, 0);
    EXPECT_GT(directs, 0);
}

// Named placements: where the direct path stays, and where it would spoil
// pixels and the temporary image takes over.
TEST(SpatialAvgPlacement, ChoosesThePathByWhatTheWritesCanReach) {
    struct Case {
        const char* name;
        int32_t a, b;
        Spot s, d;
        bool separateBuffer;  // the destination on a copy of the buffer
        bool ownOrigin;       // the destination window claims its first pixel starts its buffer
        bool temporary;       // the path expected
    };
    // For the same window at (-6, -4), the first block is (-3, -2), and its mean goes to window
    // column 3 and row 2. Those pixels are image (-3, -2), part of block (-2, -1), which is read
    // later, so the same window needs the temporary image here but not at (0, 0).
    const Case cases[] = {
        {"same window at image (0, 0)", 2, 2, {4, 4, 8, 8, 0, 0}, {4, 4, 8, 8, 0, 0}, false, false, false},
        {"same window at image (0, 0), factors 3 and 2",
         3,
         2,
         {4, 4, 9, 8, 0, 0},
         {4, 4, 9, 8, 0, 0},
         false,
         false,
         false},
        {"same window at image (-6, -4)", 2, 2, {4, 4, 10, 8, -6, -4}, {4, 4, 10, 8, -6, -4}, false, false, true},
        {"two rows and columns down-right", 2, 2, {4, 4, 8, 8, 0, 0}, {6, 6, 8, 8, 0, 0}, false, false, true},
        {"one row and column down-right, inside the first block",
         2,
         2,
         {4, 4, 8, 8, 0, 0},
         {5, 5, 8, 8, 0, 0},
         false,
         false,
         false},
        {"five columns right", 2, 2, {4, 4, 8, 8, 0, 0}, {9, 4, 8, 8, 0, 0}, false, false, true},
        {"five rows down", 2, 2, {4, 4, 8, 8, 0, 0}, {4, 9, 8, 8, 0, 0}, false, false, true},
        {"factors 1 and 1, one row down", 1, 1, {4, 4, 8, 8, 0, 0}, {4, 5, 8, 8, 0, 0}, false, false, true},
        {"factors 1 and 1, one row up", 1, 1, {4, 4, 8, 8, 0, 0}, {4, 3, 8, 8, 0, 0}, false, false, false},
        {"three columns left, one row down", 2, 2, {4, 4, 8, 8, 0, 0}, {1, 5, 8, 8, 0, 0}, false, false, false},
        {"five columns right, one row up", 2, 2, {4, 4, 8, 8, 0, 0}, {9, 3, 8, 8, 0, 0}, false, false, false},
        {"one buffer, regions apart", 2, 2, {4, 4, 8, 8, 0, 0}, {20, 4, 4, 4, 0, 0}, false, false, false},
        {"separate buffers", 2, 2, {4, 4, 8, 8, 0, 0}, {6, 6, 8, 8, 0, 0}, true, false, false},
        {"overlapping memory, other origin, spoiling",
         2,
         2,
         {4, 4, 8, 8, 0, 0},
         {6, 6, 8, 8, 0, 0},
         false,
         true,
         true},
        {"overlapping memory, other origin, harmless",
         2,
         2,
         {4, 4, 8, 8, 0, 0},
         {3, 3, 8, 8, 0, 0},
         false,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(73);
        const Plane base(32, 24, 1, 40, rng);
        Plane plane = base, other = base;
        Plane& target = c.separateBuffer ? other : plane;
        const std::vector<unsigned char> expected = averaged(base, c.s, base, c.d, c.a, c.b);
        const qimg_window sw = on(plane, c.s);
        qimg_window dw = on(target, c.d);
        // The record now claims that its first pixel starts the buffer, while its data still
        // points into the plane. The rectangles of the two windows can no longer be compared, yet
        // the bytes still overlap and the result must still be right.
        if (c.ownOrigin) dw.rootX = dw.rootY = 0;
        {
            Plane scratch = base, scratchOther = base;
            qimg_window probe = on(c.separateBuffer ? scratchOther : scratch, c.d);
            // The probe window needs the same altered origin as the real one, or it would test a
            // different decision.
            if (c.ownOrigin) probe.rootX = probe.rootY = 0;
            EXPECT_EQ(takesTemporaryPath(on(scratch, c.s), probe, c.a, c.b), c.temporary);
        }
        // directWriteSpoils works from the true positions on a single plane, so it says nothing
        // about a second buffer or an altered origin.
        if (!c.separateBuffer && !c.ownOrigin) {
            EXPECT_EQ(directWriteSpoils(c.s, c.d, c.a, c.b), c.temporary);
        }
        ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, c.a, c.b), 0);
        EXPECT_TRUE(target.bytes() == expected);
    }
}

// Views of one buffer with different strides (every other row of it): the
// temporary image is used only where the two share a byte, and the result
// is always what two separate copies of the buffer give.
TEST(SpatialAvgPlacement, OtherStridesGoThroughTheTemporaryOnlyWhereBytesAreShared) {
    struct Case {
        const char* name;
        Spot s;
        int32_t sourceRowStep;
        Spot d;
        int32_t destinationRowStep;
        bool temporary;
    };
    // With a step of 2 the source takes buffer rows 4, 6, 8 and so on. A destination on row 5
    // falls between them and shares no byte, while one on row 6 does, although both lie within the
    // source's overall extent.
    const Case cases[] = {
        {"every other row beside the source", {4, 4, 8, 8, 0, 0}, 1, {14, 4, 4, 4, 0, 0}, 2, false},
        {"every other row reaching into the source", {4, 4, 8, 8, 0, 0}, 1, {10, 4, 4, 4, 0, 0}, 2, true},
        {"a row between every other source row", {4, 4, 8, 8, 0, 0}, 2, {4, 5, 4, 1, 0, 0}, 1, false},
        {"a row on an every-other source row", {4, 4, 8, 8, 0, 0}, 2, {4, 6, 4, 1, 0, 0}, 1, true},
        {"every other row between every other row", {4, 4, 8, 8, 0, 0}, 2, {4, 5, 4, 4, 0, 0}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(89);
        const Plane base(32, 24, 1, 40, rng);
        auto view = [](Plane& p, const Spot& spot, int32_t rowStep) {
            qimg_window w = on(p, spot);
            // Only the stride changes, so row r of the view is buffer row spot.row + r * rowStep
            // while the width and the first pixel stay the same.
            w.stride *= rowStep;
            return w;
        };
        {
            Plane scratch = base;
            EXPECT_EQ(takesTemporaryPath(view(scratch, c.s, c.sourceRowStep), view(scratch, c.d, c.destinationRowStep),
                                         2, 2),
                      c.temporary);
        }
        // averaged() steps through consecutive plane rows and cannot model these views, so the
        // call on two separate copies supplies the expected bytes.
        Plane first = base, second = base;
        const qimg_window sw2 = view(first, c.s, c.sourceRowStep);
        qimg_window dw2 = view(second, c.d, c.destinationRowStep);
        ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw2, &dw2, 2, 2), 0);
        Plane plane = base;
        const qimg_window sw = view(plane, c.s, c.sourceRowStep);
        qimg_window dw = view(plane, c.d, c.destinationRowStep);
        ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, 2, 2), 0);
        EXPECT_TRUE(plane.bytes() == second.bytes());
    }
}

// A call allocates at most one temporary image, and it is the destination
// region's size whatever the factors: the stand-in's largest allocation
// during the call is the region's rows (padded by at most 16 bytes each).
// The direct path allocates nothing.
TEST(SpatialAvgPlacement, TemporaryIsTheDestinationRegionsSize) {
    struct Case {
        const char* name;
        int32_t a, b;
        Spot s, d;
        bool temporary;
    };
    // With factors of 32 the first mean goes to row 40, inside the second block row (32..63),
    // which is still to be read. In the third case the window begins at image column 1 and leaves
    // out the first of four block columns, so the region is 3 x 4 and not 4 x 4.
    const Case cases[] = {
        {"two rows and columns down-right", 2, 2, {4, 4, 8, 8, 0, 0}, {6, 6, 8, 8, 0, 0}, true},
        {"factors 32, a block row down", 32, 32, {0, 0, 128, 64, 0, 0}, {0, 40, 4, 2, 0, 0}, true},
        {"factors 64 and 16, cut by the window", 64, 16, {0, 0, 256, 64, 0, 0}, {100, 20, 3, 4, 1, 0}, true},
        {"inside the first block: direct", 2, 2, {4, 4, 8, 8, 0, 0}, {5, 5, 8, 8, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rng rng(83);
        const Plane base(260, 70, 1, 264, rng);
        Plane plane = base;
        const std::vector<unsigned char> expected = averaged(base, c.s, base, c.d, c.a, c.b);
        const qstd_rect32 region = naiveRegion(c.s, c.d, c.a, c.b);
        ASSERT_GT(region.width, 0);
        ASSERT_GT(region.height, 0);
        {
            Plane scratch = base;
            EXPECT_EQ(takesTemporaryPath(on(scratch, c.s), on(scratch, c.d), c.a, c.b), c.temporary);
        }
        const qimg_window sw = on(plane, c.s);
        qimg_window dw = on(plane, c.d);
        const int64_t live = zemtest_liveAllocations();
        // The result is dropped on purpose: this reading ends the earlier span, so that the next
        // one covers only the operation.
        zemtest_largestAllocation();
        ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, c.a, c.b), 0);
        const int64_t largest = zemtest_largestAllocation();
        // The temporary image must be released before the call returns.
        EXPECT_EQ(zemtest_liveAllocations(), live);
        EXPECT_TRUE(plane.bytes() == expected);
        const int64_t pixels = int64_t{region.width} * region.height;
        if (c.temporary) {
            // The 3 x 4 region allows 12 to 76 bytes, although its source window has 16384 pixels,
            // so a temporary copy of the source would be far over the limit.
            EXPECT_GE(largest, pixels);
            EXPECT_LE(largest, pixels + 16 * int64_t{region.height});
        } else {
            EXPECT_EQ(largest, 0);
        }
    }
}

// Rows that run past the stride share bytes with the next buffer row: such
// windows are never written directly on the strength of their buffer
// rectangles.
TEST(SpatialAvgPlacement, RowsRunningPastTheStride) {
    Rng rng(79);
    const Plane base(20, 3, 1, 10, rng);  // rows 10 bytes apart, 20 pixels wide
    Plane plane = base;
    const Spot s{6, 0, 8, 1, 0, 0};  // bytes 6..13, reaching into row 1
    // With a = 2 and b = 1, blocks 2 and 3 are bytes 10..11 and 12..13. The means of blocks 0 and
    // 1 would go to bytes 10 and 11 and so destroy block 2 before it is read.
    const Spot d{0, 1, 4, 1, 0, 0};  // bytes 10..13: written before blocks 2 and 3 are read
    const std::vector<unsigned char> expected = averaged(base, s, base, d, 2, 1);
    const qimg_window sw = on(plane, s);
    qimg_window dw = on(plane, d);
    qstd_rect32 common{};
    int32_t cannotShare = -1;
    // As rectangles the windows lie in different rows, 0 and 1, and do not meet. The query must
    // still not claim that they cannot share memory, because these rows are wider than the stride.
    ASSERT_EQ(qimg_windowConst_gcr(&sw, &dw, &common, &cannotShare), 0);
    EXPECT_EQ(cannotShare, 0) << "the two windows share bytes 10..13";
    // The probe may use the real plane here: on the expected path the call fails while building
    // the temporary image, and the byte comparison below would reveal any pixel it had changed.
    EXPECT_TRUE(takesTemporaryPath(sw, dw, 2, 1));
    ASSERT_EQ(qip_pelSpatialAvgWindow8(&sw, &dw, 2, 1), 0);
    EXPECT_TRUE(plane.bytes() == expected);
}
