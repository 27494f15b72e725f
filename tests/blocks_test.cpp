// The rounding services and the whole-block geometry against plain 64-bit
// arithmetic and the math library, on values near the ends of the 32-bit
// range and at random.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "frame/blocks.h"
#include "support/model.h"

namespace {

using zt::floorDiv;

// Clamps a wide result into 32 bits. INT32_MIN divided by -1 is 2147483648 in 64-bit arithmetic,
// one past the top, so it becomes INT32_MAX.
int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// The least multiple of |n| not below v, as the services define it.
int64_t ceilMultiple(int64_t v, int64_t n) {
    // The sign is dropped in 64 bits because the magnitude of INT32_MIN does not fit in 32. With v
    // = -7 and n = -3, m is 3, the ceiling quotient is -2 and the result is -6.
    const int64_t m = n < 0 ? -n : n;
    return zt::ceilDiv(v, m) * m;
}

// Values around both ends of the range and around zero, then random ones.
std::vector<int32_t> edgeValues(std::mt19937& rng, int randomCount) {
    std::vector<int32_t> values;
    for (int32_t d = 0; d < 8; ++d) {
        values.push_back(INT32_MIN + d);
        values.push_back(INT32_MAX - d);
        values.push_back(d);
        values.push_back(-d);
    }
    // 46341 is the smallest integer whose square, 2147488281, exceeds INT32_MAX.
    for (int32_t v : {7, 31, 151, 65536, 46341, 1 << 30, (1 << 30) + 1}) {
        values.push_back(v);
        values.push_back(-v);
    }
    // Starts at 8 because the first loop already pushed 1, 2 and 4.
    for (int k = 3; k < 31; ++k) values.push_back(int32_t{1} << k);  // every power of two
    for (int i = 0; i < randomCount; ++i) values.push_back(static_cast<int32_t>(rng()));
    return values;
}

TEST(Rounding, CeilAndFloorDivisionAsWideArithmetic) {
    std::mt19937 rng(151);
    const std::vector<int32_t> values = edgeValues(rng, 200);
    for (int32_t v : values)
        for (int32_t n : values) {
            // Zero has no quotient and no nonzero multiple, so there is no expected value to
            // compare with.
            if (n == 0) continue;
            ASSERT_EQ(qxf_iCeil(v, n), saturate(ceilMultiple(v, n))) << v << " " << n;
            ASSERT_EQ(qxf_iDiv(v, n), saturate(floorDiv(v, n))) << v << " " << n;
        }
}

TEST(Rounding, DoubleFloorAndCeilAsTheMathLibrary) {
    auto saturateDouble = [](double d) {
        // NaN must be caught first: it fails both comparisons below and would reach the cast,
        // which is undefined for it.
        if (std::isnan(d)) return 0;
        return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
    };
    using limits = std::numeric_limits<double>;
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.0,
                                  -1.0,
                                  1e300,
                                  -1e300,
                                  std::nan(""),
                                  limits::infinity(),
                                  -limits::infinity(),
                                  limits::denorm_min(),
                                  -limits::denorm_min()};
    // The last edge is 2 to the 52nd, from where adjacent doubles are 1 apart: adding 0.5 rounds
    // back to the edge, while subtracting 0.5 is still exact.
    for (double edge : {2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4503599627370496.0})
        for (double d : {-1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75, 1.0}) {
            values.push_back(edge + d);
            values.push_back(-(edge + d));
            values.push_back(std::nextafter(edge + d, 0.0));
            values.push_back(std::nextafter(edge + d, edge + d + 1.0));
        }
    std::mt19937 rng(7);
    // Dividing by 3 leaves fractions of about a third or two thirds, on values well inside the
    // 32-bit range.
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<int32_t>(rng()) / 3.0);
    for (double d : values) {
        ASSERT_EQ(qmath_double_floor(d), saturateDouble(std::floor(d))) << d;
        ASSERT_EQ(qmath_double_ceil(d), saturateDouble(std::ceil(d))) << d;
    }
}

TEST(WholeBlocks, RectangleAsWideArithmetic) {
    std::mt19937 rng(15);
    // These 114 values serve as both position and extent, so the random count raises the work
    // quadratically: 114 * 114 * 24 steps is 311904 cases.
    const std::vector<int32_t> values = edgeValues(rng, 40);
    std::vector<int32_t> steps = {1, 2, 3, 4, 7, 8, 31, 1 << 20, INT32_MAX, -1, -2, -3, -8, INT32_MIN};
    // Setting the low bit makes the step odd and therefore never zero.
    for (int i = 0; i < 10; ++i) steps.push_back(static_cast<int32_t>(rng()) | 1);
    for (int32_t step : steps)
        for (int32_t v : values)
            for (int32_t extent : values) {
                const zt::Axis model = zt::wholeAxis(v, extent, step);
                const bool accepted = model.ok;
                // The narrowed values are compared only when the model accepts; for a refused case
                // just the return value is checked.
                const auto first = static_cast<int32_t>(model.first), count = static_cast<int32_t>(model.count);
                // Both axes take the same values; the other axis is a fixed, usable one.
                qstd_rect32 got{};
                ASSERT_EQ(pelWholeBlockRect(qstd_rect32{v, 0, extent, 8}, step, 2, &got), accepted)
                    << v << " " << extent << " " << step;
                if (accepted) {
                    ASSERT_EQ(got.x, first) << v << " " << extent << " " << step;
                    ASSERT_EQ(got.width, count) << v << " " << extent << " " << step;
                    // The fixed axis starts at 0 and holds 8 / 2 = 4 whole blocks, whatever the
                    // other axis does.
                    EXPECT_EQ(got.y, 0);
                    EXPECT_EQ(got.height, 4);
                }
                // The axes trade places, so the varied position and extent must now come out in y
                // and height.
                ASSERT_EQ(pelWholeBlockRect(qstd_rect32{0, v, 8, extent}, 2, step, &got), accepted);
                if (accepted) {
                    ASSERT_EQ(got.y, first);
                    ASSERT_EQ(got.height, count);
                }
            }
}

}  // namespace
