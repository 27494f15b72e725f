// Expand window operation. Works out the region R that the enlarged source
// covers in the destination window, the source pixels B whose blocks meet R
// and those blocks D. When R falls on whole blocks (D = R) the kernel writes
// straight into the destination; otherwise it enlarges B into a temporary
// image of D's size, and R is copied from there.
#include <zempelc/zempelc.h>

#include "../frame/checked.h"
#include "../frame/cleanup.h"
#include "../frame/gate.h"
#include "../frame/run.h"
#include "../frame/status.h"
#include "expand.h"

namespace {

bool isMultiple(int32_t v, int32_t n) { return v % n == 0; }

int32_t runGate(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                const PelKernelRun* run) {
    if (run) return run->expand(source, destination, a, b);
    return pelGate(
        L"qip_pelExpand", [&] { return pelExpandAccel8(source, destination, a, b); },
        [&] { return pelExpandKernel8(source, destination, a, b); });
}

}  // namespace

int32_t pelExpandWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             int32_t* processed, const PelKernelRun* run) {
    int32_t status = 0;
    PelCleanupList<1> cleanup;
    *processed = 0;
    qstd_rect32 sourceRect{};
    qstd_rect32 r{};
    qstd_rect32 s{};
    qimg_image temporary;
    qimg_window temporaryWindow{};

    do {
        if (a < 1 || b < 1) {
            status = QIP_E_EXPAND_ARG;
            break;
        }
        if (pelFailed(status = qimg_windowConst_getWindow(source, &sourceRect))) break;
        if (pelFailed(status = qimg_window_getWindow(destination, &r))) break;
        if (source->pelSize != 1 || destination->pelSize != 1 || !pelRectUsable(sourceRect) || !pelRectUsable(r) ||
            !pelScaleRect(sourceRect, a, b, &s)) {
            status = QIP_E_EXPAND_ARG;
            break;
        }
        if (pelFailed(status = qstd_rect32_intersect(&r, &s))) break;
        if (r.width == 0 || r.height == 0) break;

        // Outward-rounded exact quotients; doubles hold them exactly enough
        // that no non-integer quotient rounds onto an integer.
        qstd_rect32 blocks{};
        blocks.x = qmath_double_floor(static_cast<double>(r.x) / a);
        blocks.y = qmath_double_floor(static_cast<double>(r.y) / b);
        blocks.width = qmath_double_ceil((static_cast<double>(r.x) + r.width) / a) - blocks.x;
        blocks.height = qmath_double_ceil((static_cast<double>(r.y) + r.height) / b) - blocks.y;
        // B lies inside the source window, so D lies inside S and fits.
        const qstd_rect32 d{a * blocks.x, b * blocks.y, a * blocks.width, b * blocks.height};

        qimg_window sourceCopy = *source;
        qimg_window destinationCopy = *destination;
        *processed = 1;
        int32_t unused = 0;
        if (pelFailed(status = qimg_windowConst_windowRect(&sourceCopy, &blocks, &unused))) break;
        if (pelFailed(status = qimg_window_windowRect(&destinationCopy, &d, &unused))) break;
        if (pelFailed(status = qip_pelfunc_checkMemoryOverlap(&sourceCopy, &destinationCopy))) break;

        const bool wholeBlocks =
            isMultiple(r.x, a) && isMultiple(r.width, a) && isMultiple(r.y, b) && isMultiple(r.height, b);
        if (wholeBlocks) {
            status = runGate(&sourceCopy, &destinationCopy, a, b, run);
            break;
        }

        if (pelFailed(status = qimg_image8_construct(&temporary, d.width, d.height))) break;
        cleanup.add(0, &temporary, pelDestructImage);
        temporary.offsetX = d.x;
        temporary.offsetY = d.y;
        if (pelFailed(status = qimg_window_init(&temporaryWindow, &temporary))) break;
        if (pelFailed(status = runGate(&sourceCopy, &temporaryWindow, a, b, run))) break;
        status = run ? run->copyWindow(&temporaryWindow, destination) : qip_pelCopyWindow8(&temporaryWindow, destination);
    } while (false);

    return cleanup.end(&status);
}

extern "C" ZEMPELC_API int32_t qip_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                    int32_t b) {
    int32_t processed = 0;
    return pelExpandWindowCore8(source, destination, a, b, &processed);
}
