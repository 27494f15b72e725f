/*
 * Feeds the same random input to an accelerated entry and its portable kernel and counts the cases
 * the entry takes. Each case builds a source plane and two identical destinations; the kernel runs
 * only when the entry does not decline. One seeded generator supplies the draws, so their order
 * decides what a seed reproduces.
 */
#include "support/accel.h"

#include <gtest/gtest.h>

namespace zt {

int compareAccelWithPortable(const AccelComparison& c, int cases, uint32_t seed) {
    Rng rng(seed);
    int took = 0;
    for (int iteration = 0; iteration < cases; ++iteration) {
        const AccelShape f = c.shape(rng);
        const int32_t big = f.a * f.width, tall = f.b * f.height;
        // With a = 2 and width = 10, the source is 20 wide and the destination 10, or the reverse
        // when destinationLarger is set.
        const int32_t sw = c.destinationLarger ? f.width : big, sh = c.destinationLarger ? f.height : tall;
        const int32_t dw = c.destinationLarger ? big : f.width, dh = c.destinationLarger ? tall : f.height;
        const int32_t left = uniform(rng, 0, 15), dleft = uniform(rng, 0, 9);  // unaligned starts
        // With height 0 a flipped window would start one row before its plane, so empty shapes
        // stay top-down.
        const bool upward = uniform(rng, 0, 1) == 1 && f.height > 0;
        const int32_t scols = left + sw + uniform(rng, 0, 5), dcols = dleft + dw + uniform(rng, 0, 5);
        Plane src(scols, sh, c.pelSize, scols + uniform(rng, 0, 7), rng);
        if (c.fillSource) c.fillSource(src, rng);
        Plane fast(dcols, dh, c.pelSize, dcols + uniform(rng, 0, 5), rng);
        Plane portable = fast;
        qimg_window s = src.window(left, 0, sw, sh, 0, 0);
        qimg_window d = fast.window(dleft, 0, dw, dh, 0, 0);
        qimg_window dp = portable.window(dleft, 0, dw, dh, 0, 0);
        if (upward) {
            // Bottom-up rows: the first row is the last in memory.
            s = src.upsideDown(s);
            d = fast.upsideDown(d);
            dp = portable.upsideDown(dp);
        }
        SCOPED_TRACE(testing::Message() << "factors " << f.a << " " << f.b << " width " << f.width << " height "
                                        << f.height << (upward ? " upward" : ""));
        const int32_t answer = c.accel(&s, &d, f.a, f.b);
        if (answer == QIP_E_NO_ACCEL) {
            EXPECT_EQ(fast.bytes(), portable.bytes()) << "declined, but wrote";
            // HasFailure also counts failures from earlier in the same test.
            if (testing::Test::HasFailure()) return took;
            continue;
        }
        ++took;
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(c.kernel(&s, &dp, f.a, f.b), 0);
        EXPECT_EQ(fast.bytes(), portable.bytes());
        if (testing::Test::HasFailure()) return took;
    }
    return took;
}

}  // namespace zt
