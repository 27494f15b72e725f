// Sample: decimation of 8-bit and 16-bit windows and images and the
// rectangle query. The oracle is a per-pixel model: destination pixel (X, Y)
// is written exactly when block (X, Y) lies wholly inside the source window,
// and then takes source pixel (X*xStep + (xStep-1)/2, Y*yStep + (yStep-1)/2).
// Every buffer carries guard bytes and is compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sample/sample.h"
#include "support/testing.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zt::Plane;
using zt::Rng;
using zt::uniform;

using zt::ceilDiv;
using zt::floorDiv;

// Block u (columns u*step .. u*step+step-1) lies wholly inside [v, v+extent).
bool blockInside(int64_t u, int64_t v, int64_t extent, int64_t step) {
    return u * step >= v && u * step + step <= v + extent;
}

// The whole-block rectangle along one axis: first block and count, where the
// count is floor(end/step) - ceil(v/step) (0 or -1 when no block fits). When
// blocks fit, they are checked one by one against blockInside.
void modelAxis(int64_t v, int64_t extent, int64_t step, int64_t* first, int64_t* count) {
    *first = ceilDiv(v, step);
    *count = floorDiv(v + extent, step) - *first;
    int64_t lo = 0, hi = -1;
    for (int64_t u = floorDiv(v, step) - 1; u <= floorDiv(v + extent, step) + 1; ++u) {
        if (!blockInside(u, v, extent, step)) continue;
        if (hi < lo) lo = u;
        hi = u;
    }
    if (hi >= lo) {
        EXPECT_EQ(lo, *first);
        EXPECT_EQ(hi - lo + 1, *count);
    } else {
        EXPECT_LE(*count, 0);
        EXPECT_GE(*count, -1);
    }
}

qstd_rect32 modelBlocks(const qimg_window& w, int32_t xStep, int32_t yStep) {
    int64_t x, y, width, height;
    modelAxis(w.x, w.width, xStep, &x, &width);
    modelAxis(w.y, w.height, yStep, &y, &height);
    return qstd_rect32{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                       static_cast<int32_t>(height)};
}

// A window on a plane and where its pixels lie there; a flipped window runs
// bottom-up (negative stride).
struct View {
    Plane* plane;
    qimg_window window;
    int32_t col0, row0;
    bool flipped;

    // Index in plane->bytes() of the pixel at image coordinates (X, Y).
    size_t byteAt(int64_t X, int64_t Y) const {
        const int64_t col = col0 + (X - window.x);
        const int64_t r = Y - window.y;
        const int64_t row = flipped ? row0 + window.height - 1 - r : row0 + r;
        return Plane::kGuard + static_cast<size_t>((row * plane->stride() + col) * plane->pelSize());
    }
};

View viewOn(Plane& plane, int32_t col0, int32_t row0, int32_t width, int32_t height, int32_t x, int32_t y,
            bool flipped = false) {
    View v{&plane, plane.window(col0, row0, width, height, x, y), col0, row0, flipped && height > 0};
    if (v.flipped) {
        v.window.data = plane.at(col0, row0 + height - 1);
        v.window.stride = -plane.stride();
    }
    return v;
}

View wholePlane(Plane& plane, int32_t x, int32_t y) { return viewOn(plane, 0, 0, plane.cols(), plane.rows(), x, y); }

// What the destination plane must hold after sampling from src into dst:
// `before` with each destination pixel whose block lies wholly inside the
// source window replaced by its representative, read from `sourceBytes`.
Bytes expectedAfter(const View& src, const Bytes& sourceBytes, const View& dst, Bytes before, int32_t xStep,
                    int32_t yStep, int64_t* written = nullptr) {
    const size_t pel = static_cast<size_t>(dst.plane->pelSize());
    const qimg_window& s = src.window;
    const qimg_window& d = dst.window;
    int64_t n = 0;
    for (int64_t r = 0; r < d.height; ++r) {
        for (int64_t c = 0; c < d.width; ++c) {
            const int64_t X = d.x + c, Y = d.y + r;
            if (!blockInside(X, s.x, s.width, xStep) || !blockInside(Y, s.y, s.height, yStep)) continue;
            const size_t from = src.byteAt(X * xStep + (xStep - 1) / 2, Y * yStep + (yStep - 1) / 2);
            std::memcpy(&before[dst.byteAt(X, Y)], &sourceBytes[from], pel);
            ++n;
        }
    }
    if (written) *written = n;
    return before;
}

::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "first difference at byte " << i << ": " << int{actual[i]} << ", expected " << int{expected[i]};
    return ::testing::AssertionSuccess();
}

