// Spatial average's rows functions: the destination rows of one call, each
// pixel the truncated mean of its a x b block. A plain C++ reference and the
// AVX2 rows, all with one signature and writing the reference's bytes, so
// that tests can hold each against the reference whatever processor the
// accelerated entry would pick on.
#pragma once

#include <cstdint>

#include "../frame/cpu.h"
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

// Destinations of at least this many pixels (from sources below 32 MiB) are
// written around the caches by the rows that can (the AVX-512BW rows).
constexpr int64_t kPelSpatialAvgStreamBytes = int64_t{2} << 20;

void pelSpatialAvgRows8_C(const PelSpatialAvgRows& rows);  // any area up to UINT32_MAX / 255

#if ZEMPELC_X86_64
// The AVX2 rows for a x b blocks (one instantiation per block width 1, 2, 3,
// 4 or 8 and common height), or null where there are none: other widths and
// areas the divider does not cover.
PelSpatialAvgRowsFn pelSpatialAvgRowsFor8_Avx2(int32_t a, int32_t b);
// The AVX-512BW rows for the same block sizes, 32 pixels a group and 64 a
// store; rows narrower than 64 pixels go to the AVX2 rows, which measured
// faster there.
PelSpatialAvgRowsFn pelSpatialAvgRowsFor8_Avx512(int32_t a, int32_t b);
#endif
