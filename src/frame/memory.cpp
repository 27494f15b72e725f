// Memory geometry (see memory.h): byte spans of strided regions, and whether
// two such regions share a byte, decided exactly by walking the rows of the
// one with fewer rows where their spans meet; rows beyond 2^31 - 1 bytes
// or rows are answered as sharing (a safe refusal). Addresses are plain
// integers, never dereferenced.
#include "memory.h"

namespace {

uint64_t addressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

bool hasBytes(const PelByteRows& r) { return r.width > 0 && r.rows > 0; }

bool within31Bits(const PelByteRows& r) {
    return r.width <= INT32_MAX && r.rows <= INT32_MAX && r.stride <= INT32_MAX && r.stride >= -INT32_MAX;
}

// The same bytes with the rows in rising order: a negative stride read from
// its last row, a single row (or a zero stride) as one row of step 0.
// Unsigned arithmetic, so that even rows too large to describe memory give
// a defined (if meaningless) span.
struct Rising {
    uint64_t first;
    int64_t width, rows;
    uint64_t step;
};

Rising rising(const PelByteRows& r) {
    if (r.rows == 1 || r.stride == 0) return Rising{r.first, r.width, 1, 0};
    if (r.stride > 0) return Rising{r.first, r.width, r.rows, static_cast<uint64_t>(r.stride)};
    const uint64_t step = 0 - static_cast<uint64_t>(r.stride);
    return Rising{r.first - static_cast<uint64_t>(r.rows - 1) * step, r.width, r.rows, step};
}

PelByteSpan spanOf(const Rising& r) {
    const uint64_t last = r.first + static_cast<uint64_t>(r.rows - 1) * r.step;
    return PelByteSpan{r.first, last + static_cast<uint64_t>(r.width)};
}

// Whether the bytes [t, t + width), t counted from many.first, meet a row of
// `many`: some row j in [0, many.rows) with j * step in
// [t - many.width + 1, t + width - 1]. The least such j comes by division.
// Widths, counts and steps are below 2^31 here.
bool meetsSomeRow(int64_t t, int64_t width, const Rising& many) {
    const int64_t lo = t - many.width + 1;
    const int64_t hi = t + width - 1;
    const auto step = static_cast<int64_t>(many.step);
    if (step == 0) return lo <= 0 && 0 <= hi;
    const int64_t j = lo <= 0 ? 0 : (lo + step - 1) / step;
    return j < many.rows && j * step <= hi;
}

}  // namespace

PelByteRows pelWindowRows(const qimg_window& w) {
    return PelByteRows{addressOf(w.data), int64_t{w.width} * w.pelSize, w.height, int64_t{w.stride} * w.pelSize};
}

PelByteSpan pelSpanOf(const PelByteRows& r) {
    if (!hasBytes(r)) return PelByteSpan{r.first, r.first};
    return spanOf(rising(r));
}

bool pelShareByteWalk(const PelByteRows& a, const PelByteRows& b) {
    if (!hasBytes(a) || !hasBytes(b)) return false;
    if (!within31Bits(a) || !within31Bits(b)) return true;
    const Rising ra = rising(a);
    const Rising rb = rising(b);
    if (!pelSpansMeet(spanOf(ra), spanOf(rb))) return false;
    // Each row of the view with fewer rows against the other's rows. The
    // spans meet and each is below 2^63 bytes long, so every row's distance
    // from the other view's first row fits in 64 signed bits.
    const Rising& few = ra.rows <= rb.rows ? ra : rb;
    const Rising& many = ra.rows <= rb.rows ? rb : ra;
    for (int64_t i = 0; i < few.rows; ++i) {
        const uint64_t row = few.first + static_cast<uint64_t>(i) * few.step;
        const int64_t t = row >= many.first ? static_cast<int64_t>(row - many.first)
                                            : -static_cast<int64_t>(many.first - row);
        if (meetsSomeRow(t, few.width, many)) return true;
    }
    return false;
}

uint64_t pelBufferOrigin(const qimg_window& w) {
    // Unsigned arithmetic: the origin of any record is defined, wrapping
    // where the record's numbers do not describe real memory.
    const uint64_t pixels = static_cast<uint64_t>(int64_t{w.rootY} * w.stride + w.rootX);
    return addressOf(w.data) - static_cast<uint64_t>(w.pelSize) * pixels;
}

bool pelPlaceOnGrid(const void* at, int64_t width, uint64_t anchor, int64_t stride, PelGridSpot* out) {
    if (stride < 1) return false;
    const uint64_t first = addressOf(at);
    const bool below = first < anchor;
    const uint64_t distance = below ? anchor - first : first - anchor;
    if (distance > static_cast<uint64_t>(INT64_MAX)) return false;
    const int64_t offset = below ? -static_cast<int64_t>(distance) : static_cast<int64_t>(distance);
    int64_t row = offset / stride;
    int64_t col = offset % stride;
    if (col < 0) {
        col += stride;
        --row;
    }
    if (width > stride - col) return false;
    *out = PelGridSpot{row, col};
    return true;
}
