// The rectangle query (see query.h): the operation's answer for the source's
// window, clipped by a bound destination's window; refusals and the family's
// failures come back unchanged.
#include "query.h"

#include <zempelc/zempelc.h>

#include "status.h"

int32_t pelRectQuery(const qimg_image* source, const qimg_image* destination, int32_t a, int32_t b, qstd_rect32* out,
                     PelQueryAnswer answer) {
    int32_t status = 0;
    int32_t bound = 0;
    qimg_window window{};
    qstd_rect32 rect{};

    if (pelFailed(status = qimg_imageConst_getIsBound(source, &bound))) return status;
    if (!bound) return QIP_E_UNBOUND;
    if (pelFailed(status = qimg_imageConst_getIsBound(destination, &bound))) return status;
    const int32_t destinationBound = bound;
    if (pelFailed(status = qimg_windowConst_init(&window, source))) return status;
    if (pelFailed(status = qimg_windowConst_getWindow(&window, &rect))) return status;
    const int32_t refused = answer(rect, a, b, out);
    if (pelFailed(refused)) return refused;
    if (!destinationBound) return status;
    // A failure from here on leaves the unclipped answer in out.
    if (pelFailed(status = qimg_windowConst_init(&window, destination))) return status;
    if (pelFailed(status = qimg_windowConst_getWindow(&window, &rect))) return status;
    // Clips in place: an answer of x 0, width 10 against a destination of x 4, width 10 leaves x
    // 4, width 6.
    return qstd_rect32_intersect(out, &rect);
}
