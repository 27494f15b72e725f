// Portable Sample kernels: one source read and one destination write per
// destination pixel. Pixels are moved as bytes (memcpy of the pixel size), so
// 16-bit windows need no particular alignment. Offsets are formed in 64 bits
// from the sign-extended strides, so negative strides work.
#include <cstring>

#include "sample.h"

namespace {

template <class Pel>
int32_t sampleKernel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    constexpr int64_t kSize = sizeof(Pel);
    const int32_t width = destination->width;
    const int32_t height = destination->height;
    const int64_t ox = (xStep - 1) / 2;
    const int64_t oy = (yStep - 1) / 2;
    const int64_t sourceStride = source->stride;
    const int64_t destinationStride = destination->stride;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);

    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* from = in + ((oy + int64_t{i} * yStep) * sourceStride + ox) * kSize;
        unsigned char* to = out + int64_t{i} * destinationStride * kSize;
        if (xStep == 1) {
            std::memcpy(to, from, static_cast<size_t>(width * kSize));
            continue;
        }
        const int64_t advance = int64_t{xStep} * kSize;
        for (int32_t j = 0; j < width; ++j) std::memcpy(to + j * kSize, from + j * advance, kSize);
    }
    return 0;
}

}  // namespace

int32_t pelSampleKernel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleKernel<uint8_t>(source, destination, xStep, yStep);
}

int32_t pelSampleKernel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleKernel<uint16_t>(source, destination, xStep, yStep);
}
