// Sample at image level (the shared frame with Sample's values, one entry
// per member), the whole-block geometry and the rectangle query, which
// serves both members.
#include <zempelc/zempelc.h>

#include "../frame/checked.h"
#include "../frame/frame.h"
#include "../frame/status.h"
#include "sample.h"

namespace {

// v / n rounded toward negative infinity; n != 0.
int64_t floorDiv(int64_t v, int64_t n) {
    int64_t q = v / n;
    if (v % n != 0 && ((v < 0) != (n < 0))) --q;
    return q;
}

// One axis of the whole-block rectangle. The values come from qxf_iCeil and
// qxf_iDiv; they are formed in 64 bits first because those services
// saturate where a value leaves the 32-bit range.
bool wholeBlocks(int32_t v, int32_t extent, int32_t step, int32_t* first, int32_t* count) {
    const int64_t end = int64_t{v} + extent;
    const int64_t magnitude = step < 0 ? -int64_t{step} : int64_t{step};
    const int64_t ceil = -floorDiv(-int64_t{v}, magnitude) * magnitude;
    if (!pelFits32(end) || !pelFits32(ceil)) return false;
    const int64_t start = int64_t{qxf_iCeil(v, step)} / step;  // exact
    if (!pelFits32(start) || !pelFits32(floorDiv(end, step))) return false;
    const int64_t n = int64_t{qxf_iDiv(static_cast<int32_t>(end), step)} - start;
    if (!pelFits32(n)) return false;
    *first = static_cast<int32_t>(start);
    *count = static_cast<int32_t>(n);
    return true;
}

template <int32_t PelSize>
int32_t sampleUnboundRect(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    if (xStep < 1 || yStep < 1 || source.pelSize != PelSize) return QIP_E_SAMPLE_ARG;
    const qstd_rect32 rect{source.x, source.y, source.width, source.height};
    if (!pelRectUsable(rect) || !pelSampleWholeBlockRect(rect, xStep, yStep, out)) return QIP_E_SAMPLE_ARG;
    // No whole block: 0 makes a bound empty image, -1 is no size at all.
    if (out->width < 0 || out->height < 0) return QIP_E_SAMPLE_ARG;
    return 0;
}

// 1/a, 0, 0, 1/b and a half destination pixel less the representative's
// offset: tx = 0.5/a for even a, 0 for odd a; likewise ty. The map takes the
// centre of each representative pixel to the centre of its destination pixel.
void sampleMap(int32_t a, int32_t b, double m[6]) {
    const double ia = 1.0 / static_cast<double>(a);
    const double ib = 1.0 / static_cast<double>(b);
    m[0] = ia;
    m[1] = 0;
    m[2] = 0;
    m[3] = ib;
    m[4] = a % 2 == 0 ? 0.5 * ia : 0.0;
    m[5] = b % 2 == 0 ? 0.5 * ib : 0.0;
}

const PelFrameFamily kSampleFrame8{pelSampleUnboundRect8, pelSampleWindowCore8, sampleMap, false};
const PelFrameFamily kSampleFrame16{pelSampleUnboundRect16, pelSampleWindowCore16, sampleMap, false};

}  // namespace

bool pelSampleWholeBlockRect(const qstd_rect32& rect, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    if (xStep == 0 || yStep == 0) return false;
    qstd_rect32 r{};
    if (!wholeBlocks(rect.x, rect.width, xStep, &r.x, &r.width)) return false;
    if (!wholeBlocks(rect.y, rect.height, yStep, &r.y, &r.height)) return false;
    *out = r;
    return true;
}

int32_t pelSampleUnboundRect8(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    return sampleUnboundRect<1>(source, xStep, yStep, out);
}

int32_t pelSampleUnboundRect16(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    return sampleUnboundRect<2>(source, xStep, yStep, out);
}

extern "C" ZEMPELC_API int32_t qip_pelSample8(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                              int32_t yStep) {
    return pelImageFrame(kSampleFrame8, source, destination, xStep, yStep);
}

extern "C" ZEMPELC_API int32_t qip_pelSample16(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                               int32_t yStep) {
    return pelImageFrame(kSampleFrame16, source, destination, xStep, yStep);
}

extern "C" ZEMPELC_API int32_t qip_pelSample_getOneSourceDestRect(const qimg_image* source,
                                                                  const qimg_image* destination, int32_t xStep,
                                                                  int32_t yStep, qstd_rect32* out) {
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
    // Negative steps are answered with the geometry they give (the image
    // level refuses them); zero steps and values beyond 32 bits are refused.
    // For an unbound destination a width or height of 0 or -1 says that no
    // whole block fits: the image level makes an empty image for 0 and
    // refuses -1.
    qstd_rect32 blocks{};
    if (!out || !pelSampleWholeBlockRect(rect, xStep, yStep, &blocks)) return QIP_E_SAMPLE_ARG;
    *out = blocks;
    if (!destinationBound) return status;
    if (pelFailed(status = qimg_windowConst_init(&window, destination))) return status;
    if (pelFailed(status = qimg_windowConst_getWindow(&window, &rect))) return status;
    return qstd_rect32_intersect(out, &rect);
}
