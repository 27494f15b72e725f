// Transpose window operation and its preparation. The preparation works out
// the region R where the source window meets the destination window seen in
// source coordinates ({d.y, d.x, d.height, d.width}), the addresses of R's
// first source and destination pixels, and whether reading and writing could
// spoil each other; the kernel then gets two starts and two strides. Windows
// are never restricted and no temporary image is made.
//
// Limits: only 1-byte pixels (others are refused before any pixel is read).
// The overlap test is exact for windows with one buffer origin and stride
// whose rows stay within the stride; any other pair (different origins, as a
// sub-image or an upside-down view of the same pixels gives, or different
// strides) is refused when the byte spans of the pixels read and written
// meet, which may refuse pairs whose pixels interleave without meeting.
#include <zempelc/zempelc.h>

#include <algorithm>

#include "../frame/checked.h"
#include "../frame/gate.h"
#include "../frame/run.h"
#include "../frame/status.h"
#include "transpose.h"

namespace {

// The window's extent ends within 32 bits, so every rectangle formed from it
// is representable.
bool endsFit(const qimg_window& w) {
    return pelFits32(int64_t{w.x} + w.width) && pelFits32(int64_t{w.y} + w.height);
}

// The address of the buffer's first pixel, data - pelSize * (rootY * stride
// + rootX), as an integer: it is only compared, never dereferenced.
uint64_t bufferOrigin(const qimg_window& w) {
    const int64_t offset = w.pelSize * (int64_t{w.rootY} * w.stride + w.rootX);
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w.data)) - static_cast<uint64_t>(offset);
}

// {col, row, width, height} in buffer coordinates, refused unless both ends
// of both extents fit in 32 bits.
bool bufferRect(int64_t col, int64_t row, int32_t width, int32_t height, qstd_rect32* out) {
    if (!pelFits32(col) || !pelFits32(row) || !pelFits32(col + width) || !pelFits32(row + height)) return false;
    *out = qstd_rect32{static_cast<int32_t>(col), static_cast<int32_t>(row), width, height};
    return true;
}

// The bytes from the first byte of a region's top row to the last byte of its
// bottom row, whichever way the stride points: [first, last].
struct Span {
    uintptr_t first, last;
};

Span spanOf(const unsigned char* start, int32_t columns, int32_t rows, int32_t stride) {
    const auto top = reinterpret_cast<uintptr_t>(start);
    const uintptr_t bottom = top + static_cast<uintptr_t>((int64_t{rows} - 1) * stride);
    return Span{std::min(top, bottom), std::max(top, bottom) + static_cast<uintptr_t>(columns) - 1};
}

// The buffer column of a region's first pixel lets its rows stay within the
// stride: then every (buffer row, column) names a byte of its own.
bool rowsWithinStride(int64_t column, int32_t width, int32_t stride) {
    const int64_t magnitude = stride < 0 ? -int64_t{stride} : int64_t{stride};
    return column >= 0 && column + width <= magnitude;
}

}  // namespace

int32_t pelTransposePrepare8(const qimg_window* source, const qimg_window* destination,
                             const unsigned char** sourceStart, unsigned char** destinationStart, int32_t* width,
                             int32_t* height, int32_t* empty) {
    int32_t status = 0;
    if (!source || !destination) return QIP_E_TRANSPOSE_ARG;
    const qimg_window& s = *source;
    const qimg_window& d = *destination;
    if (s.pelSize != 1 || d.pelSize != 1 || !endsFit(s) || !endsFit(d)) return QIP_E_TRANSPOSE_ARG;

    qstd_rect32 r{};
    qstd_rect32 transposed{};
    if (pelFailed(status = qstd_rect32_init(&r, s.x, s.y, s.width, s.height))) return status;
    if (pelFailed(status = qstd_rect32_init(&transposed, d.y, d.x, d.height, d.width))) return status;
    if (pelFailed(status = qstd_rect32_intersect(&r, &transposed))) return status;

    if (width) *width = r.width;
    if (height) *height = r.height;
    if (r.width == 0 || r.height == 0) {
        if (sourceStart) *sourceStart = nullptr;
        if (destinationStart) *destinationStart = nullptr;
        if (empty) *empty = 1;
        return status;
    }
    if (empty) *empty = 0;
    // A non-empty region of a window without pixels cannot be addressed.
    if (!s.data || !d.data) return QIP_E_TRANSPOSE_ARG;

    // R lies inside both windows, so every difference is below its extent.
    const int64_t sourceOffset = s.pelSize * ((int64_t{r.y} - s.y) * s.stride + (int64_t{r.x} - s.x));
    const int64_t destinationOffset = d.pelSize * ((int64_t{r.x} - d.y) * d.stride + (int64_t{r.y} - d.x));
    const unsigned char* src = static_cast<const unsigned char*>(s.data) + sourceOffset;
    unsigned char* dst = static_cast<unsigned char*>(d.data) + destinationOffset;
    if (sourceStart) *sourceStart = src;
    if (destinationStart) *destinationStart = dst;

    if (src == dst) return QIP_E_TRANSPOSE_OVERLAP;

    // One buffer origin: R as buffer columns and rows on each side; the
    // destination side has R's columns and rows exchanged.
    const bool oneOrigin = bufferOrigin(s) == bufferOrigin(d);
    qstd_rect32 read{};
    qstd_rect32 written{};
    if (oneOrigin &&
        (!bufferRect(int64_t{s.rootX} - s.x + r.x, int64_t{s.rootY} - s.y + r.y, r.width, r.height, &read) ||
         !bufferRect(int64_t{d.rootX} - d.x + r.y, int64_t{d.rootY} - d.y + r.x, r.height, r.width, &written)))
        return QIP_E_TRANSPOSE_ARG;
    if (!oneOrigin || s.stride != d.stride || !rowsWithinStride(read.x, read.width, s.stride) ||
        !rowsWithinStride(written.x, written.width, d.stride)) {
        // The buffer rectangles cannot tell whether the pixels meet, yet the
        // windows may share memory (a sub-image and its parent, an
        // upside-down view): refuse when the bytes from the first to the
        // last pixel read and written meet.
        const Span readSpan = spanOf(src, r.width, r.height, s.stride);
        const Span writtenSpan = spanOf(dst, r.height, r.width, d.stride);
        return readSpan.first <= writtenSpan.last && writtenSpan.first <= readSpan.last ? QIP_E_TRANSPOSE_OVERLAP
                                                                                          : 0;
    }
    if (pelFailed(status = qstd_rect32_intersect(&read, &written))) return status;
    if (read.width != 0 || read.height != 0) return QIP_E_TRANSPOSE_OVERLAP;
    return status;
}

int32_t pelTransposeWindowCore8(const qimg_window* source, qimg_window* destination, int32_t* empty,
                                const PelKernelRun* run) {
    const unsigned char* src = nullptr;
    unsigned char* dst = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const int32_t status = pelTransposePrepare8(source, destination, &src, &dst, &width, &height, empty);
    if (pelFailed(status)) return status;
    if (width == 0 || height == 0) return status;

    const int32_t ss = source->stride;
    const int32_t ds = destination->stride;
    if (run) return run->transpose(width, height, ss, ds, src, dst);
    return pelGate(
        L"qip_pelTranspose8", [&] { return pelTransposeAccel8(width, height, ss, ds, src, dst); },
        [&] { return pelTransposeKernel8(width, height, ss, ds, src, dst); });
}

extern "C" ZEMPELC_API int32_t qip_pelTransposeWindow8(const qimg_window* source, qimg_window* destination) {
    return pelTransposeWindowCore8(source, destination, nullptr);
}
