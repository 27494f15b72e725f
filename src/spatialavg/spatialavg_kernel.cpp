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
#include "spatialavg_reference.h"

int32_t pelSpatialAvgKernel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    const int32_t width = destination->width;
    const int32_t height = destination->height;
    if (height <= 0 || width <= 0) return 0;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);
    const uint64_t area = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
    if (area <= UINT32_MAX / 255) {
        pelSpatialAvgBlocks<uint32_t, int32_t>(in, source->stride, out, destination->stride, width, height, a, b);
    } else {
        pelSpatialAvgBlocks<uint64_t, int32_t>(in, source->stride, out, destination->stride, width, height, a, b);
    }
    return 0;
}
