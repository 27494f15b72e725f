// The accelerated Spatial-average kernel writes the same bytes as the
// portable one where it does not decline; its divider is exact; and windows
// sharing one buffer give what separate buffers give, with the entry
// declining wherever the two regions meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "spatialavg/spatialavg.h"
#include "spatialavg/spatialavg_divide.h"
#include "support/accel.h"
#include "support/testing.h"

namespace {

using zt::Plane;
using zt::Rng;
using zt::uniform;

TEST(SpatialAvgAccel, DividerIsExactForEveryBlockSum) {
    int covered = 0;
    for (uint32_t area = 1; area <= 256; ++area) {
        PelAreaDivider d{};
        if (!pelAreaDividerFor(area, &d)) {
            EXPECT_TRUE(area > 129 && (area & (area - 1)) != 0) << "area " << area;
            continue;
        }
        ++covered;
        EXPECT_LT(d.multiplier, 65536u);
        for (uint32_t sum = 0; sum <= 255 * area; ++sum)
            ASSERT_EQ(pelAreaDivide(sum, d), sum / area) << "area " << area << " sum " << sum;
    }
    EXPECT_EQ(covered, 129 + 1);  // 1 .. 129 and 256
}

// Pixels near 0 or near 255 now and then, so that block sums reach the ends
// of their range.
void skew(Plane& p, Rng& rng) {
    const int mode = uniform(rng, 0, 3);
    if (mode == 0) return;
    for (int32_t r = 0; r < p.rows(); ++r)
        for (int32_t c = 0; c < p.cols(); ++c) {
            unsigned char& v = *p.at(c, r);
            v = mode == 1   ? static_cast<unsigned char>(255 - v % 4)
                : mode == 2 ? static_cast<unsigned char>(v % 3)
                            : v;
        }
}

TEST(SpatialAvgAccel, SameBytesAsThePortableKernel) {
    zt::AccelComparison c;
    c.accel = pelSpatialAvgAccel8;
    c.kernel = pelSpatialAvgKernel8;
    c.shape = [](Rng& rng) {
        const int32_t wide[] = {16, 8, 12, 5};
        const bool big = uniform(rng, 0, 24) == 0;
        const int32_t a = big ? wide[uniform(rng, 0, 3)] : uniform(rng, 1, 9);
        const int32_t b = big ? wide[uniform(rng, 0, 3)] : uniform(rng, 1, 9);
        // Widths around the group of 16 pixels.
        const int32_t width = uniform(rng, 0, 3) == 0 ? uniform(rng, 0, 15) : uniform(rng, 16, 75);
        return zt::AccelShape{a, b, width, uniform(rng, 0, 4)};
    };
    c.fillSource = skew;
    if (zt::compareAccelWithPortable(c, 3000, 808) == 0) GTEST_SKIP() << "no accelerated kernel on this processor";
}

// Block sizes whose rows add partial sums over the block's rows (3 and 4
// wide, up to the tallest the divider covers) or take groups of four blocks,
// at the widths where the rows change path (groups of 4, 8, 16 and 32
// pixels, the last moved back), one pixel either side; the pixels skewed to
// their ends now and then, so that the sums reach the top of their range.
TEST(SpatialAvgAccel, SameBytesAtEveryWidthWhereTheRowsChangePath) {
    struct Factors {
        int32_t a, b;
    };
    static const Factors kFactors[] = {{4, 4}, {4, 64}, {4, 3}, {3, 43}, {3, 3}, {2, 2}, {2, 5}, {1, 2}, {1, 3}};
    static const int32_t kWidths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64};
    constexpr int32_t kFactorCount = static_cast<int32_t>(std::size(kFactors));
    constexpr int32_t kWidthCount = static_cast<int32_t>(std::size(kWidths));
    zt::AccelComparison c;
    c.accel = pelSpatialAvgAccel8;
    c.kernel = pelSpatialAvgKernel8;
    auto next = std::make_shared<int32_t>(0);
    c.shape = [next](Rng& rng) {
        const int32_t k = (*next)++ % (kFactorCount * kWidthCount);
        const Factors f = kFactors[k / kWidthCount];
        return zt::AccelShape{f.a, f.b, kWidths[k % kWidthCount], uniform(rng, 1, f.b > 8 ? 2 : 4)};
    };
    c.fillSource = skew;
    if (zt::compareAccelWithPortable(c, 3 * kFactorCount * kWidthCount, 909) == 0)
        GTEST_SKIP() << "no accelerated kernel on this processor";
}

