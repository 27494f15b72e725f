// Spatial average's temporary path: the temporary image of the destination
// region and the copy of its pixels into the destination. In a file of
// their own so that they stay out of the window operation: inlined, they
// grow its stack frame and with it the fixed cost of every call (by a third
// on a one-block call, bench/fixedcost_bench.cpp).
#include <cstring>

#include "../frame/status.h"
#include "spatialavg.h"

// The temporary window's pixels (exactly D) into the destination: the
// family's copy for 1-byte pixels, row by row for larger ones (the temporary
// shares no byte with the destination).
int32_t pelSpatialAvgCopyOut(const qimg_window* from, qimg_window* to) {
    if (from->pelSize == 1) return qip_pelCopyWindow8(from, to);
    const int64_t size = from->pelSize;
    const int64_t dx = int64_t{from->x} - to->x, dy = int64_t{from->y} - to->y;
    const auto* in = static_cast<const unsigned char*>(from->data);
    auto* out = static_cast<unsigned char*>(to->data) + size * (dy * to->stride + dx);
    for (int64_t r = 0; r < from->height; ++r)
        std::memcpy(out + r * to->stride * size, in + r * from->stride * size,
                    static_cast<size_t>(from->width * size));
    return 0;
}

// A temporary image of D's size and offset, of the member's pixels.
int32_t pelSpatialAvgTemporary(int32_t pelSize, const qstd_rect32& region, qimg_image* temporary) {
    if (pelSize == 1) return qimg_image8_constructRect(temporary, &region);
    int32_t status = qimg_image_construct(temporary);
    if (pelFailed(status)) return status;
    if (pelFailed(status = qimg_image_assignNew(temporary, pelSize, region.width, region.height))) {
        (void)qimg_image_destruct(temporary);  // the assignment's failure is the one to report
        return status;
    }
    temporary->offsetX = region.x;
    temporary->offsetY = region.y;
    return 0;
}
