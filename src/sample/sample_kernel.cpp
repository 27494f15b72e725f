// Portable Sample: the kernels and the reference rows, one row loop for
// both. Each destination pixel is one source read and one destination
// write: the block's representative pixel (step - 1) / 2, moved as bytes
// (memcpy of the pixel size), so 16-bit windows need no particular
// alignment. Offsets are formed in 64 bits from the sign-extended strides,
// so negative strides work. The kernels run the row loop over the sampled
// rows for any step (a step of 1 copies rows); the reference rows are the
// same loop for steps 2 to 4, the oracle of the row functions of every tier.
#include "sample.h"
#include "sample_reference.h"

namespace {

template <int64_t kSize>
int32_t sampleKernel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    pelSampleKernelOf<kSize>(static_cast<const unsigned char*>(source->data), source->stride,
                             static_cast<unsigned char*>(destination->data), destination->stride, destination->width,
                             destination->height, xStep, yStep);
    return 0;
}

}  // namespace

int32_t pelSampleKernel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleKernel<1>(source, destination, xStep, yStep);
}

int32_t pelSampleKernel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleKernel<2>(source, destination, xStep, yStep);
}
