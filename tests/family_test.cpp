// The family stand-in services the library relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "support/testing.h"

namespace {

// Each case intersects b into a copy of a, since the call writes its result over its first
// argument. Rectangles that merely touch, such as x 0 to 10 against x 10 to 15, yield the larger
// origins with width and height both zero. In one case both right edges lie past INT32_MAX: starts
// of INT32_MAX - 1 and INT32_MAX - 3 with width 10 must still overlap by 8, which 32-bit edge sums
// cannot represent.
TEST(Rect, IntersectTable) {
    struct {
        qstd_rect32 a, b, result;
        int32_t status;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, 0},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 0}, 0},
        {{-5, -5, 3, 3}, {-4, -6, 10, 2}, {-4, -5, 2, 1}, 0},
        {{0, 0, -1, 5}, {0, 0, 5, 5}, {0, 0, 0, 0}, 0},
        {{0, 0, 5, 5}, {1, 1, 2, -3}, {1, 1, 0, 0}, 0},
        {{INT32_MAX - 1, 0, 10, 1}, {INT32_MAX - 3, 0, 10, 1}, {INT32_MAX - 1, 0, 8, 1}, 0},
        {{INT32_MIN, 0, INT32_MAX, 1}, {-1, 0, INT32_MAX, 1}, {-1, 0, 0, 0}, 0},
        {{-10, 0, INT32_MAX, 1}, {-20, 0, INT32_MAX, 1}, {-10, 0, INT32_MAX - 10, 1}, 0},
        {{INT32_MIN, 0, INT32_MAX, 1}, {INT32_MIN, 0, INT32_MAX, 1}, {INT32_MIN, 0, INT32_MAX, 1}, 0},
    };
    for (const auto& c : cases) {
        qstd_rect32 r = c.a;
        EXPECT_EQ(qstd_rect32_intersect(&r, &c.b), c.status);
        EXPECT_TRUE(r == c.result) << zt::describe(c.a) << " with " << zt::describe(c.b) << " gives "
                                   << zt::describe(r);
    }
}

// qxf_iCeil rounds v up to a multiple of n and qxf_iDiv divides rounding down, so -7 and 2 give -6
// and -4. Results beyond int32_t saturate: INT32_MIN divided by -1 gives INT32_MAX. With a divisor
// of zero both calls hand back v.
TEST(Rounding, CeilDivFloorCeil) {
    struct {
        int32_t v, n, ceil, div;
    } cases[] = {
        {7, 2, 8, 3},
        {-7, 2, -6, -4},
        {6, 3, 6, 2},
        {-6, 3, -6, -2},
        {0, 5, 0, 0},
        {1, 4, 4, 0},
        {-1, 4, 0, -1},
        {INT32_MAX, 2, INT32_MAX, INT32_MAX / 2},
        {INT32_MIN, 1, INT32_MIN, INT32_MIN},
        {INT32_MIN, -1, INT32_MIN, INT32_MAX},
        {5, 0, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qxf_iCeil(c.v, c.n), c.ceil) << c.v << " " << c.n;
        EXPECT_EQ(qxf_iDiv(c.v, c.n), c.div) << c.v << " " << c.n;
    }
    // Against floor division in 64 bits, saturated, over values near zero,
    // near multiples and at both ends of the range, for powers of two (which
    // take shifts and masks) and other divisors of either sign.
    const auto floorDiv = [](int64_t v, int64_t n) { return v / n - (v % n != 0 && (v < 0) != (n < 0) ? 1 : 0); };
    const auto saturate = [](int64_t v) {
        return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)));
    };
    std::vector<int32_t> values;
    for (int32_t v = -70; v <= 70; ++v) values.push_back(v);
    for (int32_t d = 0; d <= 70; ++d) {
        values.push_back(INT32_MIN + d);
        values.push_back(INT32_MAX - d);
    }
    for (const int32_t n : {1, 2, 4, 8, 64, 1 << 30, 3, 5, 7, 100, INT32_MAX, -1, -2, -8, -3, INT32_MIN})
        for (const int32_t v : values) {
            // C++ division drops the fraction toward zero, so floorDiv takes off 1 when there is a
            // remainder and the signs differ: -7 / 2 is -3, corrected to -4. Its 64-bit parameters
            // also keep INT32_MIN / -1 defined.
            const int64_t q = floorDiv(v, n);
            EXPECT_EQ(qxf_iDiv(v, n), saturate(q)) << v << " " << n;
            // Rounding up is floor division of the negated value, negated back and multiplied by
            // |n|: for 7 and 2, floorDiv(-7, 2) is -4, which gives 4 * 2 = 8. The negations need
            // 64 bits because -INT32_MIN does not fit in 32.
            EXPECT_EQ(qxf_iCeil(v, n),
                      saturate(-floorDiv(-int64_t{v}, n < 0 ? -int64_t{n} : n) * (n < 0 ? -int64_t{n} : n)))
                << v << " " << n;
        }
    EXPECT_EQ(qmath_double_floor(-0.5), -1);
    EXPECT_EQ(qmath_double_ceil(-0.5), 0);
    // Doubles outside the int32_t range must come back as the nearer limit; a plain cast of 1e300
    // would be undefined behaviour.
    EXPECT_EQ(qmath_double_floor(1e300), INT32_MAX);
    EXPECT_EQ(qmath_double_ceil(-1e300), INT32_MIN);
}