// Windows over one buffer, wide enough for the kernel's groups of 16, with
// the destination shifted against the source by up to a few blocks either
// way: through the window operation (no hook, so the accelerated entry is
// tried) the buffer ends up as when the destination lies in a copy of it.
// Where the two regions meet, the entry itself declines without writing;
// where they lie apart in the buffer, it does the work.
TEST(SpatialAvgAccel, OneBufferPlacementsEqualSeparateBuffers) {
    struct Factors {
        int32_t a, b;
    };
    const Factors factors[] = {{2, 2}, {3, 3}, {4, 4}, {8, 2}, {1, 2}, {1, 3}, {3, 1}, {2, 4}};
    Rng rng(515);
    int met = 0, apart = 0, acceleratedApart = 0;
    for (const Factors& f : factors) {
        const int32_t blocksAcross = 18, blocksDown = 3;
        const int32_t sw = blocksAcross * f.a, sh = blocksDown * f.b;
        const int32_t stride = 3 * sw + 40;
        const Plane base(stride, 3 * sh + 20, 1, stride, rng);
        for (int trial = 0; trial < 120; ++trial) {
            const int32_t scol = sw + 10, srow = sh + 5;
            // Shifts of up to two source widths and heights: meeting and apart.
            const int32_t dcol = scol + uniform(rng, -sw - 8, sw + 8), drow = srow + uniform(rng, -sh - 4, sh + 4);
            Plane one = base, first = base, second = base;
            const qimg_window s = one.window(scol, srow, sw, sh, 0, 0);
            qimg_window d = one.window(dcol, drow, blocksAcross, blocksDown, 0, 0);
            const qimg_window s2 = first.window(scol, srow, sw, sh, 0, 0);
            qimg_window d2 = second.window(dcol, drow, blocksAcross, blocksDown, 0, 0);
            SCOPED_TRACE(testing::Message() << "a " << f.a << " b " << f.b << " source " << zt::describe(s)
                                            << " destination " << zt::describe(d));

            const bool rowsMeet = drow < srow + sh && srow < drow + blocksDown;
            const bool colsMeet = dcol < scol + sw && scol < dcol + blocksAcross;
            const bool meet = rowsMeet && colsMeet;
            (meet ? met : apart) += 1;
            {
                Plane probe = base;
                const qimg_window ps = probe.window(scol, srow, sw, sh, 0, 0);
                qimg_window pd = probe.window(dcol, drow, blocksAcross, blocksDown, 0, 0);
                const int32_t answer = pelSpatialAvgAccel8(&ps, &pd, f.a, f.b);
                if (meet) {
                    ASSERT_EQ(answer, QIP_E_NO_ACCEL);
                    ASSERT_EQ(probe.bytes(), base.bytes());
                } else if (answer == 0) {
                    ++acceleratedApart;
                }
            }

            ASSERT_EQ(qip_pelSpatialAvgWindow8(&s, &d, f.a, f.b), 0);
            ASSERT_EQ(qip_pelSpatialAvgWindow8(&s2, &d2, f.a, f.b), 0);
            ASSERT_EQ(one.bytes(), second.bytes());
            ASSERT_EQ(first.bytes(), base.bytes());
        }
    }
    EXPECT_GT(met, 100);
    EXPECT_GT(apart, 100);
    if (acceleratedApart == 0) GTEST_SKIP() << "no accelerated kernel on this processor";
}

}  // namespace
