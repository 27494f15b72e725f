// Spatial average's rows type and the portable block loop with its
// reference rows, beside the portable kernel (spatialavg_kernel.cpp), which
// runs the same loop. Inline, so that the vector rows hand their narrow
// rows to the reference without a call.
#pragma once

#include <cstdint>

#include "spatialavg_divide.h"

// One call's rows: destination pixel (i, j) from the a x b block at source
// row i * b, column j * a. Strides in bytes; divider is area's (the
// reference divides plainly and does not read it).
struct PelSpatialAvgRows {
    const unsigned char* in;
    int64_t sourceStride;
    unsigned char* out;
    int64_t destinationStride;
    int64_t width, height;
    int32_t a, b;
    uint32_t area;
    PelAreaDivider divider;
};

using PelSpatialAvgRowsFn = void (*)(const PelSpatialAvgRows& rows);

// The means of `height` rows of `width` blocks of pixels of C interleaved
// channels, each channel averaged on its own, summed in Sum. Index: int32_t
// for the kernel's counts, int64_t for the reference rows'. Strides in
// bytes. Each block is read whole before its pixel is written.
template <class Sum, class Index, int C = 1>
inline void pelSpatialAvgBlocks(const unsigned char* source, int64_t sourceStride, unsigned char* destination,
                                int64_t destinationStride, Index width, Index height, int32_t a, int32_t b) {
    const Sum area = static_cast<Sum>(a) * static_cast<Sum>(b);
    for (Index i = 0; i < height; ++i) {
        const unsigned char* blockRow = source + int64_t{i} * b * sourceStride;
        unsigned char* out = destination + i * destinationStride;
        for (Index j = 0; j < width; ++j) {
            const unsigned char* block = blockRow + int64_t{j} * a * C;
            Sum sum[C] = {};
            for (int32_t k = 0; k < b; ++k) {
                const unsigned char* p = block + k * sourceStride;
                for (int32_t l = 0; l < a; ++l)
                    // cppcheck-suppress constStatement ; the sums of a template's channel count, misread as unused
                    for (int c = 0; c < C; ++c) sum[c] += p[int64_t{l} * C + c];
            }
            for (int c = 0; c < C; ++c) out[int64_t{j} * C + c] = static_cast<unsigned char>(sum[c] / area);
        }
    }
}

// The reference: any area up to UINT32_MAX / 255.
inline void pelSpatialAvgRows8_C(const PelSpatialAvgRows& g) {
    pelSpatialAvgBlocks<uint32_t, int64_t>(g.in, g.sourceStride, g.out, g.destinationStride, g.width, g.height, g.a,
                                           g.b);
}
