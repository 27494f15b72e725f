// Spatial average at image level (the shared frame with this operation's
// values), the regions of a call and the rectangle query. Geometry is formed
// in 64 bits; values beyond the 32-bit range are refused with
// QIP_E_SPATIALAVG_ARG.
#include <zempelc/zempelc.h>

#include "../frame/blocks.h"
#include "../frame/checked.h"
#include "../frame/cleanup.h"
#include "../frame/frame.h"
#include "../frame/status.h"
#include "spatialavg.h"

void pelSpatialAvgMap(int32_t a, int32_t b, double m[6]) {
    const double ia = 1.0 / static_cast<double>(a);
    const double ib = 1.0 / static_cast<double>(b);
    m[0] = ia;
    m[1] = 0;
    m[2] = 0;
    m[3] = ib;
    m[4] = 0.5 * ia;
    m[5] = 0.5 * ib;
}

namespace {

// Offset and size of an unbound destination: the whole-block rectangle of
// the whole source.
int32_t unboundRect(const qimg_window& source, int32_t a, int32_t b, qstd_rect32* out) {
    return pelWholeBlockUnboundRect(source, a, b, 1, QIP_E_SPATIALAVG_ARG, out);
}

const PelFrameOperation kSpatialAvgFrame{unboundRect, pelSpatialAvgWindowCore8, pelSpatialAvgMap, false};

}  // namespace

int32_t pelSpatialAvgImage8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                            const PelKernelRun* run) {
    return pelImageFrame(kSpatialAvgFrame, source, destination, a, b, run);
}

extern "C" ZEMPELC_API int32_t qip_pelSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t a,
                                                  int32_t b) {
    return pelSpatialAvgImage8(source, destination, a, b, nullptr);
}

// Not through the shared query code of Expand and Sample (frame/query.h):
// this query makes both windows before it reads either rectangle and then
// asks the same function as the window operation, so the two regions it and
// the operation work out can never differ; the shared code reads the
// source's rectangle and writes *out before it makes the destination's
// window, which would leave *out written when that fails.
extern "C" ZEMPELC_API int32_t qip_pelSpatialAvg_getOneSourceDestRect(const qimg_image* source,
                                                                      const qimg_image* destination, int32_t a,
                                                                      int32_t b, qstd_rect32* out) {
    int32_t status = 0;
    int32_t bound = 0;
    qimg_window sourceWindow{};
    qimg_window destinationWindow{};
    qstd_rect32 sourceRegion{};

    if (pelFailed(status = qimg_imageConst_getIsBound(source, &bound))) return status;
    if (!bound) return QIP_E_UNBOUND;
    if (pelFailed(status = qimg_imageConst_getIsBound(destination, &bound))) return status;
    const int32_t destinationBound = bound;
    if (pelFailed(status = qimg_windowConst_init(&sourceWindow, source))) return status;
    if (destinationBound && pelFailed(status = qimg_windowConst_init(&destinationWindow, destination))) return status;
    return pelSpatialAvgRectCore8(&sourceWindow, &destinationWindow, a, b, destinationBound, &sourceRegion, out);
}
