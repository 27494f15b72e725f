// Portable Spatial-average kernel. Sums each a x b block and stores the sum
// divided by the block area, truncated (no rounding term). The sum is 32-bit
// while 255*a*b fits, 64-bit beyond; the window operation refuses areas whose
// sums would not fit 64 bits. Reads data and stride of the source and width,
// height, data and stride of the destination; never reads pelSize.
#include "spatialavg.h"

namespace {

template <class Sum>
void averageBlocks(const unsigned char* source, int64_t sourceStride, unsigned char* destination,
                   int64_t destinationStride, int32_t width, int32_t height, int32_t a, int32_t b) {
    const Sum area = static_cast<Sum>(a) * static_cast<Sum>(b);
    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* blockRow = source + int64_t{i} * b * sourceStride;
        unsigned char* out = destination + i * destinationStride;
        for (int32_t j = 0; j < width; ++j) {
            const unsigned char* block = blockRow + int64_t{j} * a;
            Sum sum = 0;
            for (int32_t k = 0; k < b; ++k) {
                const unsigned char* p = block + k * sourceStride;
                for (int32_t l = 0; l < a; ++l) sum += p[l];
            }
            out[j] = static_cast<unsigned char>(sum / area);
        }
    }
}

}  // namespace

int32_t pelSpatialAvgKernel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    const int32_t width = destination->width;
    const int32_t height = destination->height;
    if (height <= 0 || width <= 0) return 0;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);
    const uint64_t area = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
    if (area <= UINT32_MAX / 255) {
        averageBlocks<uint32_t>(in, source->stride, out, destination->stride, width, height, a, b);
    } else {
        averageBlocks<uint64_t>(in, source->stride, out, destination->stride, width, height, a, b);
    }
    return 0;
}
