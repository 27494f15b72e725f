// Transpose's strategies, the tiled functions' type and their portable
// reference, beside the portable kernel (transpose_kernel.cpp). Inline, so
// that the tiled functions hand regions too small for their tiles to it
// without a call.
#pragma once

#include <cstdint>

enum class PelTransposeStrategy {
    direct,    // tile by tile, source to destination
    staged,    // blocks of whole lines through buffers on the stack
    streamed,  // the same, writing the destination with streaming stores
    lines,     // wider blocks written as whole destination cache lines with
               // streaming stores, with AVX-512BW tiles only; needs a
               // destination stride of whole lines and 64 rows, and is
               // streamed otherwise
};

// Source rows i = 0 .. height-1 of `width` bytes from src (rows ss bytes
// apart) become destination column i (destination rows ds bytes apart).
// Regions too narrow or too low for a function's tiles go to the next
// narrower one and finally to the reference.
using PelTransposeTilesFn = void (*)(PelTransposeStrategy strategy, int64_t width, int64_t height, int64_t ss,
                                     int64_t ds, const unsigned char* src, unsigned char* dst);

// The reference: one byte at a time (the strategy only orders the work of
// the tiled rows).
inline void pelTransposeTiles8_C(PelTransposeStrategy, int64_t width, int64_t height, int64_t ss, int64_t ds,
                                 const unsigned char* src, unsigned char* dst) {
    for (int64_t i = 0; i < height; ++i)
        for (int64_t j = 0; j < width; ++j) dst[j * ds + i] = src[i * ss + j];
}
