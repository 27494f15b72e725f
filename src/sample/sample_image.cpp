// Sample at image level (the shared frame with Sample's values, one entry
// per member) and the rectangle query, which serves both members; both ask
// the whole-block geometry in frame/blocks.cpp.
#include <zempelc/zempelc.h>

#include "../frame/blocks.h"
#include "../frame/frame.h"
#include "../frame/query.h"
#include "sample.h"

// 1/a, 0, 0, 1/b and a half destination pixel less the representative's
// offset: tx = 0.5/a for even a, 0 for odd a; likewise ty. The map takes the
// centre of each representative pixel to the centre of its destination pixel.
void pelSampleMap(int32_t a, int32_t b, double m[6]) {
    const double ia = 1.0 / static_cast<double>(a);
    const double ib = 1.0 / static_cast<double>(b);
    m[0] = ia;
    m[1] = 0;
    m[2] = 0;
    m[3] = ib;
    m[4] = a % 2 == 0 ? 0.5 * ia : 0.0;
    m[5] = b % 2 == 0 ? 0.5 * ib : 0.0;
}

namespace {

const PelFrameOperation kSampleFrame8{pelSampleUnboundRect8, pelSampleWindowCore8, pelSampleMap, false};
const PelFrameOperation kSampleFrame16{pelSampleUnboundRect16, pelSampleWindowCore16, pelSampleMap, false};

// The whole-block rectangle. Negative steps are answered with the geometry
// they give (the image level refuses them); zero steps and values beyond 32
// bits are refused. For an unbound destination a width or height of 0 or -1
// says that no whole block fits: the image level makes an empty image for 0
// and refuses -1.
int32_t sampleAnswer(const qstd_rect32& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    qstd_rect32 blocks{};
    if (!out || !pelWholeBlockRect(source, xStep, yStep, &blocks)) return QIP_E_SAMPLE_ARG;
    *out = blocks;
    return 0;
}

}  // namespace

int32_t pelSampleUnboundRect8(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    return pelWholeBlockUnboundRect(source, xStep, yStep, 1, QIP_E_SAMPLE_ARG, out);
}

int32_t pelSampleUnboundRect16(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    return pelWholeBlockUnboundRect(source, xStep, yStep, 2, QIP_E_SAMPLE_ARG, out);
}

int32_t pelSampleImage8(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep,
                        const PelKernelRun* run) {
    return pelImageFrame(kSampleFrame8, source, destination, xStep, yStep, run);
}

int32_t pelSampleImage16(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep,
                         const PelKernelRun* run) {
    return pelImageFrame(kSampleFrame16, source, destination, xStep, yStep, run);
}

extern "C" ZEMPELC_API int32_t qip_pelSample8(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                              int32_t yStep) {
    return pelSampleImage8(source, destination, xStep, yStep, nullptr);
}

extern "C" ZEMPELC_API int32_t qip_pelSample16(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                               int32_t yStep) {
    return pelSampleImage16(source, destination, xStep, yStep, nullptr);
}

extern "C" ZEMPELC_API int32_t qip_pelSample_getOneSourceDestRect(const qimg_image* source,
                                                                  const qimg_image* destination, int32_t xStep,
                                                                  int32_t yStep, qstd_rect32* out) {
    return pelRectQuery(source, destination, xStep, yStep, out, sampleAnswer);
}
