// The accelerated Expand kernel writes the same bytes as the portable one.
#include <gtest/gtest.h>

#include <string>

#include "expand/expand.h"
#include "expand/expand_accel.h"
#include "support/accel.h"
#include "support/testing.h"

namespace {

using zt::Plane;

struct Stores {
    const char* name;
    PelExpandStores stores;
};

void PrintTo(const Stores& s, std::ostream* os) { *os << s.name; }

class ExpandAccelStores : public testing::TestWithParam<Stores> {};

TEST_P(ExpandAccelStores, SameBytesAsThePortableKernel) {
    const PelExpandStores stores = GetParam().stores;
    zt::AccelComparison c;
    c.accel = [stores](const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
        return stores == PelExpandStores::bySize ? pelExpandAccel8(s, d, a, b)
                                                 : pelExpandAccelUsing8(s, d, a, b, stores);
    };
    c.kernel = pelExpandKernel8;
    c.destinationLarger = true;
    c.shape = [](zt::Rng& rng) {
        const int32_t factors[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 33};
        return zt::AccelShape{factors[zt::uniform(rng, 0, 12)], zt::uniform(rng, 1, 9), zt::uniform(rng, 0, 70),
                              zt::uniform(rng, 0, 5)};
    };
    if (zt::compareAccelWithPortable(c, 1500, 42) == 0) GTEST_SKIP() << "no accelerated kernel on this processor";
}

// Streamed rows longer than the kernel's 8 KiB buffer go in pieces; every
// piece boundary and row end, at any alignment, gives the portable bytes.
TEST(ExpandAccel, StreamedRowsInPieces) {
    zt::Rng rng(4343);
    const int32_t factors[] = {1, 2, 3, 4, 5, 8, 33, 100};
    for (int32_t a : factors)
        for (int iteration = 0; iteration < 4; ++iteration) {
            const int32_t b = zt::uniform(rng, 1, 3), height = 2;
            const int32_t width = 8192 / a + zt::uniform(rng, 1, 300), left = zt::uniform(rng, 0, 15);
            Plane src(left + width, height, 1, rng);
            const int32_t dleft = zt::uniform(rng, 0, 63), dcols = dleft + a * width + zt::uniform(rng, 0, 63);
            Plane fast(dcols, b * height, 1, dcols + zt::uniform(rng, 0, 63), rng);
            Plane portable = fast;
            const qimg_window s = src.window(left, 0, width, height, 0, 0);
            qimg_window d = fast.window(dleft, 0, a * width, b * height, 0, 0);
            qimg_window dp = portable.window(dleft, 0, a * width, b * height, 0, 0);
            SCOPED_TRACE(testing::Message() << "a " << a << " b " << b << " width " << width);
            const int32_t answer = pelExpandAccelUsing8(&s, &d, a, b, PelExpandStores::streaming);
            if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "no accelerated kernel on this processor";
            ASSERT_EQ(answer, 0);
            ASSERT_EQ(pelExpandKernel8(&s, &dp, a, b), 0);
            ASSERT_EQ(fast.bytes(), portable.bytes());
        }
}

// Destination rows a whole number of cache lines apart: the block rows are
// streamed straight from registers between ordinary stores before the first
// line and after the last whole group. Every offset of the first pixel in
// its line (for factors 2 and 4 some offsets leave no pixel on a line start:
// the buffered path), top-down and bottom-up.
TEST(ExpandAccel, StreamedRowsOnCacheLines) {
    zt::Rng rng(4444);
    const int32_t widths[] = {1, 40, 63, 64, 65, 127, 130, 200, 257};
    for (int32_t a = 1; a <= 4; ++a)
        for (int32_t dleft = 0; dleft < 64; ++dleft) {
            const int32_t width = widths[zt::uniform(rng, 0, 8)], b = zt::uniform(rng, 1, 6), height = 2;
            const int32_t left = zt::uniform(rng, 0, 15);
            Plane src(left + width, height, 1, rng);
            const int32_t dcols = dleft + a * width + zt::uniform(rng, 0, 63);
            const int32_t stride = (dcols + 63) / 64 * 64 + 64 * zt::uniform(rng, 0, 1);
            Plane fast(dcols, b * height, 1, stride, rng);
            Plane portable = fast;
            qimg_window s = src.window(left, 0, width, height, 0, 0);
            qimg_window d = fast.window(dleft, 0, a * width, b * height, 0, 0);
            qimg_window dp = portable.window(dleft, 0, a * width, b * height, 0, 0);
            if (dleft % 2 == 1) {
                s = src.upsideDown(s);
                d = fast.upsideDown(d);
                dp = portable.upsideDown(dp);
            }
            SCOPED_TRACE(testing::Message() << "a " << a << " b " << b << " width " << width << " at " << dleft);
            const int32_t answer = pelExpandAccelUsing8(&s, &d, a, b, PelExpandStores::streaming);
            if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "no accelerated kernel on this processor";
            ASSERT_EQ(answer, 0);
            ASSERT_EQ(pelExpandKernel8(&s, &dp, a, b), 0);
            ASSERT_EQ(fast.bytes(), portable.bytes());
        }
}

// The entry itself (which streams only large destinations), and each kind
// of stores on the same small windows.
INSTANTIATE_TEST_SUITE_P(EntryAndEachKindOfStores, ExpandAccelStores,
                         testing::Values(Stores{"entry", PelExpandStores::bySize},
                                         Stores{"cached", PelExpandStores::cached},
                                         Stores{"streaming", PelExpandStores::streaming}),
                         zt::ParamName());

}  // namespace
