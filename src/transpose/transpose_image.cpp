// Transpose at image level: the shared frame with Transpose's values. An
// unbound destination gets the source's size with width and height exchanged
// at the source's position exchanged; the source's transforms are copied to
// the destination before its image-from-client transform becomes the
// source's followed by the exchange of x and y. Only 1-byte pixels.
#include <zempelc/zempelc.h>

#include "../frame/frame.h"
#include "transpose.h"

void pelTransposeMap(int32_t /*a*/, int32_t /*b*/, double m[6]) {
    m[0] = 0;
    m[1] = 1;
    m[2] = 1;
    m[3] = 0;
    m[4] = 0;
    m[5] = 0;
}

namespace {

// A source of another pixel size is refused before any buffer is made.
int32_t transposeUnboundRect(const qimg_window& source, int32_t /*a*/, int32_t /*b*/, qstd_rect32* out) {
    if (source.pelSize != 1) return QIP_E_TRANSPOSE_ARG;
    *out = qstd_rect32{source.y, source.x, source.height, source.width};
    return 0;
}

// The frame asks whether a region was processed; the core reports emptiness.
int32_t transposeCore(const qimg_window* source, qimg_window* destination, int32_t /*a*/, int32_t /*b*/,
                      int32_t* processed, const PelKernelRun* run) {
    int32_t empty = 1;
    const int32_t status = pelTransposeWindowCore8(source, destination, &empty, run);
    *processed = empty ? 0 : 1;
    return status;
}

const PelFrameOperation kTransposeFrame{transposeUnboundRect, transposeCore, pelTransposeMap, true};

}  // namespace

int32_t pelTransposeImage8(const qimg_image* source, qimg_image* destination, const PelKernelRun* run) {
    // Transpose has no factors; the frame's are passed as 1, 1 and unused.
    return pelImageFrame(kTransposeFrame, source, destination, 1, 1, run);
}

extern "C" ZEMPELC_API int32_t qip_pelTranspose8(const qimg_image* source, qimg_image* destination) {
    return pelTransposeImage8(source, destination, nullptr);
}
