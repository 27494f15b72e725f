// Portable Spatial average: the kernel and the reference rows, one block
// loop for both. Each a x b block is summed and the sum divided by the block
// area, truncated (no rounding term); rows outer, columns inner, each mean
// written right after its block was read. The kernel sums in 32 bits while
// 255*a*b fits, in 64 bits beyond (the window operation refuses areas whose
// sums would not fit 64 bits); it reads data and stride of the source and
// width, height, data and stride of the destination, never pelSize. The
// reference rows are the 32-bit loop, the oracle of the row functions of
// every tier.
#include "spatialavg.h"
#include "spatialavg_accel.h"

namespace {

// Index: int32_t for the kernel's counts, int64_t for the reference rows'.
template <class Sum, class Index>
void averageBlocks(const unsigned char* source, int64_t sourceStride, unsigned char* destination,
                   int64_t destinationStride, Index width, Index height, int32_t a, int32_t b) {
    const Sum area = static_cast<Sum>(a) * static_cast<Sum>(b);
    for (Index i = 0; i < height; ++i) {
        const unsigned char* blockRow = source + int64_t{i} * b * sourceStride;
        unsigned char* out = destination + i * destinationStride;
        for (Index j = 0; j < width; ++j) {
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
        averageBlocks<uint32_t, int32_t>(in, source->stride, out, destination->stride, width, height, a, b);
    } else {
        averageBlocks<uint64_t, int32_t>(in, source->stride, out, destination->stride, width, height, a, b);
    }
    return 0;
}

void pelSpatialAvgRows8_C(const PelSpatialAvgRows& g) {
    averageBlocks<uint32_t, int64_t>(g.in, g.sourceStride, g.out, g.destinationStride, g.width, g.height, g.a, g.b);
}
