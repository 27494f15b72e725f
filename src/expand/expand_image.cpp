// Expand at image level (the shared frame with Expand's values) and the
// rectangle query.
#include <zempelc/zempelc.h>

#include "../frame/checked.h"
#include "../frame/frame.h"
#include "../frame/query.h"
#include "expand.h"

// Applies the same tests on factors, pixel size and scaled range that the window core makes on its
// source, so a source refused here for one of these would be refused there too.
int32_t pelExpandUnboundRectOf(const qimg_window& source, int32_t a, int32_t b, int32_t pelSize, qstd_rect32* out) {
    const qstd_rect32 rect{source.x, source.y, source.width, source.height};
    if (a < 1 || b < 1 || source.pelSize != pelSize || !pelScaleRect(rect, a, b, out)) return QIP_E_EXPAND_ARG;
    return 0;
}

// A pure scaling about the image origin: with a = 2 and b = 3 the point (5, 4) goes to (10, 12),
// in step with the window core, which places blocks at a * x and b * y.
void pelExpandMap(int32_t a, int32_t b, double m[6]) {
    m[0] = a;
    m[1] = 0;
    m[2] = 0;
    m[3] = b;
    m[4] = 0;
    m[5] = 0;
}

namespace {

const PelFrameOperation kExpandFrame{pelExpandUnboundRect, pelExpandWindowCore8, pelExpandMap, false};

// The enlarged source. Negative factors are answered (a rectangle of
// negative extent); zero factors and products beyond 32 bits are refused.
int32_t expandAnswer(const qstd_rect32& source, int32_t a, int32_t b, qstd_rect32* out) {
    // Scaled into a local first, so that a refusal leaves the caller's rectangle untouched.
    qstd_rect32 scaled{};
    if (a == 0 || b == 0 || !out || !pelScaleRect(source, a, b, &scaled)) return QIP_E_EXPAND_ARG;
    *out = scaled;
    return 0;
}

}  // namespace

int32_t pelExpandImage8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                        const PelKernelRun* run) {
    return pelImageFrame(kExpandFrame, source, destination, a, b, run);
}

extern "C" ZEMPELC_API int32_t qip_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t a,
                                              int32_t b) {
    return pelExpandImage8(source, destination, a, b, nullptr);
}

// Answers through expandAnswer, so factors such as a = -2 pass its test here, although the window
// core refuses any factor below 1.
extern "C" ZEMPELC_API int32_t qip_pelExpand_getOneSourceDestRect(const qimg_image* source,
                                                                  const qimg_image* destination, int32_t a, int32_t b,
                                                                  qstd_rect32* out) {
    return pelRectQuery(source, destination, a, b, out, expandAnswer);
}
