// Portable Sample: the kernels and the reference rows, one row loop for
// both. Each destination pixel is one source read and one destination
// write: the block's representative pixel (step - 1) / 2, moved as bytes
// (memcpy of the pixel size), so 16-bit windows need no particular
// alignment. Offsets are formed in 64 bits from the sign-extended strides,
// so negative strides work. The kernels run the row loop over the sampled
// rows for any step (a step of 1 copies rows); the reference rows are the
// same loop for steps 2 to 4, the oracle of the row functions of every tier.
#include <cstring>

#include "sample.h"
#include "sample_reference.h"

namespace {

template <int64_t kSize>
int32_t sampleKernel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    const int32_t width = destination->width;
    const int32_t height = destination->height;
    const int64_t oy = (yStep - 1) / 2;
    const int64_t sourceStride = source->stride;
    const int64_t destinationStride = destination->stride;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);

    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* from = in + (oy + int64_t{i} * yStep) * sourceStride * kSize;
        unsigned char* to = out + int64_t{i} * destinationStride * kSize;
        if (xStep == 1) {
            std::memcpy(to, from, static_cast<size_t>(width * kSize));
            continue;
        }
        pelSampleRowOf<kSize>(from, to, width, xStep);
    }
    return 0;
}

}  // namespace

int32_t pelSampleKernel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleKernel<1>(source, destination, xStep, yStep);
}

int32_t pelSampleKernel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleKernel<2>(source, destination, xStep, yStep);
}
