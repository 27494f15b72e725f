// The accelerated Transpose kernel writes the same bytes as the portable one,
// and leaves regions whose read and written bytes could meet to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/testing.h"
#include "transpose/transpose.h"
#include "transpose/transpose_accel.h"

namespace {

using zt::Plane;

// Extents around the tile (16), the wide tile (32) and the block (64).
int32_t pickExtent(zt::Rng& rng) {
    const int32_t edges[] = {1, 2, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 97, 128, 129, 150};
    return zt::uniform(rng, 0, 3) == 0 ? zt::uniform(rng, 0, 40) : edges[zt::uniform(rng, 0, 16)];
}

struct Variant {
    const char* name;
    PelTransposeStrategy strategy;
    bool avx2;
};

// The entry itself, and each strategy with each instruction set on the same
// shapes (the entry picks the latter two only for large regions).
const Variant kVariants[] = {
    {"direct sse2", PelTransposeStrategy::direct, false},    {"direct avx2", PelTransposeStrategy::direct, true},
    {"staged sse2", PelTransposeStrategy::staged, false},    {"staged avx2", PelTransposeStrategy::staged, true},
    {"streamed sse2", PelTransposeStrategy::streamed, false}, {"streamed avx2", PelTransposeStrategy::streamed, true},
};

class TransposeAccelSameBytes : public testing::TestWithParam<int> {};

TEST_P(TransposeAccelSameBytes, AsThePortableKernel) {
    const int variant = GetParam();  // -1: the entry
    zt::Rng rng(4242 + variant);
    for (int iteration = 0; iteration < 700; ++iteration) {
        const int32_t width = pickExtent(rng), height = pickExtent(rng);
        const int32_t left = zt::uniform(rng, 0, 15), top = zt::uniform(rng, 0, 15);  // unaligned starts
        const bool upwardSource = zt::uniform(rng, 0, 2) == 0, upwardDestination = zt::uniform(rng, 0, 2) == 0;
        // Power-of-two strides now and then, the cache's worst case.
        const int32_t sstride = zt::uniform(rng, 0, 3) == 0 ? 256 : left + width + zt::uniform(rng, 0, 9);
        const int32_t dstride = zt::uniform(rng, 0, 3) == 0 ? 256 : top + height + zt::uniform(rng, 0, 9);
        Plane src(left + width, height, 1, std::max(sstride, left + width), rng);
        Plane fast(std::max(top + height, 1), width, 1, std::max(dstride, top + height), rng);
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
        const int32_t answer =
            variant < 0 ? pelTransposeAccel8(width, height, ss, ds, s, d)
                        : pelTransposeAccelUsing8(kVariants[variant].strategy, kVariants[variant].avx2, width,
                                                  height, ss, ds, s, d);
        if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "not available on this processor";
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(pelTransposeKernel8(width, height, ss, ds, s, dp), 0);
        ASSERT_EQ(fast.bytes(), portable.bytes());
        ASSERT_TRUE(fast.guardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(EntryAndEachStrategy, TransposeAccelSameBytes, testing::Range(-1, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             if (info.param < 0) return std::string("entry");
                             std::string name = kVariants[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// One region large enough for the entry's own choice of streaming stores,
// with a destination start off the cache-line grid.
TEST(TransposeAccel, LargeRegionSameBytes) {
    zt::Rng rng(7);
    const int32_t width = 2100, height = 2050;
    Plane src(width + 3, height, 1, 2112, rng);
    Plane fast(height + 5, width, 1, 2080, rng);
    Plane portable = fast;
    const int32_t answer = pelTransposeAccel8(width, height, src.stride(), fast.stride(), src.at(3, 0), fast.at(5, 0));
    if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "no accelerated kernel on this processor";
    ASSERT_EQ(answer, 0);
    ASSERT_EQ(pelTransposeKernel8(width, height, src.stride(), portable.stride(), src.at(3, 0), portable.at(5, 0)), 0);
    ASSERT_EQ(fast.bytes(), portable.bytes());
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
