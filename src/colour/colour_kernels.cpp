// The colour members' portable kernels (Expand's is its single-channel
// kernel for larger pixels, in expand_kernel.cpp): the single-channel loops
// with every pixel moved as its N bytes (memcpy of the pixel size, so 16-bit
// channels need no alignment), and Spatial average's block loop summing each
// channel on its own. Offsets are formed in 64 bits from the sign-extended
// strides (counted in pixels), so negative strides work. These are the
// oracle of the colour row functions of every tier.
#include <algorithm>
#include <cstring>

#include "../sample/sample_reference.h"
#include "../spatialavg/spatialavg_reference.h"
#include "colour_kernels.h"

template <int N>
int32_t pelcTransposeKernel(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                            const unsigned char* src, unsigned char* dst) {
    constexpr int64_t kTile = 16;
    const int64_t ss = int64_t{srcStride} * N, ds = int64_t{dstStride} * N;
    for (int64_t r0 = 0; r0 < height; r0 += kTile) {
        const int64_t r1 = std::min<int64_t>(height, r0 + kTile);
        for (int64_t c0 = 0; c0 < width; c0 += kTile) {
            const int64_t c1 = std::min<int64_t>(width, c0 + kTile);
            for (int64_t r = r0; r < r1; ++r)
                for (int64_t c = c0; c < c1; ++c) std::memcpy(dst + c * ds + r * N, src + r * ss + c * N, N);
        }
    }
    return 0;
}

template <int N>
int32_t pelcSampleKernel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    pelSampleKernelOf<N>(static_cast<const unsigned char*>(source->data), source->stride,
                         static_cast<unsigned char*>(destination->data), destination->stride, destination->width,
                         destination->height, xStep, yStep);
    return 0;
}

template <int C>
int32_t pelcSpatialAvgKernel(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    const int32_t width = destination->width;
    const int32_t height = destination->height;
    if (height <= 0 || width <= 0) return 0;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);
    const int64_t sourceStride = int64_t{source->stride} * C, destinationStride = int64_t{destination->stride} * C;
    const uint64_t area = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
    if (area <= UINT32_MAX / 255) {
        pelSpatialAvgBlocks<uint32_t, int32_t, C>(in, sourceStride, out, destinationStride, width, height, a, b);
    } else {
        pelSpatialAvgBlocks<uint64_t, int32_t, C>(in, sourceStride, out, destinationStride, width, height, a, b);
    }
    return 0;
}

// The pixel sizes of the members: 2 to 4 for 8-bit channels, and 6 and 8
// for Sample's 16-bit ones (1 and 2 bytes are the single-channel members').
template int32_t pelcTransposeKernel<2>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcTransposeKernel<3>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcTransposeKernel<4>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcSampleKernel<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleKernel<4>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleKernel<6>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleKernel<8>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgKernel<2>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgKernel<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgKernel<4>(const qimg_window*, qimg_window*, int32_t, int32_t);
