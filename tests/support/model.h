// The reference model's arithmetic, shared by the tests and the fuzz targets:
// rounding divisions, rectangles and their intersection, and the whole-block
// rectangle, all in 64-bit arithmetic so that nothing the library computes in
// 32 bits can overflow here. Plain formulas, no shortcuts.
#pragma once

#include <zempelc/zempelc.h>

#include <algorithm>
#include <cstdint>

namespace zt {

inline bool fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
inline int64_t clamp32(int64_t v) { return std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)); }

// v / n rounded toward negative infinity, and toward positive infinity.
inline int64_t floorDiv(int64_t v, int64_t n) {
    int64_t q = v / n;
    if (v % n != 0 && ((v < 0) != (n < 0))) --q;
    return q;
}
inline int64_t ceilDiv(int64_t v, int64_t n) { return -floorDiv(-v, n); }

// A rectangle of image coordinates.
struct Box {
    int64_t x, y, w, h;
    bool empty() const { return w <= 0 || h <= 0; }
    bool has(int64_t px, int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The intersection; an empty one has width and height 0 and starts where the
// intersection would (the rectangle service's convention).
inline Box meet(const Box& p, const Box& q) {
    const int64_t x0 = std::max(p.x, q.x), y0 = std::max(p.y, q.y);
    const int64_t x1 = std::min(p.x + p.w, q.x + q.w), y1 = std::min(p.y + p.h, q.y + q.h);
    if (p.empty() || q.empty() || x1 <= x0 || y1 <= y0) return Box{x0, y0, 0, 0};
    return Box{x0, y0, x1 - x0, y1 - y0};
}

inline Box boxOf(const qimg_window& w) { return Box{w.x, w.y, w.width, w.height}; }
inline Box scaled(const Box& r, int64_t a, int64_t b) { return Box{a * r.x, b * r.y, a * r.w, b * r.h}; }
inline Box exchanged(const Box& r) { return Box{r.y, r.x, r.h, r.w}; }
inline bool boxFits(const Box& r) {
    return fits(r.x) && fits(r.y) && fits(r.w) && fits(r.h) && fits(r.x + r.w) && fits(r.y + r.h);
}
// No negative extent and both ends within 32 bits.
inline bool usable(const qimg_window& w) {
    return w.width >= 0 && w.height >= 0 && fits(int64_t{w.x} + w.width) && fits(int64_t{w.y} + w.height);
}

// Address of the first byte of image pixel (px, py) of a window.
inline uintptr_t pixelAddress(const qimg_window& w, int64_t px, int64_t py) {
    const int64_t offset = w.pelSize * ((py - w.y) * int64_t{w.stride} + (px - w.x));
    return reinterpret_cast<uintptr_t>(w.data) + static_cast<uintptr_t>(offset);
}

// One axis of the whole-block rectangle for a non-zero step n: first block
// = (least multiple of |n| not below v) / n, count = floor((v + extent) / n)
// - first. Not ok when the end, that multiple or a result leaves the 32-bit
// range.
struct Axis {
    bool ok;
    int64_t first, count;
};

inline Axis wholeAxis(int64_t v, int64_t extent, int64_t n) {
    const int64_t end = v + extent;
    const int64_t magnitude = n < 0 ? -n : n;
    const int64_t multiple = ceilDiv(v, magnitude) * magnitude;
    const int64_t first = multiple / n;
    const int64_t last = floorDiv(end, n);
    const int64_t count = last - first;
    const bool ok = fits(end) && fits(multiple) && fits(first) && fits(last) && fits(count);
    return Axis{ok, first, count};
}

// False for a zero factor or when a value leaves the 32-bit range.
inline bool wholeBlocks(const Box& r, int32_t a, int32_t b, Box* out) {
    if (a == 0 || b == 0) return false;
    const Axis x = wholeAxis(r.x, r.w, a), y = wholeAxis(r.y, r.h, b);
    if (!x.ok || !y.ok) return false;
    *out = Box{x.first, y.first, x.count, y.count};
    return true;
}

}  // namespace zt
