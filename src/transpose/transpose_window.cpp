// Transpose window operation and its preparation. The preparation works out
// the region R (`region`) where the source window meets the destination
// window seen in source coordinates ({d.y, d.x, d.height, d.width}), the
// addresses of R's first source and destination pixels, and whether reading
// and writing could spoil each other; the kernel then gets two starts and two
// strides. Windows are never restricted and no temporary image is made.
//
// Limits: pixels of the member's size only (others are refused before any
// pixel is read).
// The overlap test is exact whatever the two windows' buffer origins and
// strides: a call is refused exactly when some byte would be both read and
// written, so a sub-image, an upside-down view or every other row of the
// same pixels is transposed whenever its bytes only interleave with the
// source's.
#include <zempelc/zempelc.h>

#include <cstdint>

#include "../frame/checked.h"
#include "../frame/gate.h"
#include "../frame/memory.h"
#include "../frame/run.h"
#include "../frame/status.h"
#include "transpose.h"
#include "transpose_accel.h"

namespace {

// The window's extent ends within 32 bits, so every rectangle formed from it
// is representable.
bool endsFit(const qimg_window& w) { return pelFits32(int64_t{w.x} + w.width) && pelFits32(int64_t{w.y} + w.height); }

// The region through a runner: bands of source columns (destination rows),
// each starting a cache line of the source's first row, with the strategy
// chosen for the whole region.
int32_t runInBands(const PelKernelRun& run, const PelTransposeMember& member, int32_t width, int32_t height,
                   int32_t srcStride, int32_t dstStride, const unsigned char* src, unsigned char* dst) {
    const bool inhibited = pelGateInhibited(member.routine);
    const PelTransposeStrategy strategy = member.strategyFor(width, height, srcStride, dstStride);
    const PelTier tier = pelCpuTier();
    const int64_t size = member.pelSize;
    const double traffic = 2.0 * width * height * static_cast<double>(size);
    // Bands of 64 columns start on a line for 1-byte pixels; larger pixels
    // keep the 64-column bands from the region's start.
    const auto phase = size == 1 ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(src) % 64) : 0;
    const auto band = [&](int32_t first, int32_t count) {
        const unsigned char* s = src + first * size;
        // cppcheck-suppress uselessAssignmentPtrArg ; a local of the lambda, not an argument
        unsigned char* d = dst + int64_t{first} * dstStride * size;
        return pelGateDecided(
            inhibited, [&] { return member.accelUsing(strategy, tier, count, height, srcStride, dstStride, s, d); },
            [&] { return member.kernel(count, height, srcStride, dstStride, s, d); });
    };
    return pelRunRows(run, width, traffic, band, 64, phase);
}

constexpr PelTransposeMember kMember8{1,
                                      L"qip_pelTranspose8",
                                      pelTransposeStrategyFor8,
                                      pelTransposeAccelUsing8,
                                      pelTransposeAccel8,
                                      pelTransposeKernel8};

}  // namespace

int32_t pelTransposePrepare(int32_t pelSize, const qimg_window* source, const qimg_window* destination,
                            const unsigned char** sourceStart, unsigned char** destinationStart, int32_t* width,
                            int32_t* height, int32_t* empty) {
    int32_t status = 0;
    if (!source || !destination) return QIP_E_TRANSPOSE_ARG;
    const qimg_window& s = *source;
    const qimg_window& d = *destination;
    if (s.pelSize != pelSize || d.pelSize != pelSize || !endsFit(s) || !endsFit(d)) return QIP_E_TRANSPOSE_ARG;

    qstd_rect32 region{};
    qstd_rect32 transposed{};
    if (pelFailed(status = qstd_rect32_init(&region, s.x, s.y, s.width, s.height))) return status;
    if (pelFailed(status = qstd_rect32_init(&transposed, d.y, d.x, d.height, d.width))) return status;
    if (pelFailed(status = qstd_rect32_intersect(&region, &transposed))) return status;

    if (width) *width = region.width;
    if (height) *height = region.height;
    if (region.width == 0 || region.height == 0) {
        if (sourceStart) *sourceStart = nullptr;
        if (destinationStart) *destinationStart = nullptr;
        if (empty) *empty = 1;
        return status;
    }
    if (empty) *empty = 0;
    // A non-empty region of a window without pixels cannot be addressed.
    if (!s.data || !d.data) return QIP_E_TRANSPOSE_ARG;

    // R lies inside both windows, so every difference is below its extent.
    const int64_t sourceOffset = s.pelSize * ((int64_t{region.y} - s.y) * s.stride + (int64_t{region.x} - s.x));
    const int64_t destinationOffset = d.pelSize * ((int64_t{region.x} - d.y) * d.stride + (int64_t{region.y} - d.x));
    const unsigned char* src = static_cast<const unsigned char*>(s.data) + sourceOffset;
    unsigned char* dst = static_cast<unsigned char*>(d.data) + destinationOffset;
    if (sourceStart) *sourceStart = src;
    if (destinationStart) *destinationStart = dst;

    if (src == dst) return QIP_E_TRANSPOSE_OVERLAP;
    // R's rows as read, and as written: R.height pixels in each of R.width
    // destination rows.
    const int64_t size = pelSize;
    const PelByteRows read = pelByteRows(src, region.width * size, region.height, s.stride * size);
    const PelByteRows written = pelByteRows(dst, region.height * size, region.width, d.stride * size);
    if (pelShareByte(read, written)) return QIP_E_TRANSPOSE_OVERLAP;
    return status;
}

int32_t pelTransposeWindowCoreOf(const PelTransposeMember& member, const qimg_window* source, qimg_window* destination,
                                 int32_t* empty, const PelKernelRun* run) {
    const unsigned char* src = nullptr;
    unsigned char* dst = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const int32_t status = pelTransposePrepare(member.pelSize, source, destination, &src, &dst, &width, &height,
                                               empty);
    if (pelFailed(status)) return status;
    if (width == 0 || height == 0) return status;

    const int32_t ss = source->stride;
    const int32_t ds = destination->stride;
    if (run) return runInBands(*run, member, width, height, ss, ds, src, dst);
    return pelGate(
        member.routine, [&] { return member.accel(width, height, ss, ds, src, dst); },
        [&] { return member.kernel(width, height, ss, ds, src, dst); });
}

int32_t pelTransposeWindowCore8(const qimg_window* source, qimg_window* destination, int32_t* empty,
                                const PelKernelRun* run) {
    return pelTransposeWindowCoreOf(kMember8, source, destination, empty, run);
}

extern "C" ZEMPELC_API int32_t qip_pelTransposeWindow8(const qimg_window* source, qimg_window* destination) {
    return pelTransposeWindowCore8(source, destination, nullptr);
}
