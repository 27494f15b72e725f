// The accelerated Transpose kernel's pieces, reachable one by one so that
// tests can hold each against the reference on small regions: a plain C++
// reference and the tiled functions of each instruction set, all with one
// signature, and the strategies the tiled ones can follow (the accelerated
// entry picks one from the region's size and strides).
#pragma once

#include <cstdint>

#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "transpose_reference.h"

// The strategy the accelerated entry picks for a region of width x height
// source pixels with these strides. Work split into parts keeps this choice
// for every part.
PelTransposeStrategy pelTransposeStrategyFor8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride);

// The accelerated kernel with a given strategy and the tiles of the table
// (below) no wider than `tier`: the tiles of the tier if they hold the
// strategy and fit the region, or else the next narrower ones
// (QIP_E_NO_ACCEL when the processor lacks the instructions of the tiles
// that would run), each handing regions too small for its tiles on, as
// below. Same inputs, checks and answers as pelTransposeAccel8 when given
// pelCpuTier().
int32_t pelTransposeAccelUsing8(PelTransposeStrategy strategy, PelTier tier, int32_t width, int32_t height,
                                int32_t srcStride, int32_t dstStride, const unsigned char* src, unsigned char* dst);

#if ZEMPELC_X86_64
// A function of an instruction set runs only on processors that have it.
void pelTransposeTiles8_Sse2(PelTransposeStrategy strategy, int64_t width, int64_t height, int64_t ss, int64_t ds,
                             const unsigned char* src, unsigned char* dst);
void pelTransposeTiles8_Avx2(PelTransposeStrategy strategy, int64_t width, int64_t height, int64_t ss, int64_t ds,
                             const unsigned char* src, unsigned char* dst);
// Its own tiles for the lines strategy only; other strategies go to _Avx2.
void pelTransposeTiles8_Avx512(PelTransposeStrategy strategy, int64_t width, int64_t height, int64_t ss, int64_t ds,
                               const unsigned char* src, unsigned char* dst);

// The tier table (see frame/tiers.h), keyed by the strategy: each tiled
// function above for the strategies it has tiles for.
extern const PelTierTable<PelTransposeTilesFn> kPelTransposeTiers;
#endif
