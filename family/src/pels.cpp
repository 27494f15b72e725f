// zempels: the memory-overlap check of two windows.
#include <zemfamily/zempels.h>

#include <algorithm>

#include "internal.h"

namespace {

struct Span {
    uintptr_t begin, end;  // bytes [begin, end)
};

// The bytes from the first byte of the top row to the last byte of the
// bottom row, whichever way the stride points.
Span byteSpan(const qimg_window& w) {
    const auto first = reinterpret_cast<uintptr_t>(w.data);
    const int64_t lastRowOffset = int64_t{w.height - 1} * w.stride * w.pelSize;
    const uintptr_t last = first + static_cast<uintptr_t>(lastRowOffset);
    const uintptr_t lo = std::min(first, last);
    const uintptr_t hi = std::max(first, last);
    return Span{lo, hi + static_cast<uintptr_t>(int64_t{w.width} * w.pelSize)};
}

uintptr_t bufferOrigin(const qimg_window& w) {
    const int64_t back = int64_t{w.pelSize} * (int64_t{w.rootY} * w.stride + w.rootX);
    return reinterpret_cast<uintptr_t>(w.data) - static_cast<uintptr_t>(back);
}

// True when every row of the window lies within one buffer row (columns 0 to
// |stride| - 1): then each (buffer row, column) is a distinct pixel, and
// buffer rectangles that do not meet hold no common byte.
bool rowsWithinStride(const qimg_window& w) {
    const int64_t s = w.stride < 0 ? -int64_t{w.stride} : int64_t{w.stride};
    return w.rootX >= 0 && int64_t{w.rootX} + w.width <= s;
}

}  // namespace

namespace zemfam {

bool windowsMayShare(const qimg_window& a, const qimg_window& b) {
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
    if (bufferOrigin(a) == bufferOrigin(b) && a.stride == b.stride && a.pelSize == b.pelSize && rowsWithinStride(a) &&
        rowsWithinStride(b)) {
        // One buffer: compare the rectangles the windows cover in it.
        const int64_t ax1 = int64_t{a.rootX} + a.width, bx1 = int64_t{b.rootX} + b.width;
        const int64_t ay1 = int64_t{a.rootY} + a.height, by1 = int64_t{b.rootY} + b.height;
        return std::max(a.rootX, b.rootX) < std::min(ax1, bx1) && std::max(a.rootY, b.rootY) < std::min(ay1, by1);
    }
    const Span sa = byteSpan(a), sb = byteSpan(b);
    return sa.begin < sb.end && sb.begin < sa.end;
}

}  // namespace zemfam

extern "C" int32_t qip_pelfunc_checkMemoryOverlap(const qimg_window* source, const qimg_window* destination) {
    if (int32_t f = zemfam::fault("qip_pelfunc_checkMemoryOverlap")) return f;
    if (!source || !destination) return QFAM_E_ARG;
    return zemfam::windowsMayShare(*source, *destination) ? QFAM_E_OVERLAP : 0;
}
