// Expand's rows and their portable reference, beside the portable kernel
// (expand_kernel.cpp): the reference writes every byte itself, any a, b >= 1,
// and is inline so that the vector rows hand their tails to it without a
// call.
#pragma once

#include <cstdint>

// Expand's row functions write the block rows of `height` source rows: block
// row i is the b destination rows from out + i * b * stride, `stride` bytes
// apart, each holding every one of the `width` pixels of source row i (at
// in + i * inStride) `a` times. Each writes its rows and nothing between
// them. A plain C++ reference and one function per instruction set and
// factor range, all with one signature and writing the reference's bytes, so
// that tests can hold each against the reference whatever processor the
// accelerated entry would pick on. All rows of a call in one function call:
// a call per row would cost about as much as a short row's pixels.
struct PelExpandRows {
    const unsigned char* in;
    int64_t inStride;
    unsigned char* out;
    int64_t stride;
    int32_t width, height;
};
using PelExpandRowFn = void (*)(const PelExpandRows& rows, int32_t a, int32_t b);

// The reference: each pixel a times, in each of the b rows of each block row.
inline void pelExpandRow8_C(const PelExpandRows& rows, int32_t a, int32_t b) {
    for (int64_t i = 0; i < rows.height; ++i)
        for (int64_t m = 0; m < b; ++m) {
            const unsigned char* in = rows.in + i * rows.inStride;
            unsigned char* out = rows.out + (i * b + m) * rows.stride;
            for (int64_t j = 0; j < rows.width; ++j)
                for (int64_t k = 0; k < a; ++k) out[j * a + k] = in[j];
        }
}
