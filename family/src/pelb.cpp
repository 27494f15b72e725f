// zempelb: copy of 8-bit pixels between two windows, where they cover the
// same image coordinates.
#include <zemfamily/zempelb.h>

#include <algorithm>
#include <cstring>

#include "internal.h"

extern "C" int32_t qip_pelCopyWindow8(const qimg_window* from, qimg_window* to) {
    if (int32_t f = zemfam::fault("qip_pelCopyWindow8")) return f;
    if (!from || !to) return QFAM_E_ARG;
    if (from->pelSize != 1 || to->pelSize != 1) return QFAM_E_PELSIZE;
    const int64_t x0 = std::max(from->x, to->x);
    const int64_t y0 = std::max(from->y, to->y);
    const int64_t x1 = std::min(int64_t{from->x} + from->width, int64_t{to->x} + to->width);
    const int64_t y1 = std::min(int64_t{from->y} + from->height, int64_t{to->y} + to->height);
    if (x1 <= x0 || y1 <= y0) return 0;
    const int64_t rows = y1 - y0;
    const auto n = static_cast<size_t>(x1 - x0);
    const unsigned char* src = static_cast<const unsigned char*>(from->data) + (y0 - from->y) * from->stride +
                               (x0 - from->x);
    unsigned char* dst = static_cast<unsigned char*>(to->data) + (y0 - to->y) * to->stride + (x0 - to->x);
    // Windows over one buffer may overlap: walk rows away from the overlap.
    const bool upward = reinterpret_cast<uintptr_t>(dst) > reinterpret_cast<uintptr_t>(src);
    for (int64_t k = 0; k < rows; ++k) {
        const int64_t r = upward ? rows - 1 - k : k;
        std::memmove(dst + r * to->stride, src + r * from->stride, n);
    }
    return 0;
}
