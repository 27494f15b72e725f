// Expand against a per-pixel reference model: destination pixel (X, Y) of
// the region takes source pixel (floor(X / a), floor(Y / b)); every other
// byte, the source and the caller's records stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "expand/expand.h"
#include "support/testing.h"

namespace {

using zt::Plane;

// The region an Expand call writes.
zt::Box expandRegion(const qimg_window& s, const qimg_window& d, int32_t a, int32_t b) {
    return zt::meet(zt::boxOf(d), zt::scaled(zt::boxOf(s), a, b));
}

// The saved bytes begin with the guard, so pixel (0, 0) is at index kGuard. The column is added
// unscaled, which holds for one-byte pixels only.
unsigned char snapshotAt(const Plane& p, const std::vector<unsigned char>& bytes, int32_t col, int32_t row) {
    return bytes[Plane::kGuard + static_cast<size_t>(int64_t{row} * p.stride() + col)];
}

// Compares the destination plane after an Expand from window s (over src)
// into window d (over dst) with the model; `before` is dst's earlier bytes.
void expectExpanded(const Plane& src, const qimg_window& s, const Plane& dst, const qimg_window& d,
                    const std::vector<unsigned char>& before, int32_t a, int32_t b) {
    ASSERT_TRUE(dst.guardsIntact());
    const zt::Box r = expandRegion(s, d, a, b);
    int mismatches = 0;
    for (int32_t row = 0; row < dst.rows(); ++row) {
        for (int32_t col = 0; col < dst.cols(); ++col) {
            const int64_t X = int64_t{d.x} + (col - d.rootX);
            const int64_t Y = int64_t{d.y} + (row - d.rootY);
            const bool inWindow = col >= d.rootX && col < d.rootX + d.width && row >= d.rootY &&
                                  row < d.rootY + d.height;
            uint32_t expected = snapshotAt(dst, before, col, row);
            if (inWindow && r.has(X, Y)) {
                const int64_t sx = zt::floorDiv(X, a), sy = zt::floorDiv(Y, b);
                expected = src.get(static_cast<int32_t>(s.rootX + (sx - s.x)),
                                   static_cast<int32_t>(s.rootY + (sy - s.y)));
            }
            if (dst.get(col, row) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "buffer pixel (" << col << ", " << row << "), image (" << X << ", " << Y
                              << "): " << dst.get(col, row) << " instead of " << expected;
        }
    }
}

// A window of up to maxSize pixels square at a random image position within
// maxPos of the origin.
zt::RandomWindow randomWindow(zt::Rng& rng, int32_t maxSize, int32_t maxPos) {
    const int32_t x = zt::uniform(rng, -maxPos, maxPos), y = zt::uniform(rng, -maxPos, maxPos);
    return zt::randomWindow(rng, maxSize, x, y, false);
}

TEST(ExpandWindow, MatchesModelOnRandomWindows) {
    zt::Rng rng(20261222);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const int32_t a = zt::uniform(rng, 1, 5), b = zt::uniform(rng, 1, 5);
        zt::RandomWindow src = randomWindow(rng, 9, 12);
        zt::RandomWindow dst = randomWindow(rng, 30, 40);
        const qimg_window s = src.window, d = dst.window;
        const std::vector<unsigned char> sourceBefore = src.plane.bytes(), before = dst.plane.bytes();
        SCOPED_TRACE(testing::Message() << "iteration " << iteration << " a " << a << " b " << b << " source "
                                        << zt::describe(s) << " destination " << zt::describe(d));

        ASSERT_EQ(qip_pelExpandWindow8(&src.window, &dst.window, a, b), 0);
        EXPECT_TRUE(zt::sameWindow(src.window, s));
        EXPECT_TRUE(zt::sameWindow(dst.window, d));
        EXPECT_EQ(src.plane.bytes(), sourceBefore);
        expectExpanded(src.plane, s, dst.plane, d, before, a, b);
        if (HasFailure()) return;
    }
}

// Two windows over one buffer either are refused by the overlap check with
// nothing written, or give what the same call gives on separate buffers.
TEST(ExpandWindow, OneBufferRefusesOverlapOrMatchesSeparateBuffers) {
    zt::Rng rng(7);
    int refused = 0, ran = 0;
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const int32_t a = zt::uniform(rng, 1, 4), b = zt::uniform(rng, 1, 4);
        Plane shared(24, 24, 1, 24 + zt::uniform(rng, 0, 3), rng);
        // The position is drawn after the size, from 0 to 24 minus the size, so the window stays
        // inside the shared plane. The image position is drawn separately and has no bearing on
        // whether the buffers overlap.
        auto pick = [&](int32_t maxSize) {
            const int32_t w = zt::uniform(rng, 0, maxSize), h = zt::uniform(rng, 0, maxSize);
            return shared.window(zt::uniform(rng, 0, 24 - w), zt::uniform(rng, 0, 24 - h), w, h,
                                 zt::uniform(rng, -8, 8), zt::uniform(rng, -8, 8));
        };
        qimg_window s = pick(8), d = pick(20);
        Plane separateSource = shared, separateDestination = shared;
        qimg_window s2 = s, d2 = d;
        // A copied record still points into the shared plane. It is redirected to the same pixel
        // of its own copy, so the second call has the same geometry but no common memory.
        s2.data = separateSource.at(s.rootX, s.rootY);
        d2.data = separateDestination.at(d.rootX, d.rootY);
        const std::vector<unsigned char> before = shared.bytes();

        const int32_t status = qip_pelExpandWindow8(&s, &d, a, b);
        // The test does not predict which placements are refused. It accepts either outcome and
        // holds each to its own rule: unchanged bytes after a refusal, or the separate-buffer
        // result after success.
        if (status == QFAM_E_OVERLAP) {
            ++refused;
            EXPECT_EQ(shared.bytes(), before);
            continue;
        }
        ++ran;
        ASSERT_EQ(status, 0);
        ASSERT_EQ(qip_pelExpandWindow8(&s2, &d2, a, b), 0);
        // Whole buffers are compared. The separate destination began as a copy of the shared
        // plane, so this also shows that the source pixels in the shared one were left alone.
        ASSERT_EQ(shared.bytes(), separateDestination.bytes()) << "iteration " << iteration;
    }
    // Both outcomes must have occurred, or one of the two rules above would have passed without
    // being tried.
    EXPECT_GT(refused, 0);
    EXPECT_GT(ran, 0);
}