// ht is an input and the output at once, so its old value must be used before it is overwritten.
// The order shows in the translation: shifting first sends 5 and 7 through the scale, giving 10
// and 21, while the opposite order would leave 5 and 7.
TEST(Xform, ComposeAppliesTheSecondFirst) {
    qmath_xformLinear scale{}, shift{};
    ASSERT_EQ(qmath_xformLinear_initMatrixTransElements(&scale, 2, 0, 0, 3, 0, 0), 0);
    ASSERT_EQ(qmath_xformLinear_initMatrixTransElements(&shift, 1, 0, 0, 1, 5, 7), 0);
    qmath_xformPtrh hs{}, ht{}, r{};
    const int64_t live = zemtest_liveAllocations();
    ASSERT_EQ(qmath_xformPtrhConst_constructLinear(&hs, &scale), 0);
    ASSERT_EQ(qmath_xformPtrhConst_constructLinear(&ht, &shift), 0);
    ASSERT_EQ(qmath_xformPtrhConst_construct(&r), 0);
    // The three constructions account for one allocation each. The composition must not leave an
    // extra one behind, since the count has to return to live after the three destructs.
    EXPECT_EQ(zemtest_liveAllocations(), live + 3);
    // scale after shift: (u, v) -> (2(u + 5), 3(v + 7)); result may alias.
    ASSERT_EQ(qmath_xformPtrhConst_assignCompose(&ht, &hs, &ht), 0);
    qmath_xformLinear m{};
    ASSERT_EQ(qmath_xformPtrhConst_getLinear(&ht, &m), 0);
    EXPECT_EQ(m.m11, 2);
    EXPECT_EQ(m.m22, 3);
    EXPECT_EQ(m.tx, 10);
    EXPECT_EQ(m.ty, 21);
    for (qmath_xformPtrh* h : {&hs, &ht, &r}) EXPECT_EQ(qmath_xformPtrhConst_destruct(h), 0);
    EXPECT_EQ(zemtest_liveAllocations(), live);
}

// Being bound is tied to success: a refused size must leave the image unbound. A zero width or
// height is accepted and still binds, while a width of INT32_MAX with two rows must end in
// QFAM_E_NOMEM.
TEST(Image, AssignNewSizes) {
    struct {
        int32_t pelSize, width, height, status;
    } cases[] = {
        {1, 3, 2, 0},
        {2, 3, 2, 0},
        {1, 0, 5, 0},
        {1, 5, 0, 0},
        {1, -1, 2, QFAM_E_ARG},
        {3, 7, 2, 0},
        {4, 5, 3, 0},
        {6, 9, 2, 0},
        {8, 3, 2, 0},
        {5, 1, 1, QFAM_E_PELSIZE},
        {7, 1, 1, QFAM_E_PELSIZE},
        {9, 1, 1, QFAM_E_PELSIZE},
        {0, 1, 1, QFAM_E_PELSIZE},
        {2, INT32_MAX, 2, QFAM_E_NOMEM},
        {3, INT32_MAX, 2, QFAM_E_NOMEM},
    };
    const int64_t live = zemtest_liveAllocations();
    for (const auto& c : cases) {
        qimg_image img = zt::unboundImage();
        EXPECT_EQ(qimg_image_assignNew(&img, c.pelSize, c.width, c.height), c.status);
        // Starting at -1 makes a query that reports success without writing its answer fail the
        // comparison, which expects 0 or 1.
        int32_t bound = -1;
        ASSERT_EQ(qimg_imageConst_getIsBound(&img, &bound), 0);
        EXPECT_EQ(bound, c.status == 0 ? 1 : 0);
        if (bound) {
            qimg_window w{};
            ASSERT_EQ(qimg_window_init(&w, &img), 0);
            EXPECT_EQ(w.width, c.width);
            EXPECT_EQ(w.height, c.height);
            EXPECT_GE(w.stride, c.width);
            EXPECT_EQ(w.pelSize, c.pelSize);
            // Rows padded to whole pixels and to the 16-byte alignment.
            EXPECT_EQ(int64_t{w.stride} * c.pelSize % 16, 0);
            // A row must be a multiple of both the pixel size and 16 bytes. For 3-byte pixels that
            // is 48 bytes, the largest such step among the sizes here, so 7 pixels (21 bytes) need
            // a stride of at least 16 pixels, with 27 bytes of padding.
            EXPECT_LT((int64_t{w.stride} - c.width) * c.pelSize, 48);
        }
        // Destruct has to succeed on unbound images too, so refused sizes take the same path and
        // the allocation count can be compared once after the loop.
        EXPECT_EQ(qimg_image_destruct(&img), 0);
    }
    EXPECT_EQ(zemtest_liveAllocations(), live);
    qimg_image unbound = zt::unboundImage();
    qimg_window w{};
    EXPECT_EQ(qimg_window_init(&w, &unbound), QFAM_E_UNBOUND);
}