// Checks that an image holds, at image coordinates rect, exactly the sampled
// source (its window is the whole image).
void expectImageSampled(qimg_image& img, const View& src, const Bytes& sourceBytes, const qstd_rect32& rect,
                        int32_t xStep, int32_t yStep) {
    qimg_window w{};
    ASSERT_EQ(qimg_window_init(&w, &img), 0);
    ASSERT_EQ(w.x, rect.x);
    ASSERT_EQ(w.y, rect.y);
    ASSERT_EQ(w.width, rect.width);
    ASSERT_EQ(w.height, rect.height);
    ASSERT_EQ(w.pelSize, src.plane->pelSize());
    const int64_t pel = w.pelSize;
    for (int64_t r = 0; r < w.height; ++r) {
        for (int64_t c = 0; c < w.width; ++c) {
            const int64_t X = w.x + c, Y = w.y + r;
            const auto* got = static_cast<const unsigned char*>(w.data) + (r * w.stride + c) * pel;
            const unsigned char* want =
                &sourceBytes[src.byteAt(X * xStep + (xStep - 1) / 2, Y * yStep + (yStep - 1) / 2)];
            ASSERT_EQ(std::memcmp(got, want, static_cast<size_t>(pel)), 0) << "pixel " << X << ", " << Y;
        }
    }
}

::testing::AssertionResult sameRect(const qstd_rect32& got, const qstd_rect32& want) {
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << zt::describe(got) << ", expected " << zt::describe(want);
}

// A non-identity image-from-client transform for sources.
constexpr qmath_xformLinear kSourceXform{1.5, 0.25, 0.25, 2.0, 3.0, -7.0};
// A transform destinations carry before a call, to see whether it changed.
constexpr qmath_xformLinear kMarkXform{9.0, 0.0, 0.0, 9.0, 9.0, 9.0};

bool sameXform(const qmath_xformLinear& a, const qmath_xformLinear& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using CoreFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t, int32_t*);
using ImageFn = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t);

struct Member {
    const char* name;
    int32_t pelSize;
    CoreFn core;
    ImageFn image;
    const wchar_t* routine;
};

const Member kMembers[] = {
    {"Bits8", 1, pelSampleWindowCore8, qip_pelSample8, L"qip_pelSample"},
    {"Bits16", 2, pelSampleWindowCore16, qip_pelSample16, L"qip_pelSample16"},
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.name; }

class SampleMember : public ::testing::TestWithParam<Member> {};

// ---------------------------------------------------------------------------
// Window level

TEST_P(SampleMember, WindowOperationMatchesTheModelOnRandomWindows) {
    const Member& m = GetParam();
    Rng rng(1234);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t xStep = uniform(rng, 1, 7), yStep = uniform(rng, 1, 7);
        const int32_t sw = uniform(rng, 1, 30), sh = uniform(rng, 1, 20);
        const int32_t sx = uniform(rng, -40, 40), sy = uniform(rng, -40, 40);
        Plane sp(sw + uniform(rng, 0, 4), sh + uniform(rng, 0, 3), m.pelSize, sw + uniform(rng, 4, 8), rng);
        const View src = viewOn(sp, uniform(rng, 0, sp.cols() - sw), uniform(rng, 0, sp.rows() - sh), sw, sh, sx, sy,
                                uniform(rng, 0, 3) == 0);

        // A destination window around the whole-block rectangle, often
        // covering only part of it.
        const int32_t dw = uniform(rng, 1, 14), dh = uniform(rng, 1, 10);
        const int32_t dx = static_cast<int32_t>(floorDiv(sx, xStep)) + uniform(rng, -6, 6);
        const int32_t dy = static_cast<int32_t>(floorDiv(sy, yStep)) + uniform(rng, -6, 6);
        Plane dp(dw + uniform(rng, 0, 4), dh + uniform(rng, 0, 3), m.pelSize, rng);
        const View dst = viewOn(dp, uniform(rng, 0, dp.cols() - dw), uniform(rng, 0, dp.rows() - dh), dw, dh, dx, dy,
                                uniform(rng, 0, 3) == 0);
        SCOPED_TRACE("trial " + std::to_string(trial) + " steps " + std::to_string(xStep) + ", " +
                     std::to_string(yStep) + " source " + zt::describe(src.window) + " destination " +
                     zt::describe(dst.window));

        const Bytes sourceBefore = sp.bytes(), destinationBefore = dp.bytes();
        const qimg_window sourceRecord = src.window;
        qimg_window destinationRecord = dst.window;
        int64_t written = 0;
        const Bytes want = expectedAfter(src, sourceBefore, dst, destinationBefore, xStep, yStep, &written);

        // The 8-bit member also goes through its export now and then.
        const bool viaExport = m.pelSize == 1 && trial % 3 == 0;
        int32_t processed = -7;
        const int32_t status = viaExport ? qip_pelSampleWindow8(&sourceRecord, &destinationRecord, xStep, yStep)
                                         : m.core(&sourceRecord, &destinationRecord, xStep, yStep, &processed);
        ASSERT_EQ(status, 0);
        if (!viaExport) {
            EXPECT_EQ(processed, written > 0 ? 1 : 0);
        }
        ASSERT_TRUE(sameBytes(dp.bytes(), want));
        ASSERT_TRUE(sameBytes(sp.bytes(), sourceBefore));
        EXPECT_TRUE(zt::sameWindow(sourceRecord, src.window));
        EXPECT_TRUE(zt::sameWindow(destinationRecord, dst.window));
    }
}

