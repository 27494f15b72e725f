// Sample window operations: every member runs one implementation, told apart
// by a descriptor (pixel size, hook routine name, accelerated entry, kernel).
// The destination region (the destination window intersected with the
// whole-block rectangle of the source window) is made of whole blocks by
// construction, and the source region (the destination region scaled by the
// steps) covers exactly those blocks, so the kernel always writes straight
// into the restricted destination window: no temporary image, no copy back.
#include <zempelc/zempelc.h>

#include <algorithm>

#include "../frame/blocks.h"
#include "../frame/checked.h"
#include "../frame/cleanup.h"
#include "../frame/gate.h"
#include "../frame/run.h"
#include "../frame/status.h"
#include "../frame/window.h"
#include "sample.h"

namespace {

using Member = PelSampleMember;

constexpr Member kMember8{1, L"qip_pelSample", pelSampleAccel8, pelSampleKernel8};
constexpr Member kMember16{2, L"qip_pelSample16", pelSampleAccel16, pelSampleKernel16};

// The region through a runner: bands of destination rows, the hook asked
// once.
int32_t runInBands(const PelKernelRun& run, const Member& member, const qimg_window* source, qimg_window* destination,
                   int32_t xStep, int32_t yStep) {
    const bool inhibited = pelGateInhibited(member.routine);
    // One destination pixel written and, for small steps, xStep source
    // pixels' worth of lines read per pixel.
    const double traffic = static_cast<double>(destination->width) * destination->height * member.pelSize *
                           (1.0 + std::min(xStep, 64));
    return pelRunRows(run, destination->height, traffic, [&](int32_t first, int32_t count) {
        const qimg_window s = pelWindowRows(*source, int64_t{yStep} * first, int64_t{yStep} * count);
        qimg_window d = pelWindowRows(*destination, first, count);
        return pelGateDecided(
            inhibited, [&] { return member.accel(&s, &d, xStep, yStep); },
            [&] { return member.kernel(&s, &d, xStep, yStep); });
    });
}

}  // namespace

int32_t pelSampleWindowCoreOf(const Member& member, const qimg_window* source, qimg_window* destination, int32_t xStep,
                              int32_t yStep, int32_t* processed, const PelKernelRun* run) {
    int32_t status = 0;
    PelCleanupList<1> cleanup;  // nothing is ever registered
    int32_t unusedFlag = 0;
    if (!processed) processed = &unusedFlag;
    *processed = 0;
    qstd_rect32 sourceRect{};
    qstd_rect32 region{};
    qstd_rect32 blocks{};
    qstd_rect32 sourceRegion{};

    do {
        if (xStep < 1 || yStep < 1) {
            status = QIP_E_SAMPLE_ARG;
            break;
        }
        if (pelFailed(status = qimg_windowConst_getWindow(source, &sourceRect))) break;
        if (pelFailed(status = qimg_window_getWindow(destination, &region))) break;
        // The kernel addresses pixels in the member's size without reading
        // pelSize, so a window of any other size must never reach it.
        if (source->pelSize != member.pelSize || destination->pelSize != member.pelSize ||
            !pelRectUsable(sourceRect) || !pelRectUsable(region) ||
            !pelWholeBlockRect(sourceRect, xStep, yStep, &blocks)) {
            status = QIP_E_SAMPLE_ARG;
            break;
        }
        if (pelFailed(status = qstd_rect32_intersect(&region, &blocks))) break;
        if (region.width == 0 || region.height == 0) break;
        // The region lies in the whole-block rectangle, whose blocks lie in
        // the source rectangle, so the scaled region lies there too and every
        // product fits (formed in 64 bits all the same: no check is needed,
        // and nothing can overflow).
        sourceRegion = qstd_rect32{
            static_cast<int32_t>(int64_t{region.x} * xStep), static_cast<int32_t>(int64_t{region.y} * yStep),
            static_cast<int32_t>(int64_t{region.width} * xStep), static_cast<int32_t>(int64_t{region.height} * yStep)};
        *processed = 1;

        qimg_window sourceCopy = pelWindowCopy(*source);
        qimg_window destinationCopy = pelWindowCopy(*destination);
        int32_t unused = 0;
        if (pelFailed(status = qimg_windowConst_windowRect(&sourceCopy, &sourceRegion, &unused))) break;
        if (pelFailed(status = qimg_window_windowRect(&destinationCopy, &region, &unused))) break;
        if (pelFailed(status = qip_pelfunc_checkMemoryOverlap(&sourceCopy, &destinationCopy))) break;

        if (run) {
            status = runInBands(*run, member, &sourceCopy, &destinationCopy, xStep, yStep);
            break;
        }
        status = pelGate(
            member.routine, [&] { return member.accel(&sourceCopy, &destinationCopy, xStep, yStep); },
            [&] { return member.kernel(&sourceCopy, &destinationCopy, xStep, yStep); });
    } while (false);

    return cleanup.end(&status);
}

int32_t pelSampleWindowCore8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                             int32_t* processed, const PelKernelRun* run) {
    return pelSampleWindowCoreOf(kMember8, source, destination, xStep, yStep, processed, run);
}

int32_t pelSampleWindowCore16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                              int32_t* processed, const PelKernelRun* run) {
    return pelSampleWindowCoreOf(kMember16, source, destination, xStep, yStep, processed, run);
}

extern "C" ZEMPELC_API int32_t qip_pelSampleWindow8(const qimg_window* source, qimg_window* destination, int32_t xStep,
                                                    int32_t yStep) {
    int32_t processed = 0;
    return pelSampleWindowCore8(source, destination, xStep, yStep, &processed);
}