// {-5, -5, 8, 8} ends at 3 on both axes, so {0, 0, 3, 3} is left. The clipped flag tells whether
// the rectangle reached outside, not whether anything remains: the zero-width rectangle inside
// gives an empty result with clipped 0.
TEST(Window, RestrictClipsToTheWindow) {
    zt::Rng rng(1);
    zt::Plane p(10, 8, 1, rng);
    struct {
        qstd_rect32 rect;
        qstd_rect32 result;
        int32_t clipped;
    } cases[] = {
        {{2, 1, 3, 2}, {2, 1, 3, 2}, 0},   {{-5, -5, 8, 8}, {0, 0, 3, 3}, 1}, {{8, 6, 10, 10}, {8, 6, 2, 2}, 1},
        {{20, 20, 2, 2}, {0, 0, 0, 0}, 1}, {{5, 2, 6, 3}, {5, 2, 5, 3}, 1},  // one column beyond the right edge
        {{1, 6, 2, 3}, {1, 6, 2, 2}, 1},                                     // one row below the bottom
        {{0, 0, 10, 8}, {0, 0, 10, 8}, 0},                                   // the whole window
        {{3, 2, 0, 4}, {0, 0, 0, 0}, 0},                                     // inside, without width
        {{3, 2, 4, -1}, {0, 0, 0, 0}, 1},                                    // a negative height is never inside
    };
    for (const auto& c : cases) {
        qimg_window w = p.window(0, 0);
        int32_t clipped = -1;
        ASSERT_EQ(qimg_window_windowRect(&w, &c.rect, &clipped), 0);
        EXPECT_EQ(clipped, c.clipped);
        EXPECT_EQ(w.width, c.result.width);
        EXPECT_EQ(w.height, c.result.height);
        // Position and data move only when pixels are left. An empty result must keep data at the
        // window's first pixel, and the x and y listed for empty cases are not compared.
        if (w.width > 0) {
            EXPECT_EQ(w.x, c.result.x);
            EXPECT_EQ(w.rootX, c.result.x);
            EXPECT_EQ(w.rootY, c.result.y);
            EXPECT_EQ(w.data, static_cast<void*>(p.at(c.result.x, c.result.y)));
        } else {
            EXPECT_EQ(w.data, static_cast<void*>(p.at(0, 0)));
        }
    }
}

// The same pixels seen differently: every other row of a window, a
// sub-image whose buffer seems to start at its first pixel, the rows read
// bottom-up, 2-byte pixels over the same first byte and stride.
qimg_window everyOtherRow(qimg_window w) {
    // The height is unchanged, so the caller must choose one whose doubled steps stay in the
    // buffer: 5 rows starting at row 0 reach row 8.
    w.stride *= 2;
    return w;
}
qimg_window subImage(qimg_window w) {
    // data stays put, so the bytes are the same while the claimed buffer position changes; a check
    // relying on rootX and rootY alone would misjudge such a window.
    w.rootX = w.rootY = 0;
    return w;
}
qimg_window upsideDown(qimg_window w) {
    // data must move before stride is negated, because the distance to the last row uses the
    // original stride. No pelSize factor appears, so this fits 1-byte pixels only.
    w.data = static_cast<unsigned char*>(w.data) + int64_t{w.height - 1} * w.stride;
    w.stride = -w.stride;
    return w;
}
qimg_window twoBytePixels(qimg_window w) {
    w.pelSize = 2;
    // stride counts pixels, so doubling the pixel size takes half the stride to keep rows equally
    // many bytes apart. This needs an even stride.
    w.stride /= 2;
    return w;
}