// Coordinates at both ends of the 32-bit range are sampled exactly.
TEST_P(SampleMember, WindowOperationAtTheEndsOfTheCoordinateRange) {
    const Member& m = GetParam();
    struct Case {
        int32_t sx, sw, step, dx;
    };
    const Case cases[] = {
        {INT32_MIN, 9, 2, INT32_MIN / 2},           // first block at the lowest coordinate
        {INT32_MAX - 9, 9, 1, INT32_MAX - 9},       // source ends at the highest coordinate
        {INT32_MAX - 11, 11, 3, INT32_MAX / 3 - 3}  // last blocks just below it
    };
    Rng rng(77);
    for (const Case& c : cases) {
        SCOPED_TRACE("source x " + std::to_string(c.sx) + " step " + std::to_string(c.step));
        Plane sp(c.sw, 4, m.pelSize, rng);
        Plane dp(6, 4, m.pelSize, rng);
        const View src = viewOn(sp, 0, 0, c.sw, 4, c.sx, -2);
        const View dst = viewOn(dp, 0, 0, 6, 4, c.dx, -2);
        const Bytes sourceBefore = sp.bytes();
        int64_t written = 0;
        const Bytes want = expectedAfter(src, sourceBefore, dst, dp.bytes(), c.step, 1, &written);
        EXPECT_GT(written, 0);
        qimg_window d = dst.window;
        int32_t processed = 0;
        ASSERT_EQ(m.core(&src.window, &d, c.step, 1, &processed), 0);
        EXPECT_TRUE(sameBytes(dp.bytes(), want));
        EXPECT_EQ(processed, 1);
    }
}

// Windows over one buffer: disjoint regions are sampled, regions whose
// pixels meet are refused by the overlap check before anything is written.
TEST_P(SampleMember, WindowsSharingPixelsAreRefused) {
    const Member& m = GetParam();
    Rng rng(5);
    Plane plane(40, 12, m.pelSize, rng);
    const View src = viewOn(plane, 0, 0, 20, 12, 0, 0);

    const View apart = viewOn(plane, 24, 0, 10, 6, 0, 0);
    Bytes before = plane.bytes();
    const Bytes want = expectedAfter(src, before, apart, before, 2, 2);
    qimg_window d = apart.window;
    int32_t processed = 0;
    ASSERT_EQ(m.core(&src.window, &d, 2, 2, &processed), 0);
    EXPECT_TRUE(sameBytes(plane.bytes(), want));

    for (int32_t step : {1, 2}) {
        const View same = viewOn(plane, 2, 1, 10, 6, 0, 0);
        before = plane.bytes();
        d = same.window;
        processed = 0;
        EXPECT_EQ(m.core(&src.window, &d, step, step, &processed), QFAM_E_OVERLAP) << "step " << step;
        EXPECT_EQ(processed, 1);
        EXPECT_TRUE(sameBytes(plane.bytes(), before));
    }
}

