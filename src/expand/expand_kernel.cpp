// Portable Expand: the kernels and the reference row. The kernel (one for
// each pixel size, the colour members' included) builds the first row of
// each block row pixel by pixel and copies it to the b - 1 rows
// below with qsys_memory_copy, whose failures it returns; it reads width,
// height, stride and data of the source and stride and data of the
// destination, never pelSize. The reference row writes every byte itself
// and calls nothing. The kernel is the oracle for the window operation and
// the accelerated entry (it stays pinned to the family's copy); the
// reference row for the row functions of every tier.
#include <cstring>

#include "expand.h"

template <int N>
int32_t pelExpandKernelOf(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    int32_t result = 0;
    constexpr int64_t n = N;
    const int32_t width = source->width;
    const int32_t height = source->height;
    const int64_t rowBytes = int64_t{a} * width * n;
    const int64_t sourceStride = source->stride * n;
    const int64_t destinationStride = destination->stride * n;
    const auto* sourceData = static_cast<const unsigned char*>(source->data);
    auto* destinationData = static_cast<unsigned char*>(destination->data);

    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* in = sourceData + i * sourceStride;
        unsigned char* out = destinationData + int64_t{b} * i * destinationStride;
        if (a == 1) {
            std::memcpy(out, in, static_cast<size_t>(width * n));
        } else if (N == 1) {
            for (int32_t j = 0; j < width; ++j) std::memset(out + int64_t{a} * j, in[j], static_cast<size_t>(a));
        } else {
            for (int64_t j = 0; j < width; ++j)
                for (int64_t k = 0; k < a; ++k) std::memcpy(out + (j * a + k) * n, in + j * n, N);
        }
        for (int32_t m = 1; m < b; ++m) {
            result = qsys_memory_copy(rowBytes, out, out + m * destinationStride);
            if (result < 0) return result;
        }
    }
    return result;
}

template int32_t pelExpandKernelOf<2>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelExpandKernelOf<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelExpandKernelOf<4>(const qimg_window*, qimg_window*, int32_t, int32_t);

int32_t pelExpandKernel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    return pelExpandKernelOf<1>(source, destination, a, b);
}
