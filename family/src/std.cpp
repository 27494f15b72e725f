// zemstd: rectangles and the optimization hook variable.
#include <zemfamily/zemstd.h>

#include <algorithm>
#include <cstdint>

#include "internal.h"

extern "C" {

qprt_optimizationInhibitedFn qprt_isOptimizationInhibitedFP = nullptr;

int32_t qstd_rect32_init(qstd_rect32* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (int32_t f = zemfam::fault("qstd_rect32_init")) return f;
    if (!r) return QFAM_E_ARG;
    *r = qstd_rect32{x, y, width, height};
    return 0;
}

int32_t qstd_rect32_intersect(qstd_rect32* r, const qstd_rect32* other) {
    if (int32_t f = zemfam::fault("qstd_rect32_intersect")) return f;
    if (!r || !other) return QFAM_E_ARG;
    // 64-bit ends: x + width may leave the 32-bit range for either operand.
    // An operand without width or height ends at or before its own start,
    // so it leaves the intersection empty; a non-empty one is no wider or
    // higher than either operand, so it fits.
    const int64_t x0 = std::max(r->x, other->x);
    const int64_t y0 = std::max(r->y, other->y);
    const int64_t x1 = std::min(int64_t{r->x} + r->width, int64_t{other->x} + other->width);
    const int64_t y1 = std::min(int64_t{r->y} + r->height, int64_t{other->y} + other->height);
    if (x1 <= x0 || y1 <= y0) {
        *r = qstd_rect32{static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0};
        return 0;
    }
    *r = qstd_rect32{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                     static_cast<int32_t>(y1 - y0)};
    return 0;
}

}  // extern "C"
