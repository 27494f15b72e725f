// Memory geometry: which bytes a region of a pixel buffer occupies, whether
// two regions share a byte, where a window's buffer starts, and where a
// region sits on a grid of buffer rows. Every operation and accelerated
// entry asks these questions here. Addresses are plain integers: compared
// and subtracted, never dereferenced.
//
// One convention throughout: a byte span is half-open, [begin, end).
#pragma once

#include <zemfamily/zemfamily.h>

#include <cstdint>

// The bytes [begin, end).
struct PelByteSpan {
    uint64_t begin, end;
};

// `rows` rows of `width` bytes each; row k starts `k * stride` bytes from
// `first` (a negative stride runs upward). No bytes when width or rows is
// below 1.
struct PelByteRows {
    uint64_t first;
    int64_t width, rows, stride;
};

inline PelByteRows pelByteRows(const void* first, int64_t width, int64_t rows, int64_t stride) {
    return PelByteRows{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(first)), width, rows, stride};
}

// The rows of a window's pixels: width * pelSize bytes, stride * pelSize
// bytes apart.
PelByteRows pelWindowRows(const qimg_window& w);

// From the lowest byte of the lowest row to the end of the highest row; an
// empty span for rows without bytes.
PelByteSpan pelSpanOf(const PelByteRows& r);

inline bool pelSpansMeet(const PelByteSpan& a, const PelByteSpan& b) { return a.begin < b.end && b.begin < a.end; }

// True exactly when some byte lies in a row of both. Costs nothing beyond
// the span test unless the spans meet; then O(rows) of the one with fewer
// rows. Rows whose width, count or |stride| exceeds 2^31 - 1 are answered
// true (a safe refusal, never a wrong "apart"); no caller forms such rows.
inline bool pelShareByte(const PelByteRows& a, const PelByteRows& b);

// The same question for any rows, walking the rows where the spans meet.
bool pelShareByteWalk(const PelByteRows& a, const PelByteRows& b);

inline bool pelShareByte(const PelByteRows& a, const PelByteRows& b) {
    // The usual question, answered here: rows going down whose byte ranges
    // do not meet. Every value is below 2^31, so the products fit.
    constexpr int64_t kMax = INT32_MAX;
    if (a.width > 0 && b.width > 0 && a.rows > 0 && b.rows > 0 && a.stride > 0 && b.stride > 0 && a.width <= kMax &&
        b.width <= kMax && a.rows <= kMax && b.rows <= kMax && a.stride <= kMax && b.stride <= kMax) {
        const uint64_t aEnd = a.first + static_cast<uint64_t>((a.rows - 1) * a.stride + a.width);
        const uint64_t bEnd = b.first + static_cast<uint64_t>((b.rows - 1) * b.stride + b.width);
        if (aEnd <= b.first || bEnd <= a.first) return false;
    }
    return pelShareByteWalk(a, b);
}

// The address of the buffer's first pixel, data - pelSize * (rootY * stride
// + rootX), as an integer. Windows with one origin lie in one buffer.
uint64_t pelBufferOrigin(const qimg_window& w);

// A region's first byte on a grid of rows `stride` bytes apart whose column 0
// starts at `anchor`: the row (any sign) and column (0 .. stride - 1).
struct PelGridSpot {
    int64_t row, col;
};

// False when stride is below 1, `first` lies 2^63 bytes or more from
// `anchor`, or a row of `width` bytes from `first` would run past its grid
// row: then (row, column) no longer names one byte.
bool pelPlaceOnGrid(const void* first, int64_t width, uint64_t anchor, int64_t stride, PelGridSpot* out);
