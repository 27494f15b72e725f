// The accelerated Sample kernels write the same bytes as the portable ones,
// for both members, where they do not decline.
#include <gtest/gtest.h>

#include <string>

#include "sample/sample.h"
#include "support/testing.h"

namespace {

using zt::Plane;

using KernelFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);

struct Member {
    const char* name;
    int32_t pelSize;
    KernelFn accel;
    KernelFn kernel;
};

class SampleAccel : public testing::TestWithParam<Member> {};

TEST_P(SampleAccel, SameBytesAsThePortableKernel) {
    const Member& member = GetParam();
    zt::Rng rng(31 + member.pelSize);
    int ran = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const int32_t xStep = zt::uniform(rng, 1, 9), yStep = zt::uniform(rng, 1, 9);
        // Widths around the groups of 8, 16 and 32 pixels the rows work in.
        const int32_t width = zt::uniform(rng, 0, 3) == 0 ? zt::uniform(rng, 0, 7) : zt::uniform(rng, 0, 75);
        const int32_t height = zt::uniform(rng, 0, 4);
        const int32_t left = zt::uniform(rng, 0, 15);  // unaligned starts
        const bool upward = zt::uniform(rng, 0, 1) == 1;
        const int32_t scols = left + xStep * width, srows = yStep * height;
        Plane src(scols, srows, member.pelSize, scols + zt::uniform(rng, 0, 7), rng);
        const int32_t dleft = zt::uniform(rng, 0, 9), dcols = dleft + width + zt::uniform(rng, 0, 5);
        Plane fast(dcols, height, member.pelSize, dcols + zt::uniform(rng, 0, 5), rng);
        Plane portable = fast;
        qimg_window s = src.window(left, 0, xStep * width, srows, 0, 0);
        qimg_window d = fast.window(dleft, 0, width, height, 0, 0);
        qimg_window dp = portable.window(dleft, 0, width, height, 0, 0);
        if (upward && height > 0) {
            // Bottom-up rows: the first row is the last in memory.
            s = src.upsideDown(s);
            d = fast.upsideDown(d);
            dp = portable.upsideDown(dp);
        }
        SCOPED_TRACE(testing::Message() << "steps " << xStep << " " << yStep << " width " << width << " height "
                                        << height << (upward ? " upward" : ""));
        const int32_t answer = member.accel(&s, &d, xStep, yStep);
        if (answer == QIP_E_NO_ACCEL) {
            ASSERT_EQ(fast.bytes(), portable.bytes());  // declined without writing
            continue;
        }
        ++ran;
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(member.kernel(&s, &dp, xStep, yStep), 0);
        ASSERT_EQ(fast.bytes(), portable.bytes());
    }
    if (ran == 0) GTEST_SKIP() << "no accelerated kernel on this processor";
}

INSTANTIATE_TEST_SUITE_P(BothMembers, SampleAccel,
                         testing::Values(Member{"eight", 1, pelSampleAccel8, pelSampleKernel8},
                                         Member{"sixteen", 2, pelSampleAccel16, pelSampleKernel16}),
                         [](const testing::TestParamInfo<Member>& info) { return std::string(info.param.name); });

}  // namespace
