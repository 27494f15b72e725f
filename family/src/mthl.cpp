// zemmthl: integer rounding helpers, saturated to the 32-bit range.
#include <zemfamily/zemmthl.h>

#include <cmath>
#include <cstdint>

#include "internal.h"

namespace {

int32_t saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// n is never 0: every caller answers n == 0 before dividing.
int64_t floorDiv(int64_t v, int64_t n) {
    int64_t q = v / n;                              // cppcheck-suppress zerodivcond
    if ((v % n != 0) && ((v < 0) != (n < 0))) --q;  // cppcheck-suppress zerodivcond
    return q;
}

bool isPowerOfTwo(int32_t n) { return (n & (n - 1)) == 0; }

int32_t saturateDouble(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

}  // namespace

extern "C" {

int32_t qxf_iCeil(int32_t v, int32_t n) {
    if (n == 0) return v;
    if (n > 0 && isPowerOfTwo(n)) {
        // v + n - 1 rounded down to a multiple of n, by a mask; the result is
        // not below v, so only the top of the range can be passed.
        const int64_t up = (int64_t{v} + (n - 1)) & -int64_t{n};
        return up > INT32_MAX ? INT32_MAX : static_cast<int32_t>(up);
    }
    if (n > 0) {
        // One 32-bit division: v - r is the multiple toward zero, which is
        // the ceiling for v <= 0 and one step below it for v > 0 unless exact.
        const int32_t r = v % n;
        return saturate(int64_t{v} - r + (r > 0 ? n : 0));
    }
    const int64_t m = n < 0 ? -int64_t{n} : int64_t{n};
    return saturate(-floorDiv(-int64_t{v}, m) * m);
}

int32_t qxf_iDiv(int32_t v, int32_t n) {
    if (n == 0) return 0;
    if (n > 0 && isPowerOfTwo(n)) {
        // Shifts of non-negative values only: for v < 0, floor(v / n) is
        // ~floor(~v / n), and ~v is not negative.
        const int k = zemfam::log2OfPowerOfTwo(static_cast<uint32_t>(n));
        return v >= 0 ? v >> k : ~(~v >> k);
    }
    if (n > 0) {
        // 32 bits suffice: the quotient is no larger than v.
        const int32_t q = v / n;
        return q - (v % n < 0 ? 1 : 0);
    }
    return saturate(floorDiv(v, n));
}

// Inside the 32-bit range (NaN is not) the truncated value is corrected by
// one, which needs no call into the math library; from -2^31 up to below
// 2^31 the truncation and the corrected value both fit in 32 bits, so
// nothing is saturated.
int32_t qmath_double_floor(double d) {
    if (d >= -2147483648.0 && d < 2147483648.0) {
        const auto t = static_cast<int32_t>(d);
        return t - (static_cast<double>(t) > d ? 1 : 0);
    }
    return saturateDouble(std::floor(d));
}

int32_t qmath_double_ceil(double d) {
    if (d > -2147483649.0 && d <= 2147483647.0) {
        const auto t = static_cast<int32_t>(d);
        return t + (static_cast<double>(t) < d ? 1 : 0);
    }
    return saturateDouble(std::ceil(d));
}

}  // extern "C"