// What one call allocates: the stand-in's live allocations, read before the
// call and at every kernel dispatch (the optimization hook is asked at each),
// so that a temporary released before the call returns still shows.
struct Allocations {
    int32_t status = 0;
    int64_t peak = 0;     // most allocations alive at a dispatch, beyond those before the call
    int64_t left = 0;     // allocations alive after the call, beyond those before it
    int64_t largest = 0;  // bytes of the largest allocation the call made
    int dispatches = 0;   // times the hook was asked
};

// The hook is a plain function pointer that receives nothing but the routine name, so the probe
// passes its state through globals. Only one measurement can therefore run at a time.
Allocations probed;
int64_t probeBase = 0;
bool probeInhibits = false;

// A nonzero answer inhibits the accelerated kernel and sends the dispatch to the portable one. The
// peak is sampled here because a temporary freed before the call returns would not show in the
// count taken afterwards.
int32_t probeHook(const wchar_t*) {
    probed.peak = std::max(probed.peak, zemtest_liveAllocations() - probeBase);
    ++probed.dispatches;
    return probeInhibits ? 1 : 0;
}

// `portable`: every dispatch goes to the portable kernel.
template <class Call>
Allocations allocationsOf(Call&& call, bool portable) {
    probed = Allocations{};
    probeInhibits = portable;
    probeBase = zemtest_liveAllocations();
    // The result is dropped on purpose: reading it here starts a new record, so the later reading
    // covers this call and not the test's own planes.
    zemtest_largestAllocation();
    // The earlier hook is put back once the call returns, so a hook set by the surrounding test
    // stays in force.
    const qprt_optimizationInhibitedFn before = qprt_isOptimizationInhibitedFP;
    qprt_isOptimizationInhibitedFP = probeHook;
    probed.status = call();
    qprt_isOptimizationInhibitedFP = before;
    probed.left = zemtest_liveAllocations() - probeBase;
    probed.largest = zemtest_largestAllocation();
    return probed;
}

