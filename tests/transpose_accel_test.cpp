// The accelerated Transpose kernel writes the same bytes as the portable one,
// and leaves regions whose read and written bytes could meet to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "frame/cpu.h"
#include "support/testing.h"
#include "transpose/transpose.h"
#include "transpose/transpose_accel.h"

namespace {

using zt::Plane;

// Extents around the tile (16), the wide tile (32), the block (64), the
// line tile (64 rows), the line block (128 columns), its band (256 rows) and
// the streamed band (384 rows).
int32_t pickExtent(zt::Rng& rng) {
    const int32_t edges[] = {1,  2,  7,   15,  16,  17,  31,  32,  33,  47,  63, 64,
                             65, 97, 127, 128, 129, 150, 255, 257, 300, 383, 385};
    constexpr int32_t kLast = static_cast<int32_t>(std::size(edges)) - 1;
    return zt::uniform(rng, 0, 3) == 0 ? zt::uniform(rng, 0, 40) : edges[zt::uniform(rng, 0, kLast)];
}

struct Variant {
    std::string name;
    PelTransposeStrategy strategy;
    PelTier tier;
};

const char* const kStrategyNames[] = {"direct", "staged", "streamed", "lines"};

// Each strategy with each row of the tier table that has tiles for it, on
// the same shapes (the entry picks all but the first only for large
// regions); the tests below add the entry itself.
std::vector<Variant> variants() {
    std::vector<Variant> v;
#if ZEMPELC_X86_64
    for (const auto& row : kPelTransposeTiers)
        for (int32_t k = row.keyMin; k <= row.keyMax; ++k)
            v.push_back({std::string(kStrategyNames[k]) + " " + pelTierName(row.tier),
                         static_cast<PelTransposeStrategy>(k), row.tier});
#endif
    return v;
}
const std::vector<Variant> kVariants = variants();
const int kVariantCount = static_cast<int>(kVariants.size());

// A stride of at least `least` bytes: now and then a power of two (the
// cache's worst case) or whole cache lines (what the lines strategy needs),
// otherwise a few bytes more.
int32_t pickStride(zt::Rng& rng, int32_t least) {
    switch (zt::uniform(rng, 0, 3)) {
        case 0: return std::max(256, least);
        case 1: return (least + 63) / 64 * 64 + 64 * zt::uniform(rng, 0, 1);
        default: return least + zt::uniform(rng, 0, 9);
    }
}

class TransposeAccelSameBytes : public testing::TestWithParam<int> {};

TEST_P(TransposeAccelSameBytes, AsThePortableKernel) {
    const int variant = GetParam();  // -1: the entry
    zt::Rng rng(4242 + variant);
    for (int iteration = 0; iteration < 700; ++iteration) {
        const int32_t width = pickExtent(rng), height = pickExtent(rng);
        const int32_t left = zt::uniform(rng, 0, 15), top = zt::uniform(rng, 0, 15);  // unaligned starts
        const bool upwardSource = zt::uniform(rng, 0, 2) == 0, upwardDestination = zt::uniform(rng, 0, 2) == 0;
        const int32_t sstride = pickStride(rng, left + width), dstride = pickStride(rng, std::max(top + height, 1));
        Plane src(left + width, height, 1, sstride, rng);
        Plane fast(std::max(top + height, 1), width, 1, dstride, rng);
        Plane portable = fast;

        int32_t ss = src.stride(), ds = fast.stride();
        const unsigned char* s = src.at(left, 0);
        unsigned char* d = fast.at(top, 0);
        unsigned char* dp = portable.at(top, 0);
        if (upwardSource && height > 0) {
            s = src.at(left, height - 1);
            ss = -ss;
        }
        if (upwardDestination && width > 0) {
            d = fast.at(top, width - 1);
            dp = portable.at(top, width - 1);
            ds = -ds;
        }
        SCOPED_TRACE(testing::Message() << "width " << width << " height " << height << " strides " << ss << " "
                                        << ds);
        const int32_t answer = variant < 0
                                   ? pelTransposeAccel8(width, height, ss, ds, s, d)
                                   : pelTransposeAccelUsing8(kVariants[variant].strategy, kVariants[variant].tier,
                                                             width, height, ss, ds, s, d);
        if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "not available on this processor";
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(pelTransposeKernel8(width, height, ss, ds, s, dp), 0);
        ASSERT_EQ(fast.bytes(), portable.bytes());
        ASSERT_TRUE(fast.guardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(EntryAndEachStrategy, TransposeAccelSameBytes, testing::Range(-1, kVariantCount),
                         [](const testing::TestParamInfo<int>& info) {
                             if (info.param < 0) return std::string("entry");
                             std::string name = kVariants[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Large regions of odd sizes, over several bands and blocks of the lines
// strategy, with each instruction set and through the entry: destination
// starts on and off the cache-line grid, strides of whole lines or not,
// rows read or written upward.
TEST(TransposeAccel, LargeRegionsSameBytes) {
    struct Case {
        int32_t width, height, srcStride, dstStride, left, top;  // top -1: the destination starts a line
        bool upwardSource, upwardDestination;
    };
    const Case cases[] = {
        {1000, 1037, 1024, 1088, 3, 5, false, false},
        {1037, 1000, 1040, 1088, 0, -1, false, false},  // on the grid: all but the last band streamed
        {1037, 1000, 1040, 1024, 1, 24, true, true},
        {1000, 1037, 1001, 1088, 0, 17, true, false},
        {333, 2050, 384, 2112, 7, 0, false, true},
        {2100, 2050, 2112, 2080, 3, 5, false, false},  // a stride of half lines: streamed by rows
    };
    zt::Rng rng(7);
    for (const Case& c : cases) {
        Plane src(c.left + c.width, c.height, 1, c.srcStride, rng);
        const Plane written((c.top < 0 ? 63 : c.top) + c.height, c.width, 1, c.dstStride, rng);
        int32_t ss = c.srcStride, ds = c.dstStride;
        const unsigned char* s = src.at(c.left, 0);
        int32_t firstRow = 0;
        if (c.upwardSource) {
            s = src.at(c.left, c.height - 1);
            ss = -ss;
        }
        if (c.upwardDestination) {
            firstRow = c.width - 1;
            ds = -ds;
        }
        for (int variant = -1; variant < kVariantCount; ++variant) {
            if (variant >= 0 && kVariants[variant].strategy != PelTransposeStrategy::lines) continue;
            Plane fast = written, portable = written;
            const auto phase = static_cast<int32_t>(reinterpret_cast<uintptr_t>(fast.data()) % 64);
            const int32_t top = c.top < 0 ? (64 - phase) % 64 : c.top;
            SCOPED_TRACE(testing::Message()
                         << "width " << c.width << " height " << c.height << " strides " << ss << " " << ds << " top "
                         << top << " " << (variant < 0 ? "entry" : kVariants[variant].name));
            unsigned char* d = fast.at(top, firstRow);
            const int32_t answer = variant < 0
                                       ? pelTransposeAccel8(c.width, c.height, ss, ds, s, d)
                                       : pelTransposeAccelUsing8(PelTransposeStrategy::lines, kVariants[variant].tier,
                                                                 c.width, c.height, ss, ds, s, d);
            if (answer == QIP_E_NO_ACCEL) continue;  // not on this processor
            ASSERT_EQ(answer, 0);
            ASSERT_EQ(pelTransposeKernel8(c.width, c.height, ss, ds, s, portable.at(top, firstRow)), 0);
            ASSERT_EQ(fast.bytes(), portable.bytes());
            ASSERT_TRUE(fast.guardsIntact());
        }
    }
}

// The entry's choice for large regions, without their memory: whole-line
// destination strides get the lines strategy from 4 Mi pixels on, where
// the processor has AVX-512BW (streaming otherwise).
TEST(TransposeAccel, StrategyForLargeRegions) {
    struct Case {
        int32_t width, height, srcStride, dstStride;
        PelTransposeStrategy expected;
    };
    const Case cases[] = {
        {2048, 2048, 2048, 2048, PelTransposeStrategy::lines},
        {8192, 8192, 8192, 8192, PelTransposeStrategy::lines},
        {4000, 4000, 4032, -4032, PelTransposeStrategy::lines},
        {2048, 2048, 2048, 2050, PelTransposeStrategy::streamed},
        {70000, 63, 70000, 64, PelTransposeStrategy::streamed},
        {2048, 2047, 2048, 2048, PelTransposeStrategy::staged},
        {4096, 1024, 4096, 1024, PelTransposeStrategy::lines},
    };
    for (const Case& c : cases) {
        const PelTransposeStrategy expected = c.expected == PelTransposeStrategy::lines && !pelCpuHasAvx512bw()
                                                  ? PelTransposeStrategy::streamed
                                                  : c.expected;
        EXPECT_EQ(pelTransposeStrategyFor8(c.width, c.height, c.srcStride, c.dstStride), expected)
            << c.width << " x " << c.height << " strides " << c.srcStride << " " << c.dstStride;
    }
}

// The entry declines, writing nothing, wherever a byte read is a byte
// written: only the portable kernel's order defines a result there.
// Elsewhere it runs, whatever the two regions' places in one buffer.
TEST(TransposeAccel, DeclinesWhereReadAndWrittenBytesMeet) {
    zt::Rng rng(99);
    int met = 0, apart = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
        Plane shared(96, 96, 1, 96 + zt::uniform(rng, 0, 4), rng);
        const int32_t w = zt::uniform(rng, 16, 60), h = zt::uniform(rng, 16, 60);
        const int32_t sc = zt::uniform(rng, 0, 96 - w), sr = zt::uniform(rng, 0, 96 - h);
        const int32_t dc = zt::uniform(rng, 0, 96 - h), dr = zt::uniform(rng, 0, 96 - w);
        const int32_t stride = shared.stride();
        const unsigned char* sp = shared.at(sc, sr);
        unsigned char* dp = shared.at(dc, dr);
        // Rows stay within the stride, so bytes meet where the buffer
        // rectangles read ({sc, sr, w, h}) and written ({dc, dr, h, w}) do.
        const bool bytesMeet = sc < dc + h && dc < sc + w && sr < dr + w && dr < sr + h;
        SCOPED_TRACE(testing::Message() << "source at " << sc << ", " << sr << " destination at " << dc << ", " << dr
                                        << " width " << w << " height " << h);
        Plane viaPortable = shared;
        const int32_t answer = pelTransposeAccel8(w, h, stride, stride, sp, dp);
        if (bytesMeet) {
            ++met;
            ASSERT_EQ(answer, QIP_E_NO_ACCEL);
            ASSERT_EQ(shared.bytes(), viaPortable.bytes());
            continue;
        }
        if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "no accelerated kernel on this processor";
        ++apart;
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(pelTransposeKernel8(w, h, stride, stride, viaPortable.at(sc, sr), viaPortable.at(dc, dr)), 0);
        ASSERT_EQ(shared.bytes(), viaPortable.bytes());
    }
    EXPECT_GT(met, 100);
    EXPECT_GT(apart, 50);
}

}  // namespace
