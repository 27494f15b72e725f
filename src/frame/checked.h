// Overflow-free geometry: values are formed in 64 bits and refused when they
// leave the 32-bit range.
#pragma once

#include <zemfamily/zemstd.h>

#include <cstdint>

inline bool pelFits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// A window rectangle the operations can work with: no negative extent, and
// both ends representable. In 32 bits: with a non-negative extent only the
// upper end can leave the range, and x + width does exactly when x exceeds
// INT32_MAX - width.
inline bool pelRectUsable(const qstd_rect32& r) {
    return r.width >= 0 && r.height >= 0 && r.x <= INT32_MAX - r.width && r.y <= INT32_MAX - r.height;
}

// {a*x, b*y, a*width, b*height}, when every product and both ends fit.
inline bool pelScaleRect(const qstd_rect32& r, int32_t a, int32_t b, qstd_rect32* out) {
    const int64_t x = int64_t{a} * r.x, w = int64_t{a} * r.width;
    const int64_t y = int64_t{b} * r.y, h = int64_t{b} * r.height;
    if (!pelFits32(x) || !pelFits32(w) || !pelFits32(y) || !pelFits32(h) || !pelFits32(x + w) || !pelFits32(y + h))
        return false;
    *out = qstd_rect32{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                       static_cast<int32_t>(h)};
    return true;
}