// Cases worth naming, each run with the accelerated and the portable kernel:
// the region, the pixels, nothing allocated, the hook asked once.
struct EdgeCase {
    const char* name;
    qstd_rect32 source;
    qstd_rect32 destination;
    int32_t a, b;
    // The expected region, worked out by hand in image coordinates. It is compared with
    // expandRegion, so the model is tested as well as the code.
    qstd_rect32 region;
};

// In the case with partial blocks on all four sides, source {-2, -2, 5, 5} by 3 and 4 becomes {-6,
// -8, 15, 20}. The destination starts one pixel inside that on the left and top and ends inside it
// on the right and bottom, so the region is the whole destination.
const EdgeCase kEdgeCases[] = {
    {"factors 1 1", {0, 0, 4, 3}, {1, 1, 5, 5}, 1, 1, {1, 1, 3, 2}},
    {"2 3 whole source", {0, 0, 4, 2}, {0, 0, 8, 6}, 2, 3, {0, 0, 8, 6}},
    {"3 1 no row copies", {0, 0, 3, 2}, {0, 0, 9, 2}, 3, 1, {0, 0, 9, 2}},
    {"partial block at the right", {0, 0, 4, 1}, {0, 0, 5, 1}, 2, 1, {0, 0, 5, 1}},
    {"region smaller than a block", {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2, {0, 0, 1, 1}},
    {"shifted by one column", {0, 0, 4, 1}, {1, 0, 5, 1}, 2, 1, {1, 0, 5, 1}},
    {"unequal factors on whole blocks", {0, 0, 2, 2}, {0, 0, 4, 6}, 2, 3, {0, 0, 4, 6}},
    {"unequal factors cut", {0, 0, 2, 2}, {0, 0, 4, 4}, 2, 3, {0, 0, 4, 4}},
    {"negative coordinates cut", {-3, 0, 3, 1}, {-5, 0, 5, 1}, 2, 1, {-5, 0, 5, 1}},
    {"negative coordinates on blocks", {-2, 0, 2, 1}, {-4, 0, 4, 1}, 2, 1, {-4, 0, 4, 1}},
    {"partial blocks on all four sides", {-2, -2, 5, 5}, {-5, -7, 13, 12}, 3, 4, {-5, -7, 13, 12}},
    {"inside one block off its edges", {-2, -2, 5, 5}, {-8, 5, 3, 2}, 4, 4, {-8, 5, 3, 2}},
    {"empty intersection", {0, 0, 2, 2}, {10, 10, 4, 4}, 2, 2, {10, 10, 0, 0}},
    {"source without columns", {0, 0, 0, 3}, {0, 0, 4, 4}, 2, 2, {0, 0, 0, 0}},
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ExpandEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(ExpandEdge, WritesTheRegionInPlace) {
    const EdgeCase& c = GetParam();
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable kernel" : "accelerated kernel");
        zt::Rng rng(3);
        Plane src(c.source.width + 2, c.source.height + 2, 1, rng);
        Plane dst(c.destination.width + 2, c.destination.height + 2, 1, rng);
        qimg_window s = src.window(1, 1, c.source.width, c.source.height, c.source.x, c.source.y);
        qimg_window d = dst.window(1, 1, c.destination.width, c.destination.height, c.destination.x, c.destination.y);
        const zt::Box r = expandRegion(s, d, c.a, c.b);
        EXPECT_EQ(r.x, c.region.x);
        EXPECT_EQ(r.y, c.region.y);
        EXPECT_EQ(r.w, c.region.width);
        EXPECT_EQ(r.h, c.region.height);

        const std::vector<unsigned char> before = dst.bytes();
        int32_t processed = -1;
        const Allocations probe = allocationsOf([&] { return pelExpandWindowCore8(&s, &d, c.a, c.b, &processed); },
                                                portable);
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(probe.peak, 0);
        EXPECT_EQ(probe.left, 0);
        EXPECT_EQ(probe.largest, 0);
        // One gate run for the whole region, however many pieces it has.
        EXPECT_EQ(probe.dispatches, r.w > 0 && r.h > 0 ? 1 : 0);
        EXPECT_EQ(processed, r.w > 0 && r.h > 0 ? 1 : 0);
        expectExpanded(src, s, dst, d, before, c.a, c.b);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandEdge, testing::ValuesIn(kEdgeCases), zt::ParamName());

// Factors from 1 to 2^24 with small destination windows placed on block
// corners, one pixel into a block, just before a block edge (so the window
// straddles it) and across the enlarged source's edge, at negative and
// positive coordinates: each call, on either kernel, writes the model's
// pixels, nothing else, and allocates nothing. The cost of a call follows
// the pixels it writes, not the factors.
TEST(ExpandWindow, AnyFactorPaintsSmallWindowsInPlace) {
    const std::pair<int32_t, int32_t> factors[] = {
        {1, 1},
        {2, 3},
        {7, 5},
        {64, 1},
        {1000, 1000},
        {100000, 3},
        {1, 1 << 20},
        {1 << 20, 1 << 20},
        {(1 << 24) - 1, 1 << 24},
        {1 << 24, 1 << 24},
    };
    // Where the window's first pixel lies: block (bx, by) of the enlarged
    // source, plus `into` pixels (a negative value: before the block's edge).
    struct Placement {
        int32_t bx, by, into;
    };
    const Placement placements[] = {
        {-3, -2, 0}, {-3, -2, 1}, {0, 0, 0},    {0, 0, -3}, {1, -1, 1},
        {2, 1, -1},  {-1, 2, -4}, {-3, -2, -4}, {6, 5, -4}, {-4, -3, 1} /* across the source's edge, outside */};
    const std::pair<int32_t, int32_t> sizes[] = {{8, 8}, {1, 1}, {3, 17}, {40, 2}};
    zt::Rng rng(2024);
    Plane src(6, 5, 1, rng);
    const qimg_window s = src.window(-3, -2);  // enlarged: {-3a, -2b, 6a, 5b}
    for (const auto& [a, b] : factors)
        for (const Placement& at : placements)
            for (const auto& [w, h] : sizes)
                for (bool portable : {false, true}) {
                    const int64_t x = int64_t{at.bx} * a + at.into, y = int64_t{at.by} * b + at.into;
                    Plane dst(w + 3, h + 2, 1, w + 5, rng);
                    qimg_window d = dst.window(2, 1, w, h, static_cast<int32_t>(x), static_cast<int32_t>(y));
                    SCOPED_TRACE(testing::Message() << "a " << a << " b " << b << " destination " << zt::describe(d)
                                                    << (portable ? " portable" : " accelerated"));
                    const std::vector<unsigned char> before = dst.bytes();
                    qimg_window s2 = s;
                    const Allocations probe = allocationsOf([&] { return qip_pelExpandWindow8(&s2, &d, a, b); },
                                                            portable);
                    ASSERT_EQ(probe.status, 0);
                    EXPECT_EQ(probe.peak, 0);
                    EXPECT_EQ(probe.left, 0);
                    EXPECT_EQ(probe.largest, 0);
                    expectExpanded(src, s, dst, d, before, a, b);
                    if (HasFailure()) return;
                }
}

TEST(ExpandWindow, SpelledOutPixels) {
    // 10 20 30 40 at x 0..3, destination x 1..5, factor 2 across.
    unsigned char source[4] = {10, 20, 30, 40};
    // The image is bound to the middle five bytes, so the first and last act as guards and must
    // still be 0 at the end.
    unsigned char destination[7] = {0, 0, 0, 0, 0, 0, 0};
    qimg_image si = zt::unboundImage(), di = zt::unboundImage();
    ASSERT_EQ(qimg_image_assignExternal(&si, 1, 4, 1, 4, source), 0);
    ASSERT_EQ(qimg_image_assignExternal(&di, 1, 5, 1, 5, destination + 1), 0);
    di.offsetX = 1;
    // The windows are made after the offset is set, because they take their image position from
    // the image record at that moment.
    qimg_window s{}, d{};
    ASSERT_EQ(qimg_window_init(&s, &si), 0);
    ASSERT_EQ(qimg_window_init(&d, &di), 0);
    ASSERT_EQ(qip_pelExpandWindow8(&s, &d, 2, 1), 0);
    // X 1 is the second half of block 0 and gives a single 10; X 2 and 3 give 20, X 4 and 5 give
    // 30. The 40 would start at X 6, past the window.
    const unsigned char expected[7] = {0, 10, 20, 20, 30, 30, 0};
    EXPECT_EQ(std::memcmp(destination, expected, sizeof expected), 0);
}

TEST(ExpandWindow, KernelRunsWithAndWithoutTheHook) {
    zt::Rng rng(11);
    Plane src(5, 4, 1, rng);
    for (bool inhibit : {false, true}) {
        Plane dst(10, 12, 1, rng);
        const std::vector<unsigned char> before = dst.bytes();
        qimg_window s = src.window(0, 0), d = dst.window(0, 0);
        // A scope for each pass gives each its own list of names, which is why one entry is
        // expected both times. The name must be the same whether the answer inhibits or not.
        zt::HookScope hook(inhibit);
        ASSERT_EQ(qip_pelExpandWindow8(&s, &d, 2, 3), 0);
        ASSERT_EQ(zt::HookScope::asked().size(), 1u);
        EXPECT_EQ(zt::HookScope::asked()[0], L"qip_pelExpand");
        expectExpanded(src, s, dst, d, before, 2, 3);
    }
}

// ---- image level ------------------------------------------------------------

// A source transform that is neither diagonal nor without translation, so a
// wrong composition order shows.
const qmath_xformLinear kSourceXform{0.5, 0.25, -0.75, 2.0, 3.0, -7.0};

// The scaling is applied after the source's transform, so everything that yields x, including m12
// and tx, is multiplied by a, and the rest by b. For 2 and 3 the result is {1, 0.5, -2.25, 6, 6,
// -21}; the opposite order would leave the translation unscaled.
qmath_xformLinear expandedXform(int32_t a, int32_t b) {
    const qmath_xformLinear& s = kSourceXform;
    return qmath_xformLinear{a * s.m11, a * s.m12, b * s.m21, b * s.m22, a * s.tx, b * s.ty};
}

TEST(ExpandImage, UnboundDestinationGetsTheEnlargedSource) {
    zt::Rng rng(99);
    for (int iteration = 0; iteration < 300; ++iteration) {
        const int32_t a = zt::uniform(rng, 1, 4), b = zt::uniform(rng, 1, 4);
        Plane src(zt::uniform(rng, 0, 9), zt::uniform(rng, 0, 9), 1, rng);
        const int32_t ox = zt::uniform(rng, -10, 10), oy = zt::uniform(rng, -10, 10);
        qimg_image si = zt::imageOn(src, ox, oy);
        zt::setImageFromClient(si, kSourceXform);
        qimg_image di = zt::unboundImage();
        SCOPED_TRACE(testing::Message() << "a " << a << " b " << b << " source " << src.cols() << "x" << src.rows()
                                        << " at " << ox << ", " << oy);

        ASSERT_EQ(qip_pelExpand8(&si, &di, a, b), 0);
        qimg_window d{};
        ASSERT_EQ(qimg_window_init(&d, &di), 0);
        EXPECT_EQ(di.offsetX, a * ox);
        EXPECT_EQ(di.offsetY, b * oy);
        EXPECT_EQ(d.width, a * src.cols());
        EXPECT_EQ(d.height, b * src.rows());
        for (int32_t Y = 0; Y < d.height; ++Y)
            for (int32_t X = 0; X < d.width; ++X)
                ASSERT_EQ(static_cast<const unsigned char*>(d.data)[int64_t{Y} * d.stride + X], src.get(X / a, Y / b));
        const bool written = src.cols() > 0 && src.rows() > 0;
        zt::expectLinear(zt::imageFromClient(di), written ? expandedXform(a, b) : qmath_xformLinear{1, 0, 0, 1, 0, 0});
        qimg_image_destruct(&di);
        qimg_image_destruct(&si);
    }
}

TEST(ExpandImage, BoundDestinationKeepsItsGeometry) {
    zt::Rng rng(1234);
    for (int iteration = 0; iteration < 500; ++iteration) {
        const int32_t a = zt::uniform(rng, 1, 4), b = zt::uniform(rng, 1, 4);
        Plane src(zt::uniform(rng, 1, 7), zt::uniform(rng, 1, 7), 1, rng);
        Plane dst(zt::uniform(rng, 0, 20), zt::uniform(rng, 0, 20), 1, rng);
        qimg_image si = zt::imageOn(src, zt::uniform(rng, -6, 6), zt::uniform(rng, -6, 6));
        qimg_image di = zt::imageOn(dst, zt::uniform(rng, -25, 25), zt::uniform(rng, -25, 25));
        zt::setImageFromClient(si, kSourceXform);
        const qimg_image di0 = di;
        const std::vector<unsigned char> before = dst.bytes();
        const qimg_window s = src.window(si.offsetX, si.offsetY), d = dst.window(di.offsetX, di.offsetY);

        ASSERT_EQ(qip_pelExpand8(&si, &di, a, b), 0);
        EXPECT_EQ(std::memcmp(&di, &di0, offsetof(qimg_image, imageFromClient)), 0);
        expectExpanded(src, s, dst, d, before, a, b);
        const zt::Box r = expandRegion(s, d, a, b);
        zt::expectLinear(zt::imageFromClient(di),
                         r.w > 0 && r.h > 0 ? expandedXform(a, b) : qmath_xformLinear{1, 0, 0, 1, 0, 0});

        qstd_rect32 query{};
        ASSERT_EQ(qip_pelExpand_getOneSourceDestRect(&si, &di, a, b, &query), 0);
        if (r.w > 0 && r.h > 0) {
            EXPECT_TRUE((query == qstd_rect32{int32_t(r.x), int32_t(r.y), int32_t(r.w), int32_t(r.h)}));
        } else {
            EXPECT_TRUE(query.width == 0 || query.height == 0);
        }
        if (HasFailure()) return;
    }
}

// ---- rectangle query --------------------------------------------------------

TEST(ExpandQuery, AnswersTheRegionAnImageCallWrites) {
    // The source, 10 by 5 at (3, 4), becomes {6, 12, 20, 15} with factors 2 and 3. The bound
    // destination starts at x 10 and cuts off four columns, leaving {10, 12, 16, 15}. For an
    // unbound one the products are returned as they are, so a factor of -2 gives x -6 and width
    // -20.
    zt::Rng rng(2);
    Plane src(10, 5, 1, rng), dst(100, 100, 1, rng);
    qimg_image si = zt::imageOn(src, 3, 4);
    qimg_image bound = zt::imageOn(dst, 10, 10);
    qimg_image unbound = zt::unboundImage();
    struct {
        const char* name;
        const qimg_image* destination;
        int32_t a, b;
        int32_t status;
        qstd_rect32 answer;
    } cases[] = {
        {"unbound", &unbound, 2, 3, 0, {6, 12, 20, 15}},
        {"bound", &bound, 2, 3, 0, {10, 12, 16, 15}},
        {"negative factor, unbound", &unbound, -2, 1, 0, {-6, 4, -20, 5}},
        {"zero factor", &unbound, 0, 1, QIP_E_EXPAND_ARG, {-1, -1, -1, -1}},
        {"beyond 32 bits", &unbound, 1 << 28, 1, QIP_E_EXPAND_ARG, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The -1 values show that a refused query leaves the caller's rectangle untouched.
        qstd_rect32 out{-1, -1, -1, -1};
        EXPECT_EQ(qip_pelExpand_getOneSourceDestRect(&si, c.destination, c.a, c.b, &out), c.status);
        EXPECT_TRUE(out == c.answer) << zt::describe(out);
    }
    qstd_rect32 out{-1, -1, -1, -1};
    EXPECT_EQ(qip_pelExpand_getOneSourceDestRect(&unbound, &bound, 2, 2, &out), QIP_E_UNBOUND);
    EXPECT_TRUE((out == qstd_rect32{-1, -1, -1, -1}));
}

}  // namespace
