// Expand with x factor 1 in the accelerated entry, with each kind of stores:
// each source row copied (or streamed) to its b rows, and a plane whose rows
// follow one another in both windows (stride equal to width) copied in one
// piece. Compared byte for byte, guards
// included, with the portable kernel, beside planes whose padded or
// bottom-up rows must not take the one-piece copy.
#include <zempelc/zempelc.h>

#include <gtest/gtest.h>

#include "expand/expand.h"
#include "expand/expand_accel.h"
#include "support/plane.h"

namespace {

struct CopyCase {
    int32_t width, height, b;
    int32_t sourcePad, destinationPad;  // stride - width
    bool upsideDown;
};

const CopyCase kCases[] = {
    {64, 64, 1, 0, 0, false}, {1, 1, 1, 0, 0, false},   {333, 7, 1, 0, 0, false}, {17, 1, 1, 0, 0, false},
    {64, 64, 1, 1, 0, false}, {64, 64, 1, 0, 3, false}, {64, 9, 1, 0, 0, true},   {15, 20, 2, 0, 0, false},
    {40, 5, 3, 0, 0, false},  {40, 5, 3, 0, 0, true},   {300, 3, 4, 5, 2, false}, {7, 3, 2, 0, 1, false},
};

TEST(ExpandAccel, ByOneAcrossAsThePortableKernel) {
    std::mt19937 rng(1);
    const PelExpandStores kinds[] = {PelExpandStores::bySize, PelExpandStores::cached, PelExpandStores::streaming};
    for (const PelExpandStores stores : kinds) {
        for (const CopyCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " b " << c.b << " pads " << c.sourcePad
                                            << " " << c.destinationPad << (c.upsideDown ? " upside down" : "")
                                            << " stores " << static_cast<int>(stores));
            const int32_t tall = c.b * c.height;
            zt::Plane source(c.width, c.height, 1, c.width + c.sourcePad, rng);
            zt::Plane fast(c.width, tall, 1, c.width + c.destinationPad, rng);
            zt::Plane portable = fast;
            qimg_window s = source.window(0, 0, c.width, c.height, 0, 0);
            qimg_window d = fast.window(0, 0, c.width, tall, 0, 0);
            qimg_window dp = portable.window(0, 0, c.width, tall, 0, 0);
            if (c.upsideDown) {
                s = source.upsideDown(s);
                d = fast.upsideDown(d);
                dp = portable.upsideDown(dp);
            }
            const int32_t answer = stores == PelExpandStores::bySize ? pelExpandAccel8(&s, &d, 1, c.b)
                                                                     : pelExpandAccelUsing8(&s, &d, 1, c.b, stores);
            if (answer == QIP_E_NO_ACCEL) GTEST_SKIP() << "no accelerated kernel on this processor";
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(pelExpandKernel8(&s, &dp, 1, c.b), 0);
            EXPECT_EQ(fast.bytes(), portable.bytes());
            EXPECT_TRUE(fast.guardsIntact());
        }
    }
}

}  // namespace
