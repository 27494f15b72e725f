// Portable Expand: the kernel and the reference row. The kernel builds the
// first row of each block row pixel by pixel and copies it to the b - 1 rows
// below with qsys_memory_copy, whose failures it returns; it reads width,
// height, stride and data of the source and stride and data of the
// destination, never pelSize. The reference row writes every byte itself
// and calls nothing. The kernel is the oracle for the window operation and
// the accelerated entry (it stays pinned to the family's copy); the
// reference row for the row functions of every tier.
#include <cstring>

#include "expand.h"

int32_t pelExpandKernel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    int32_t result = 0;
    const int32_t width = source->width;
    const int32_t height = source->height;
    const int64_t rowBytes = int64_t{a} * width;
    const int64_t sourceStride = source->stride;
    const int64_t destinationStride = destination->stride;
    const auto* sourceData = static_cast<const unsigned char*>(source->data);
    auto* destinationData = static_cast<unsigned char*>(destination->data);

    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* in = sourceData + i * sourceStride;
        unsigned char* out = destinationData + int64_t{b} * i * destinationStride;
        if (a == 1) {
            std::memcpy(out, in, static_cast<size_t>(width));
        } else {
            for (int32_t j = 0; j < width; ++j) std::memset(out + int64_t{a} * j, in[j], static_cast<size_t>(a));
        }
        for (int32_t m = 1; m < b; ++m) {
            result = qsys_memory_copy(rowBytes, out, out + m * destinationStride);
            if (result < 0) return result;
        }
    }
    return result;
}