// Steps below 1, windows of another pixel size than the member's and
// geometry beyond 32 bits: QIP_E_SAMPLE_ARG, nothing read or written.
TEST_P(SampleMember, WindowOperationRefusesBadInput) {
    const Member& m = GetParam();
    const int32_t wrongSize = m.pelSize == 1 ? 2 : 1;
    struct Case {
        const char* what;
        int32_t xStep, yStep;
        int32_t sourcePel, destinationPel;
        int32_t sx, sw;  // source window x and width
        int32_t dx, dw;  // destination window x and width
    };
    const int32_t p = m.pelSize;
    const Case cases[] = {
        {"negative xStep", -1, 2, p, p, 0, 8, 0, 4},
        {"negative yStep", 2, -1, p, p, 0, 8, 0, 4},
        {"lowest xStep", INT32_MIN, 1, p, p, 0, 8, 0, 4},
        {"zero xStep", 0, 2, p, p, 0, 8, 0, 4},
        {"zero yStep", 2, 0, p, p, 0, 8, 0, 4},
        {"zero steps", 0, 0, p, p, 0, 8, 0, 4},
        {"source pixel size", 2, 2, wrongSize, p, 0, 8, 0, 4},
        {"destination pixel size", 2, 2, p, wrongSize, 0, 8, 0, 4},
        {"both pixel sizes", 1, 1, wrongSize, wrongSize, 0, 8, 0, 4},
        {"block start beyond 32 bits", 4, 1, p, p, INT32_MAX - 2, 2, 0, 4},
        {"source end beyond 32 bits", 1, 1, p, p, INT32_MAX - 1, 5, INT32_MAX - 1, 1},
        {"destination end beyond 32 bits", 1, 1, p, p, INT32_MAX - 4, 4, INT32_MAX - 1, 4},
        {"negative source width", 1, 1, p, p, 0, -3, 0, 4},
        {"negative destination width", 1, 1, p, p, 0, 8, 0, -3},
    };
    Rng rng(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane sp(8, 6, c.sourcePel, rng);
        Plane dp(8, 6, c.destinationPel, rng);
        qimg_window s = sp.window(0, 0, 8, 6, 0, 0);
        qimg_window d = dp.window(0, 0, 8, 6, 0, 0);
        s.x = c.sx;
        s.width = c.sw;
        d.x = c.dx;
        d.width = c.dw;
        const qimg_window sourceRecord = s, destinationRecord = d;
        const Bytes sourceBefore = sp.bytes(), destinationBefore = dp.bytes();
        int32_t processed = -7;
        EXPECT_EQ(m.core(&s, &d, c.xStep, c.yStep, &processed), QIP_E_SAMPLE_ARG);
        EXPECT_EQ(processed, 0);
        if (m.pelSize == 1) {
            EXPECT_EQ(qip_pelSampleWindow8(&s, &d, c.xStep, c.yStep), QIP_E_SAMPLE_ARG);
        }
        EXPECT_TRUE(sameBytes(sp.bytes(), sourceBefore));
        EXPECT_TRUE(sameBytes(dp.bytes(), destinationBefore));
        EXPECT_TRUE(zt::sameWindow(s, sourceRecord));
        EXPECT_TRUE(zt::sameWindow(d, destinationRecord));
    }
    EXPECT_LT(m.core(nullptr, nullptr, 1, 1, nullptr), 0);
}

// A source window holding no whole block across, and steps so large that
// none fits: nothing is written, processed stays 0, the call succeeds.
TEST_P(SampleMember, WindowWithoutWholeBlocksWritesNothing) {
    const Member& m = GetParam();
    struct Case {
        int32_t sx, sw, xStep, dx;
    };
    const Case cases[] = {{1, 1, 4, 0}, {3, 2, 4, 0}, {-5, 10, INT32_MAX, -1}, {0, 8, INT32_MAX, 0}};
    Rng rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.sx) + " width " + std::to_string(c.sw) + " step " +
                     std::to_string(c.xStep));
        Plane sp(c.sw, 3, m.pelSize, rng);
        Plane dp(4, 3, m.pelSize, rng);
        const qimg_window s = sp.window(0, 0, c.sw, 3, c.sx, 0);
        qimg_window d = dp.window(0, 0, 4, 3, c.dx, 0);
        const Bytes before = dp.bytes();
        zt::HookScope hook(false);
        int32_t processed = -7;
        EXPECT_EQ(m.core(&s, &d, c.xStep, 1, &processed), 0);
        EXPECT_EQ(processed, 0);
        EXPECT_TRUE(sameBytes(dp.bytes(), before));
        EXPECT_TRUE(zt::HookScope::asked().empty()) << "the gate runs only for a non-empty region";
    }
}

