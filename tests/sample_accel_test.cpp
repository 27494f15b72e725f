// The accelerated Sample kernels write the same bytes as the portable ones,
// for both members, where they do not decline.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "sample/sample.h"
#include "support/accel.h"
#include "support/testing.h"

namespace {

using KernelFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);

struct Member {
    const char* name;
    int32_t pelSize;
    KernelFn accel;
    KernelFn kernel;
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.name; }

class SampleAccel : public testing::TestWithParam<Member> {};

TEST_P(SampleAccel, SameBytesAsThePortableKernel) {
    const Member& member = GetParam();
    zt::AccelComparison c;
    c.accel = member.accel;
    c.kernel = member.kernel;
    c.pelSize = member.pelSize;
    c.shape = [](zt::Rng& rng) {
        const int32_t xStep = zt::uniform(rng, 1, 9), yStep = zt::uniform(rng, 1, 9);
        // Widths around the groups of 8, 16 and 32 pixels the rows work in.
        const int32_t width = zt::uniform(rng, 0, 3) == 0 ? zt::uniform(rng, 0, 7) : zt::uniform(rng, 0, 75);
        return zt::AccelShape{xStep, yStep, width, zt::uniform(rng, 0, 4)};
    };
    if (zt::compareAccelWithPortable(c, 3000, 31 + member.pelSize) == 0)
        GTEST_SKIP() << "no accelerated kernel on this processor";
}

// Every step with a row function, at the widths where the rows change path
// (groups of 4, 8, 16 and 32 pixels, the last moved back) and where the row
// loop runs with the width known when compiled (powers of two 4 to 128), and
// one pixel either side, each several times over.
TEST_P(SampleAccel, SameBytesAtEveryWidthWhereTheRowsChangePath) {
    const Member& member = GetParam();
    static const int32_t kWidths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129};
    constexpr int32_t kSteps = 3, kWidthCount = static_cast<int32_t>(std::size(kWidths));
    zt::AccelComparison c;
    c.accel = member.accel;
    c.kernel = member.kernel;
    c.pelSize = member.pelSize;
    auto next = std::make_shared<int32_t>(0);
    c.shape = [next](zt::Rng& rng) {
        const int32_t k = (*next)++ % (kSteps * kWidthCount);
        return zt::AccelShape{2 + k / kWidthCount, zt::uniform(rng, 1, 5), kWidths[k % kWidthCount],
                              zt::uniform(rng, 1, 4)};
    };
    if (zt::compareAccelWithPortable(c, 4 * kSteps * kWidthCount, 57 + member.pelSize) == 0)
        GTEST_SKIP() << "no accelerated kernel on this processor";
}

INSTANTIATE_TEST_SUITE_P(BothMembers, SampleAccel,
                         testing::Values(Member{"eight", 1, pelSampleAccel8, pelSampleKernel8},
                                         Member{"sixteen", 2, pelSampleAccel16, pelSampleKernel16}),
                         zt::ParamName());

}  // namespace
