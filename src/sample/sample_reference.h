// Sample's row type and the portable row loop with its reference rows,
// beside the portable kernels (sample_kernel.cpp), which run the same loop.
// Inline, so that the vector rows hand their narrow rows to the references
// without a call.
#pragma once

#include <cstdint>
#include <cstring>

using PelSampleRowFn = void (*)(const unsigned char* row, unsigned char* out, int64_t count);

// `count` pixels of kSize bytes from the representatives of the blocks of
// `step` pixels from `block`.
template <int64_t kSize>
inline void pelSampleRowOf(const unsigned char* block, unsigned char* out, int64_t count, int32_t step) {
    const int64_t advance = int64_t{step} * kSize;
    const unsigned char* from = block + (step - 1) / 2 * kSize;
    for (int64_t j = 0; j < count; ++j) std::memcpy(out + j * kSize, from + j * advance, kSize);
}

// The portable kernel for pixels of kSize bytes: the source's first pixel is
// the first pixel of the first block; the loop counts come from the
// destination. Offsets are formed in 64 bits from the sign-extended strides,
// so negative strides work; a step of 1 copies rows.
template <int64_t kSize>
inline void pelSampleKernelOf(const unsigned char* in, int64_t sourceStride, unsigned char* out,
                              int64_t destinationStride, int32_t width, int32_t height, int32_t xStep, int32_t yStep) {
    const int64_t oy = (yStep - 1) / 2;
    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* from = in + (oy + int64_t{i} * yStep) * sourceStride * kSize;
        unsigned char* to = out + int64_t{i} * destinationStride * kSize;
        if (xStep == 1) {
            std::memcpy(to, from, static_cast<size_t>(width * kSize));
            continue;
        }
        pelSampleRowOf<kSize>(from, to, width, xStep);
    }
}

// The reference rows, for steps 2 to 4 of both pixel sizes.
template <int64_t kSize, int32_t kStep>
inline void pelSampleReferenceRow(const unsigned char* row, unsigned char* out, int64_t count) {
    pelSampleRowOf<kSize>(row, out, count, kStep);
}
constexpr PelSampleRowFn pelSampleRow8Step2_C = pelSampleReferenceRow<1, 2>;
constexpr PelSampleRowFn pelSampleRow8Step3_C = pelSampleReferenceRow<1, 3>;
constexpr PelSampleRowFn pelSampleRow8Step4_C = pelSampleReferenceRow<1, 4>;
constexpr PelSampleRowFn pelSampleRow16Step2_C = pelSampleReferenceRow<2, 2>;
constexpr PelSampleRowFn pelSampleRow16Step3_C = pelSampleReferenceRow<2, 3>;
constexpr PelSampleRowFn pelSampleRow16Step4_C = pelSampleReferenceRow<2, 4>;