// Memory decides, not image position: the same pixels placed at (50, 50) still overlap. Two 2-byte
// pixels cover byte columns 0 to 3, so a single byte at column 3 meets them and one at column 4
// does not.
TEST(Window, OverlapCheckAndGcrFlag) {
    zt::Rng rng(1);
    zt::Plane p(20, 20, 1, rng), q(20, 20, 1, rng);
    struct {
        const char* name;
        qimg_window a, b;
        bool meet;
    } cases[] = {
        {"different buffers", p.window(0, 0), q.window(0, 0), false},
        {"side by side in one buffer", p.window(0, 0, 5, 20, 0, 0), p.window(5, 0, 5, 20, 0, 0), false},
        {"one column shared", p.window(0, 0, 6, 20, 0, 0), p.window(5, 0, 5, 20, 0, 0), true},
        {"same pixels, other image position", p.window(2, 2, 3, 3, 0, 0), p.window(2, 2, 3, 3, 50, 50), true},
        {"empty window", p.window(0, 0, 0, 5, 0, 0), p.window(0, 0), false},
        {"stacked rows", p.window(0, 0, 20, 5, 0, 0), p.window(0, 5, 20, 5, 0, 0), false},
        {"every other row between every other row", everyOtherRow(p.window(0, 0, 20, 5, 0, 0)),
         everyOtherRow(p.window(0, 1, 20, 5, 0, 0)), false},
        {"every other row, the last byte of one the first of the other", everyOtherRow(p.window(0, 0, 4, 3, 0, 0)),
         everyOtherRow(p.window(3, 4, 4, 3, 0, 0)), true},
        {"sub-image beside, its own buffer origin", p.window(0, 0, 5, 20, 0, 0), subImage(p.window(5, 0, 5, 20, 0, 0)),
         false},
        {"sub-image from the other's last byte", p.window(0, 0, 5, 5, 0, 0), subImage(p.window(4, 4, 5, 5, 0, 0)),
         true},
        {"upside down between rows", upsideDown(everyOtherRow(p.window(0, 0, 20, 5, 0, 0))),
         everyOtherRow(p.window(0, 1, 20, 5, 0, 0)), false},
        {"16-bit pixels sharing one byte", twoBytePixels(q.window(0, 0, 2, 2, 0, 0)),
         subImage(q.window(3, 1, 1, 1, 0, 0)), true},
        {"16-bit pixels just apart", twoBytePixels(q.window(0, 0, 2, 2, 0, 0)), subImage(q.window(4, 1, 1, 1, 0, 0)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qip_pelfunc_checkMemoryOverlap(&c.a, &c.b), c.meet ? QFAM_E_OVERLAP : 0);
        qstd_rect32 r{};
        // The flag is the opposite of the overlap verdict: 1 when no byte is common, 0 when the
        // windows meet.
        int32_t cannotShare = -1;
        ASSERT_EQ(qimg_windowConst_gcr(&c.a, &c.b, &r, &cannotShare), 0);
        EXPECT_EQ(cannotShare, c.meet ? 0 : 1);
    }
}

// Random windows over one plane, each seen its own way (1- or 2-byte pixels,
// every other row, upside down, with a buffer origin of its own): the check
// refuses exactly when the listed bytes of the two meet.
TEST(Window, OverlapCheckMatchesTheListedBytes) {
    zt::Rng rng(808);
    zt::Plane plane(32, 20, 1, rng);
    auto pick = [&] {
        const int32_t pel = zt::uniform(rng, 1, 2), rowStep = zt::uniform(rng, 1, 2);
        const int32_t width = zt::uniform(rng, 0, 10), height = zt::uniform(rng, 0, 10);
        const int32_t col = zt::uniform(rng, 0, 32 - pel * width);
        // These limits keep the listed bytes inside the plane: ten 2-byte pixels hold col to at
        // most 12, and ten rows with step 2 hold row to at most 1. The max stops a height of 0
        // from raising the limit past row 19.
        const int32_t row = zt::uniform(rng, 0, 19 - rowStep * std::max(height - 1, 0));
        qimg_window w = plane.window(col, row, width, height, 0, 0);
        w.pelSize = pel;
        // A plane row is 32 bytes, so 2-byte pixels with rowStep 2 get a stride of 32 pixels, or
        // 64 bytes.
        w.stride = 32 * rowStep / pel;
        if (zt::uniform(rng, 0, 2) == 0) {
            w.data = plane.at(col, row + rowStep * std::max(height - 1, 0));
            w.stride = -w.stride;
        }
        if (zt::uniform(rng, 0, 2) == 0) w.rootX = w.rootY = 0;
        return w;
    };
    auto bytesOf = [](const qimg_window& w) {
        // Listing addresses is slow but shares no bounds arithmetic with the check under test. An
        // empty window lists nothing and therefore meets nothing.
        std::set<const unsigned char*> out;
        for (int64_t r = 0; r < w.height; ++r)
            for (int64_t c = 0; c < int64_t{w.width} * w.pelSize; ++c)
                out.insert(static_cast<const unsigned char*>(w.data) + r * w.stride * w.pelSize + c);
        return out;
    };
    int shared = 0, apart = 0;
    for (int iteration = 0; iteration < 5000; ++iteration) {
        const qimg_window a = pick(), b = pick();
        const std::set<const unsigned char*> inA = bytesOf(a);
        bool meet = false;
        for (const unsigned char* p : bytesOf(b)) meet = meet || inA.count(p) != 0;
        SCOPED_TRACE(zt::describe(a) + " / " + zt::describe(b));
        ASSERT_EQ(qip_pelfunc_checkMemoryOverlap(&a, &b), meet ? QFAM_E_OVERLAP : 0);
        ASSERT_EQ(qip_pelfunc_checkMemoryOverlap(&b, &a), meet ? QFAM_E_OVERLAP : 0);
        ++(meet ? shared : apart);
    }
    // Both outcomes must be frequent; otherwise a check that gave one constant answer could pass
    // on a lopsided set of windows.
    EXPECT_GT(shared, 500);
    EXPECT_GT(apart, 500);
}

// Pixels pair up by image coordinates, not by array index. The source spans x 0 to 3 and y 0 to 2,
// the target x 2 to 5 and y 1 to 3, so x 2 to 3 and y 1 to 2 are copied: 7, 8, 11 and 12 land in
// the target's top left corner. The rest must stay zero.
TEST(Window, CopyWhereImageCoordinatesMeet) {
    unsigned char from[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    unsigned char to[3][4] = {};
    qimg_image fi = zt::unboundImage(), ti = zt::unboundImage();
    ASSERT_EQ(qimg_image_assignExternal(&fi, 1, 4, 3, 4, from), 0);
    ASSERT_EQ(qimg_image_assignExternal(&ti, 1, 4, 3, 4, to), 0);
    // The offsets have to be set before qimg_window_init, which takes the window's position from
    // the image.
    ti.offsetX = 2;
    ti.offsetY = 1;
    qimg_window f{}, t{};
    ASSERT_EQ(qimg_window_init(&f, &fi), 0);
    ASSERT_EQ(qimg_window_init(&t, &ti), 0);
    ASSERT_EQ(qip_pelCopyWindow8(&f, &t), 0);
    const unsigned char expected[3][4] = {{7, 8, 0, 0}, {11, 12, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(to, expected, sizeof to), 0);
}

TEST(Faults, InjectionFailsTheChosenCallOnly) {
    qimg_image img = zt::unboundImage();
    int32_t bound = 0;
    // Only calls by this exact name count toward the 2, so the qimg_imageConst_getIsBound call in
    // between neither fails nor uses up a turn. The fault fires once, and the following call
    // succeeds again.
    zemtest_failNamed("qimg_image_getIsBound", 2, zt::kInjected);
    EXPECT_EQ(qimg_image_getIsBound(&img, &bound), 0);
    EXPECT_EQ(qimg_imageConst_getIsBound(&img, &bound), 0);
    EXPECT_EQ(qimg_image_getIsBound(&img, &bound), zt::kInjected);
    EXPECT_STREQ(zemtest_failedService(), "qimg_image_getIsBound");
    EXPECT_EQ(qimg_image_getIsBound(&img, &bound), 0);
    // This form counts calls whatever their name, so the second one fails although it is a
    // different service.
    zemtest_failNth(2, zt::kInjected);
    EXPECT_EQ(qimg_image_getIsBound(&img, &bound), 0);
    EXPECT_EQ(qimg_imageConst_getIsBound(&img, &bound), zt::kInjected);
    // The injection settings belong to no object, so they are cleared here to keep them from
    // reaching later tests.
    zemtest_reset();
}

}  // namespace
