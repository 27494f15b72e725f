// The colour row functions' types and their portable references, the oracle
// of every tier's rows (the tests hold each row against these). Rows take
// byte strides and pixel counts; C is the channel count (1-byte channels),
// the pixel size.
#pragma once

#include <cstdint>
#include <cstring>

#include "../expand/expand_reference.h"
#include "../sample/sample_reference.h"
#include "../spatialavg/spatialavg_reference.h"

// Keys of the colour tier tables: the channel count (Sample: the pixel's
// bytes, up to 8) and the factor (block width, step) of a call,
// (channels - 1) * 8 + factor, below kPelcKeys.
constexpr int32_t pelcKey(int32_t channels, int32_t factor) { return (channels - 1) * 8 + factor; }
constexpr int32_t kPelcKeys = 64;

// Expand: PelExpandRows with `width` pixels of C bytes, each `a` times in
// each of the b rows of its block row.
template <int C>
inline void pelcExpandRow_C(const PelExpandRows& rows, int32_t a, int32_t b) {
    for (int64_t i = 0; i < rows.height; ++i)
        for (int64_t m = 0; m < b; ++m) {
            const unsigned char* in = rows.in + i * rows.inStride;
            unsigned char* out = rows.out + (i * b + m) * rows.stride;
            for (int64_t j = 0; j < rows.width; ++j)
                for (int64_t k = 0; k < a; ++k) std::memcpy(out + (j * a + k) * C, in + j * C, C);
        }
}

// Sample: pelSampleReferenceRow<C, step> (sample_reference.h).

// Spatial average: PelSpatialAvgRows with `width` destination pixels of C
// channels, strides in bytes.
template <int C>
inline void pelcSpatialAvgRows_C(const PelSpatialAvgRows& g) {
    pelSpatialAvgBlocks<uint32_t, int64_t, C>(g.in, g.sourceStride, g.out, g.destinationStride, g.width, g.height, g.a,
                                              g.b);
}

// Transpose: source rows i < height of `width` pixels of C bytes (rows ss
// bytes apart) become destination columns (rows ds bytes apart).
using PelcTransposeRowsFn = void (*)(int64_t width, int64_t height, int64_t ss, int64_t ds, const unsigned char* src,
                                     unsigned char* dst);
template <int C>
inline void pelcTransposeRows_C(int64_t width, int64_t height, int64_t ss, int64_t ds, const unsigned char* src,
                                unsigned char* dst) {
    for (int64_t i = 0; i < height; ++i)
        for (int64_t j = 0; j < width; ++j) std::memcpy(dst + j * ds + i * C, src + i * ss + j * C, C);
}
