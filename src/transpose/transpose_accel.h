// The accelerated Transpose kernel's strategies, reachable one by one so
// that tests can hold each of them against the portable kernel on small
// regions. The accelerated entry picks one from the region's size.
#pragma once

#include <cstdint>

enum class PelTransposeStrategy {
    direct,    // tile by tile, source to destination
    staged,    // blocks of whole lines through buffers on the stack
    streamed,  // the same, writing the destination with streaming stores
};

// The strategy the accelerated entry picks for a region of width x height
// source pixels with these strides. Work split into parts keeps this choice
// for every part.
PelTransposeStrategy pelTransposeStrategyFor8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride);

// The accelerated kernel with a given strategy, with AVX2 tiles when `avx2`
// is set (QIP_E_NO_ACCEL when the processor lacks AVX2), SSE2 tiles
// otherwise. Same inputs, checks and answers as pelTransposeAccel8.
int32_t pelTransposeAccelUsing8(PelTransposeStrategy strategy, bool avx2, int32_t width, int32_t height,
                                int32_t srcStride, int32_t dstStride, const unsigned char* src, unsigned char* dst);