// The 8-bit member asks the hook about "qip_pelSample" (no 8), the 16-bit one
// about "qip_pelSample16"; inhibited or not the pixels are the same, since
// an accelerated entry that takes the work writes what the portable kernel
// writes.
TEST_P(SampleMember, GateAsksTheMembersRoutineName) {
    const Member& m = GetParam();
    for (bool inhibit : {true, false}) {
        SCOPED_TRACE(inhibit ? "inhibited" : "not inhibited");
        Rng rng(inhibit ? 11 : 12);
        Plane sp(12, 9, m.pelSize, rng);
        Plane dp(12, 9, m.pelSize, rng);
        const View src = wholePlane(sp, -3, 2);
        const View dst = wholePlane(dp, -3, 0);
        const Bytes want = expectedAfter(src, sp.bytes(), dst, dp.bytes(), 3, 2);

        zt::HookScope hook(inhibit);
        qimg_window d = dst.window;
        int32_t processed = 0;
        ASSERT_EQ(m.core(&src.window, &d, 3, 2, &processed), 0);
        EXPECT_EQ(zt::HookScope::asked(), std::vector<std::wstring>{m.routine});
        EXPECT_TRUE(sameBytes(dp.bytes(), want));

        qimg_image source = zt::imageOn(sp, -3, 2);
        qimg_image destination = zt::unboundImage();
        ASSERT_EQ(m.image(&source, &destination, 3, 2), 0);
        EXPECT_EQ(zt::HookScope::asked(), (std::vector<std::wstring>{m.routine, m.routine}));
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
    if (m.pelSize == 1) {
        Rng rng(13);
        Plane sp(6, 6, 1, rng);
        Plane dp(6, 6, 1, rng);
        zt::HookScope hook(true);
        qimg_window s = sp.window(0, 0), d = dp.window(0, 0);
        ASSERT_EQ(qip_pelSampleWindow8(&s, &d, 2, 2), 0);
        EXPECT_EQ(zt::HookScope::asked(), std::vector<std::wstring>{L"qip_pelSample"});
    }

    Rng rng(14);
    Plane sp(8, 8, m.pelSize, rng);
    Plane dp(4, 4, m.pelSize, rng);
    qimg_window s = sp.window(0, 0), d = dp.window(0, 0);
    const Bytes sourceBefore = sp.bytes(), destinationBefore = dp.bytes();
    const Plane dpBefore = dp;
    const auto accel = m.pelSize == 1 ? pelSampleAccel8 : pelSampleAccel16;
    const auto kernel = m.pelSize == 1 ? pelSampleKernel8 : pelSampleKernel16;
    // The accelerated entry either declines without touching anything or
    // writes what the portable kernel writes; the source stays as it was.
    const int32_t answer = accel(&s, &d, 2, 2);
    EXPECT_TRUE(answer == QIP_E_NO_ACCEL || answer == 0) << answer;
    EXPECT_TRUE(sameBytes(sp.bytes(), sourceBefore));
    if (answer == QIP_E_NO_ACCEL) {
        EXPECT_TRUE(sameBytes(dp.bytes(), destinationBefore));
    } else {
        Plane viaKernel = dpBefore;
        qimg_window dk = viaKernel.window(0, 0);
        ASSERT_EQ(kernel(&s, &dk, 2, 2), 0);
        EXPECT_TRUE(sameBytes(dp.bytes(), viaKernel.bytes()));
    }
}

// ---------------------------------------------------------------------------
// Image level

// An unbound destination becomes the whole-block rectangle of the source
// (offset and size), every pixel of it is written, and its transform follows;
// a source that gives a width or height of -1 is refused before any buffer.
TEST_P(SampleMember, UnboundDestinationIsTheWholeBlockRectangle) {
    const Member& m = GetParam();
    Rng rng(2024);
    int refused = 0, empty = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t xStep = uniform(rng, 1, 7), yStep = uniform(rng, 1, 7);
        Plane sp(uniform(rng, 1, 25), uniform(rng, 1, 18), m.pelSize, rng);
        const int32_t ox = uniform(rng, -30, 30), oy = uniform(rng, -30, 30);
        const View src = wholePlane(sp, ox, oy);
        const qstd_rect32 blocks = modelBlocks(src.window, xStep, yStep);
        SCOPED_TRACE("trial " + std::to_string(trial) + " steps " + std::to_string(xStep) + ", " +
                     std::to_string(yStep) + " source " + zt::describe(src.window));

        qimg_image source = zt::imageOn(sp, ox, oy);
        zt::setImageFromClient(source, kSourceXform);
        qimg_image destination = zt::unboundImage();
        const Bytes sourceBefore = sp.bytes();
        const int64_t live = zemtest_liveAllocations();
        const int32_t status = m.image(&source, &destination, xStep, yStep);
        int32_t bound = -1;
        ASSERT_EQ(qimg_image_getIsBound(&destination, &bound), 0);
        if (blocks.width < 0 || blocks.height < 0) {
            ++refused;
            EXPECT_EQ(status, QIP_E_SAMPLE_ARG);
            EXPECT_EQ(bound, 0);
            EXPECT_EQ(zemtest_liveAllocations(), live);
        } else {
            ASSERT_EQ(status, 0);
            ASSERT_EQ(bound, 1);
            expectImageSampled(destination, src, sourceBefore, blocks, xStep, yStep);
            if (blocks.width == 0 || blocks.height == 0) {
                ++empty;
                EXPECT_TRUE(sameXform(zt::imageFromClient(destination), qmath_xformLinear{1, 0, 0, 1, 0, 0}));
            } else {
                const double ia = 1.0 / xStep, ib = 1.0 / yStep;
                const qmath_xformLinear map{ia, 0, 0, ib, xStep % 2 ? 0.0 : 0.5 * ia, yStep % 2 ? 0.0 : 0.5 * ib};
                zt::expectLinear(zt::imageFromClient(destination), zt::compose(map, kSourceXform));
            }
        }
        EXPECT_TRUE(sameBytes(sp.bytes(), sourceBefore));
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(empty, 0);
}

// The transform numbers, composed after the source's: m = 1/a, 1/b; tx = 0.5/a
// for even a, 0 for odd a, likewise ty. The map takes the centre of each
// representative pixel to the centre of its destination pixel.
TEST_P(SampleMember, TransformFollowsTheSteps) {
    const Member& m = GetParam();
    struct Case {
        int32_t a, b;
        double m11, m22, tx, ty;
    };
    const Case cases[] = {
        {1, 1, 1.0, 1.0, 0.0, 0.0},    {2, 3, 0.5, 1.0 / 3, 0.25, 0.0},         {3, 2, 1.0 / 3, 0.5, 0.0, 0.25},
        {4, 5, 0.25, 0.2, 0.125, 0.0}, {6, 7, 1.0 / 6, 1.0 / 7, 1.0 / 12, 0.0}, {8, 4, 0.125, 0.25, 0.0625, 0.125},
    };
    Rng rng(8);
    for (const Case& c : cases) {
        SCOPED_TRACE("steps " + std::to_string(c.a) + ", " + std::to_string(c.b));
        Plane sp(24, 24, m.pelSize, rng);
        qimg_image source = zt::imageOn(sp, -5, 3);
        zt::setImageFromClient(source, kSourceXform);
        qimg_image destination = zt::unboundImage();
        ASSERT_EQ(m.image(&source, &destination, c.a, c.b), 0);
        const qmath_xformLinear map{c.m11, 0, 0, c.m22, c.tx, c.ty};
        zt::expectLinear(zt::imageFromClient(destination), zt::compose(map, kSourceXform));
        EXPECT_TRUE(sameXform(zt::imageFromClient(source), kSourceXform));

        for (int64_t u = -3; u <= 3; ++u) {
            EXPECT_NEAR(c.m11 * (u * c.a + (c.a - 1) / 2 + 0.5) + c.tx, u + 0.5, 1e-12);
            EXPECT_NEAR(c.m22 * (u * c.b + (c.b - 1) / 2 + 0.5) + c.ty, u + 0.5, 1e-12);
        }
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
}

// A bound destination meeting part of the whole-block rectangle: only the
// overlap is written, size and offset stay, the transform is replaced. One
// that misses it: nothing written, success, transform untouched.
TEST_P(SampleMember, BoundDestination) {
    const Member& m = GetParam();
    Rng rng(21);
    Plane sp(20, 12, m.pelSize, rng);
    const View src = wholePlane(sp, 3, -4);  // blocks of (3, 2): columns 1..6, rows -2..3
    qimg_image source = zt::imageOn(sp, 3, -4);
    zt::setImageFromClient(source, kSourceXform);

    struct Case {
        const char* what;
        int32_t x, y;
        int64_t written;
    };
    const Case cases[] = {{"overlapping part", 4, 1, 9}, {"missing", 7, 1, 0}, {"missing below", 1, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane dp(5, 5, m.pelSize, 6, rng);
        const View dst = wholePlane(dp, c.x, c.y);
        qimg_image destination = zt::imageOn(dp, c.x, c.y);
        zt::setImageFromClient(destination, kMarkXform);
        int64_t written = 0;
        const Bytes want = expectedAfter(src, sp.bytes(), dst, dp.bytes(), 3, 2, &written);
        ASSERT_EQ(written, c.written);

        ASSERT_EQ(m.image(&source, &destination, 3, 2), 0);
        EXPECT_TRUE(sameBytes(dp.bytes(), want));
        EXPECT_EQ(destination.offsetX, c.x);
        EXPECT_EQ(destination.offsetY, c.y);
        EXPECT_EQ(destination.width, 5);
        EXPECT_EQ(destination.height, 5);
        if (c.written > 0) {
            zt::expectLinear(zt::imageFromClient(destination),
                             zt::compose(qmath_xformLinear{1.0 / 3, 0, 0, 0.5, 0, 0.25}, kSourceXform));
        } else {
            EXPECT_TRUE(sameXform(zt::imageFromClient(destination), kMarkXform));
        }
        qimg_image_destruct(&destination);
    }
    qimg_image_destruct(&source);
}

// ---------------------------------------------------------------------------
// Rectangle query

// The query answers, for the same images and steps, what the image-level call
// does: the new destination's offset and size when unbound (a width or height
// of -1 being refused by the call), the region written when bound.
TEST_P(SampleMember, QueryEqualsWhatTheImageCallWrites) {
    const Member& m = GetParam();
    Rng rng(4321);
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t xStep = uniform(rng, 1, 7), yStep = uniform(rng, 1, 7);
        Plane sp(uniform(rng, 1, 20), uniform(rng, 1, 14), m.pelSize, rng);
        const int32_t ox = uniform(rng, -20, 20), oy = uniform(rng, -20, 20);
        const View src = wholePlane(sp, ox, oy);
        qimg_image source = zt::imageOn(sp, ox, oy);
        const bool bound = trial % 2 == 0;
        SCOPED_TRACE("trial " + std::to_string(trial) + (bound ? " bound" : " unbound") + " steps " +
                     std::to_string(xStep) + ", " + std::to_string(yStep) + " source " + zt::describe(src.window));

        qstd_rect32 rect{};
        if (!bound) {
            qimg_image destination = zt::unboundImage();
            ASSERT_EQ(qip_pelSample_getOneSourceDestRect(&source, &destination, xStep, yStep, &rect), 0);
            EXPECT_TRUE(sameRect(rect, modelBlocks(src.window, xStep, yStep)));
            const int32_t status = m.image(&source, &destination, xStep, yStep);
            if (rect.width < 0 || rect.height < 0) {
                EXPECT_EQ(status, QIP_E_SAMPLE_ARG);
            } else {
                ASSERT_EQ(status, 0);
                expectImageSampled(destination, src, sp.bytes(), rect, xStep, yStep);
            }
            qimg_image_destruct(&destination);
        } else {
            const int32_t dw = uniform(rng, 1, 8), dh = uniform(rng, 1, 8);
            const int32_t dx = static_cast<int32_t>(floorDiv(ox, xStep)) + uniform(rng, -5, 5);
            const int32_t dy = static_cast<int32_t>(floorDiv(oy, yStep)) + uniform(rng, -5, 5);
            Plane dp(dw, dh, m.pelSize, rng);
            const View dst = wholePlane(dp, dx, dy);
            qimg_image destination = zt::imageOn(dp, dx, dy);
            ASSERT_EQ(qip_pelSample_getOneSourceDestRect(&source, &destination, xStep, yStep, &rect), 0);

            const Bytes before = dp.bytes();
            ASSERT_EQ(m.image(&source, &destination, xStep, yStep), 0);
            // Written: exactly the pixels inside the answer, as the model has them.
            const Bytes after = dp.bytes();
            const Bytes model = expectedAfter(src, sp.bytes(), dst, before, xStep, yStep);
            ASSERT_TRUE(sameBytes(after, model));
            for (int32_t r = 0; r < dh; ++r) {
                for (int32_t c = 0; c < dw; ++c) {
                    const int64_t X = dx + c, Y = dy + r;
                    const bool inAnswer = X >= rect.x && X < int64_t{rect.x} + rect.width && Y >= rect.y &&
                                          Y < int64_t{rect.y} + rect.height;
                    const bool inModel = blockInside(X, ox, sp.cols(), xStep) && blockInside(Y, oy, sp.rows(), yStep);
                    EXPECT_EQ(inAnswer, inModel) << "pixel " << X << ", " << Y << " answer " << zt::describe(rect);
                }
            }
            if (rect.width > 0 || rect.height > 0) {
                EXPECT_GT(rect.width, 0);
                EXPECT_GT(rect.height, 0);
            }
            qimg_image_destruct(&destination);
        }
        qimg_image_destruct(&source);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, SampleMember, ::testing::ValuesIn(kMembers), zt::ParamName());

// Which source pixel each block gives, and the destination's offset and size,
// for sources one row high (hand-checked): the representative is the middle
// pixel for odd steps and the one just before the middle for even ones; a
// partial block at either end is dropped.
TEST(SampleImage, RepresentativeAndWholeBlocks) {
    struct Case {
        int32_t x, width, step;
        int32_t offset, size;
        std::vector<int32_t> columns;  // source image columns taken
    };
    const Case cases[] = {
        {0, 12, 1, 0, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0, 12, 2, 0, 6, {0, 2, 4, 6, 8, 10}},
        {0, 12, 3, 0, 4, {1, 4, 7, 10}},
        {0, 12, 4, 0, 3, {1, 5, 9}},
        {0, 12, 6, 0, 2, {2, 8}},
        {0, 13, 5, 0, 2, {2, 7}},
        {1, 7, 2, 1, 3, {2, 4, 6}},
        {-5, 4, 2, -2, 1, {-4}},
        {-7, 9, 3, -2, 2, {-5, -2}},
        {3, 2, 4, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " width " + std::to_string(c.width) + " step " +
                     std::to_string(c.step));
        Rng rng(1);
        Plane sp(c.width, 1, 1, rng);
        for (int32_t i = 0; i < c.width; ++i) *sp.at(i, 0) = static_cast<unsigned char>(100 + c.x + i);
        qimg_image source = zt::imageOn(sp, c.x, 0);
        qimg_image destination = zt::unboundImage();
        qstd_rect32 rect{};
        ASSERT_EQ(qip_pelSample_getOneSourceDestRect(&source, &destination, c.step, 1, &rect), 0);
        EXPECT_TRUE(sameRect(rect, qstd_rect32{c.offset, 0, c.size, 1}));
        ASSERT_EQ(qip_pelSample8(&source, &destination, c.step, 1), 0);
        qimg_window w{};
        ASSERT_EQ(qimg_window_init(&w, &destination), 0);
        EXPECT_EQ(w.x, c.offset);
        ASSERT_EQ(w.width, c.size);
        for (int32_t j = 0; j < w.width; ++j)
            EXPECT_EQ(static_cast<const unsigned char*>(w.data)[j], 100 + c.columns[static_cast<size_t>(j)]);
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
}

// No whole block across: width 0 (x = 3, width 2, step 4: two partial
// blocks) or -1 (x = 1, width 1, step 4: inside one block). The query answers
// both; an unbound destination becomes a bound empty image for 0 and is
// refused for -1; a bound destination is left alone either way.
TEST(SampleQuery, NoWholeBlockGivesWidthZeroOrMinusOne) {
    struct Case {
        int32_t x, width;
        int32_t offset, size;
    };
    const Case cases[] = {{3, 2, 1, 0}, {1, 1, 1, -1}, {-5, 2, -1, 0}, {-2, 1, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " width " + std::to_string(c.width));
        Rng rng(2);
        Plane sp(c.width, 8, 1, rng);
        qimg_image source = zt::imageOn(sp, c.x, 0);

        qimg_image unbound = zt::unboundImage();
        qstd_rect32 rect{};
        ASSERT_EQ(qip_pelSample_getOneSourceDestRect(&source, &unbound, 4, 2, &rect), 0);
        EXPECT_TRUE(sameRect(rect, qstd_rect32{c.offset, 0, c.size, 4}));
        const int64_t live = zemtest_liveAllocations();
        const int32_t status = qip_pelSample8(&source, &unbound, 4, 2);
        int32_t bound = -1;
        ASSERT_EQ(qimg_image_getIsBound(&unbound, &bound), 0);
        if (c.size < 0) {
            EXPECT_EQ(status, QIP_E_SAMPLE_ARG);
            EXPECT_EQ(bound, 0);
            EXPECT_EQ(zemtest_liveAllocations(), live);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(bound, 1);
            EXPECT_EQ(unbound.offsetX, c.offset);
            EXPECT_EQ(unbound.width, 0);
            EXPECT_EQ(unbound.height, 4);
            EXPECT_TRUE(sameXform(zt::imageFromClient(unbound), qmath_xformLinear{1, 0, 0, 1, 0, 0}));
        }
        qimg_image_destruct(&unbound);

        Plane dp(4, 4, 1, rng);
        qimg_image destination = zt::imageOn(dp, c.offset - 1, 0);
        zt::setImageFromClient(destination, kMarkXform);
        const Bytes before = dp.bytes();
        ASSERT_EQ(qip_pelSample_getOneSourceDestRect(&source, &destination, 4, 2, &rect), 0);
        EXPECT_EQ(rect.width, 0);
        EXPECT_EQ(rect.height, 0);
        EXPECT_EQ(qip_pelSample8(&source, &destination, 4, 2), 0);
        EXPECT_TRUE(sameBytes(dp.bytes(), before));
        EXPECT_TRUE(sameXform(zt::imageFromClient(destination), kMarkXform));
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
}

}  // namespace
