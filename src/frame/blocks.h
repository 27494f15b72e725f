// Whole-block geometry shared by Sample and Spatial average: the blocks of
// a x b source pixels, aligned to multiples of the factors in image
// coordinates, that lie wholly inside a source rectangle.
#pragma once

#include <zemfamily/zemfamily.h>

#include "checked.h"
#include "compiler.h"

// One axis: the first whole block and the number of them, from qxf_iCeil and
// qxf_iDiv, which saturate outside the 32-bit range; a value they would
// saturate is refused. Steps below 1 (rectangle queries) are answered out of
// line; steps of 1 and more, which every window call has, inline.
bool pelWholeBlocksAnyStep(int32_t v, int32_t extent, int32_t step, int32_t* first, int32_t* count);

inline bool pelWholeBlocks(int32_t v, int32_t extent, int32_t step, int32_t* first, int32_t* count) {
    if (step < 1) return pelWholeBlocksAnyStep(v, extent, step, first, count);
    const int64_t end = int64_t{v} + extent;
    if (!pelFits32(end)) return false;
    // 32-bit divisions only: the least multiple of step not below v leaves
    // the range exactly when qxf_iCeil saturates to INT32_MAX while step does
    // not divide INT32_MAX; floor(end / step) always fits. The quotient of
    // the multiple is exact: a shift when step is a power of two (factors
    // are mostly 2, 4 or 8).
    const int32_t ceil = qxf_iCeil(v, step);
    if (ceil == INT32_MAX && INT32_MAX % step != 0) return false;
    int64_t start = 0;
    if ((step & (step - 1)) != 0) {
        start = ceil / step;
    } else {
        const int k = pelTrailingZeros32(static_cast<uint32_t>(step));
        start = ceil >= 0 ? ceil >> k : -(-int64_t{ceil} >> k);
    }
    const int64_t n = int64_t{qxf_iDiv(static_cast<int32_t>(end), step)} - start;
    if (!pelFits32(n)) return false;
    *first = static_cast<int32_t>(start);
    *count = static_cast<int32_t>(n);
    return true;
}

// {x', y', width', height'} in destination coordinates, with
// x' = qxf_iCeil(x, a) / a and width' = qxf_iDiv(x + width, a) - x' (likewise
// down). width' is 0 or -1 when no whole block fits across. False for a zero
// factor or when a value leaves the 32-bit range.
inline bool pelWholeBlockRect(const qstd_rect32& rect, int32_t a, int32_t b, qstd_rect32* out) {
    if (a == 0 || b == 0) return false;
    qstd_rect32 blocks{};
    if (!pelWholeBlocks(rect.x, rect.width, a, &blocks.x, &blocks.width)) return false;
    if (!pelWholeBlocks(rect.y, rect.height, b, &blocks.y, &blocks.height)) return false;
    *out = blocks;
    return true;
}

// Offset and size of an unbound destination: the whole-block rectangle of the
// whole source. `refusal` (the operation's argument status,
// QIP_E_SAMPLE_ARG or QIP_E_SPATIALAVG_ARG) for factors below 1,
// a source whose pixels are not pelSize bytes, geometry beyond 32 bits, and a
// source lying strictly inside one block (extent -1); an extent of 0 gives a
// bound empty destination.
int32_t pelWholeBlockUnboundRect(const qimg_window& source, int32_t a, int32_t b, int32_t pelSize, int32_t refusal,
                                 qstd_rect32* out);
