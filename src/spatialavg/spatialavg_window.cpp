// Spatial-average window operation. Works out the destination region D
// (`region`: the whole blocks of the source window, in destination
// coordinates, inside the destination window) and the source region S
// (`scaled`: D's blocks), then averages S into D: straight into the
// destination when the kernel's in-order writes cannot reach a source pixel
// that a later block still reads, otherwise into a temporary image of D's
// size that is then copied into the destination.
#include <zempelc/zempelc.h>

#include "../frame/blocks.h"
#include "../frame/checked.h"
#include "../frame/cleanup.h"
#include "../frame/gate.h"
#include "../frame/memory.h"
#include "../frame/run.h"
#include "../frame/status.h"
#include "../frame/window.h"
#include "spatialavg.h"

namespace {

// The averaging through a runner: bands of destination rows, the hook asked
// once. A destination that shares bytes with its source is averaged in
// place, which is right only in the kernel's own order: one band.
int32_t runInBands(const PelKernelRun& run, const PelSpatialAvgMember& member, const qimg_window* source,
                   qimg_window* destination, int32_t a, int32_t b) {
    const bool inhibited = pelGateInhibited(member.routine);
    const int64_t width = destination->width, height = destination->height, size = member.pelSize;
    const double traffic = static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(size) *
                           (1.0 + static_cast<double>(a) * b);
    const bool inPlace = pelShareByte(
        pelByteRows(source->data, a * width * size, b * height, source->stride * size),
        pelByteRows(destination->data, width * size, height, destination->stride * size));
    const auto band = [&](int32_t first, int32_t count) {
        const qimg_window s = pelWindowRows(*source, int64_t{b} * first, int64_t{b} * count);
        qimg_window d = pelWindowRows(*destination, first, count);
        return pelGateDecided(
            inhibited, [&] { return member.accel(&s, &d, a, b); }, [&] { return member.kernel(&s, &d, a, b); });
    };
    return pelRunRows(run, destination->height, traffic, band, 1, 0, inPlace);
}

// The temporary window's rows copied into the destination through a runner.
int32_t copyInBands(const PelKernelRun& run, const qimg_window* from, qimg_window* to) {
    const double traffic = 2.0 * from->width * from->height * from->pelSize;
    return pelRunRows(run, from->height, traffic, [&](int32_t first, int32_t count) {
        const qimg_window f = pelWindowRows(*from, first, count);
        return pelSpatialAvgCopyOut(&f, to);
    });
}

int32_t runGate(const PelSpatialAvgMember& member, const qimg_window* source, qimg_window* destination, int32_t a,
                int32_t b, const PelKernelRun* run) {
    if (run) return runInBands(*run, member, source, destination, a, b);
    return pelGate(
        member.routine, [&] { return member.accel(source, destination, a, b); },
        [&] { return member.kernel(source, destination, a, b); });
}

// The placement test: true when the kernel may write D (destination copy)
// straight from S (source copy).
//
// Regions that share no byte are written directly. Otherwise the kernel's
// order decides: it reads block (i, j) and then writes destination pixel
// (i, j), blocks in row-major order. Put both regions on one grid of rows
// `stride` pixels apart (anchored at the source's buffer origin, so for
// windows over one buffer this is the buffer's own rows and columns), with
// D's first pixel dy rows and dx columns from S's. The write of pixel (i, j)
// lands in block row floor((dy + i) / b) and block column floor((dx + j) / a)
// of S. With dy < 0 that block row comes before row i; with 0 <= dy < b and
// dx < a it comes no later than row i and, within row i, no later than
// column j: every block a write can reach was already read. In every other
// case, as the regions share a byte, a pixel of D's first row lands in a
// block still to be read, so the test is exact. Pixels that cannot share
// memory (the image library's flag), regions that share no byte and safe
// placements are written directly; regions sharing bytes with different
// strides, a stride below 1 or rows that run past the grid row take the
// temporary path, which is always correct. Pixels of n > 1 bytes are placed
// by bytes: D's columns may start inside a source pixel, and a write then
// reaches source pixels up to ceil(dx / n) columns on, which must stay below
// a.
bool directIsSafe(const qimg_window& s, const qimg_window& d, int32_t a, int32_t b, int32_t cannotShare) {
    if (cannotShare != 0) return true;
    if (!pelShareByte(pelWindowRows(s), pelWindowRows(d))) return true;
    if (s.stride != d.stride) return false;
    const int64_t n = s.pelSize;
    const uint64_t origin = pelBufferOrigin(s);
    PelGridSpot sp{}, dp{};
    if (!pelPlaceOnGrid(s.data, s.width * n, origin, s.stride * n, &sp) ||
        !pelPlaceOnGrid(d.data, d.width * n, origin, d.stride * n, &dp))
        return false;
    const int64_t dy = dp.row - sp.row;
    const int64_t dx = dp.col - sp.col;
    // Columns reached past j: ceil(dx / n), rounded toward negative infinity
    // for negative dx (dx + n - 1 >= 1 - stride * n, so the sum is formed
    // exactly).
    const int64_t reach = dx >= 0 ? (dx + n - 1) / n : -((-dx) / n);
    return dy < 0 || (dy < b && reach < a);
}

// The regions of a call (the rectangle computation below), here so that the
// window operation, which works them out on every call, has them inlined.
inline int32_t regionsOf(const qimg_window* source, const qimg_window* destination, int32_t a, int32_t b,
                         int32_t destinationBound, qstd_rect32* sourceRegion, qstd_rect32* destinationRegion) {
    int32_t status = 0;
    PelCleanupList<1> cleanup;
    qstd_rect32 sourceRect{};
    qstd_rect32 destinationRect{};
    qstd_rect32 blocks{};

    do {
        if (pelFailed(status = qimg_windowConst_getWindow(source, &sourceRect))) break;
        if (destinationBound && pelFailed(status = qimg_windowConst_getWindow(destination, &destinationRect))) break;
        // Zero factors are refused before the divisions.
        if (a == 0 || b == 0 || !sourceRegion || !destinationRegion || !pelWholeBlockRect(sourceRect, a, b, &blocks)) {
            status = QIP_E_SPATIALAVG_ARG;
            break;
        }
        *destinationRegion = blocks;
        if (destinationBound && pelFailed(status = qstd_rect32_intersect(destinationRegion, &destinationRect))) break;
        qstd_rect32 scaled{0, 0, 0, 0};
        const qstd_rect32& d = *destinationRegion;
        if (d.width > 0 && d.height > 0) {
            if (a > 0 && b > 0) {
                // D lies in the whole blocks, which lie in the source
                // rectangle, so S lies there too and every product fits.
                scaled = qstd_rect32{static_cast<int32_t>(int64_t{d.x} * a), static_cast<int32_t>(int64_t{d.y} * b),
                                     static_cast<int32_t>(int64_t{d.width} * a),
                                     static_cast<int32_t>(int64_t{d.height} * b)};
            } else if (!pelScaleRect(d, a, b, &scaled)) {
                // Negative factors (the query does not refuse them).
                status = QIP_E_SPATIALAVG_ARG;
                break;
            }
        }
        *sourceRegion = scaled;
    } while (false);

    return cleanup.end(&status);
}

}  // namespace

int32_t pelSpatialAvgRectCore8(const qimg_window* source, const qimg_window* destination, int32_t a, int32_t b,
                               int32_t destinationBound, qstd_rect32* sourceRegion, qstd_rect32* destinationRegion) {
    return regionsOf(source, destination, a, b, destinationBound, sourceRegion, destinationRegion);
}

int32_t pelSpatialAvgWindowCoreOf(const PelSpatialAvgMember& member, const qimg_window* source,
                                  qimg_window* destination, int32_t a, int32_t b, int32_t* processed,
                                  const PelKernelRun* run) {
    int32_t status = 0;
    PelCleanupList<1> cleanup;
    int32_t ignored = 0;
    if (!processed) processed = &ignored;
    *processed = 0;
    qstd_rect32 scaled{};
    qstd_rect32 region{};
    qimg_image temporary;
    qimg_window temporaryWindow;  // made by qimg_window_init before any use

    do {
        // Factors below 1 are refused before any service call or division.
        if (a < 1 || b < 1) {
            status = QIP_E_SPATIALAVG_ARG;
            break;
        }
        if ((source && source->pelSize != member.pelSize) || (destination && destination->pelSize != member.pelSize)) {
            status = QIP_E_SPATIALAVG_ARG;
            break;
        }
        // The geometry runs in a scope of its own, with an empty cleanup list.
        if (pelFailed(status = regionsOf(source, destination, a, b, 1, &scaled, &region))) break;
        qimg_window sourceCopy = pelWindowCopy(*source);
        qimg_window destinationCopy = pelWindowCopy(*destination);
        if (scaled.width <= 0 || scaled.height <= 0 || region.width <= 0 || region.height <= 0) break;
        // Block sums must fit the kernel's 64-bit accumulator.
        if (static_cast<uint64_t>(a) * static_cast<uint64_t>(b) > kPelSpatialAvgMaxArea || !source->data ||
            !destination->data) {
            status = QIP_E_SPATIALAVG_ARG;
            break;
        }

        *processed = 1;
        int32_t unused = 0;
        if (pelFailed(status = qimg_windowConst_windowRect(&sourceCopy, &scaled, &unused))) break;
        if (pelFailed(status = qimg_window_windowRect(&destinationCopy, &region, &unused))) break;
        qstd_rect32 common{};
        int32_t cannotShare = 0;
        if (pelFailed(status = qimg_windowConst_gcr(&sourceCopy, &destinationCopy, &common, &cannotShare))) break;

        if (directIsSafe(sourceCopy, destinationCopy, a, b, cannotShare)) {
            status = runGate(member, &sourceCopy, &destinationCopy, a, b, run);
            break;
        }

        if (pelFailed(status = pelSpatialAvgTemporary(member.pelSize, region, &temporary))) break;
        cleanup.add(0, &temporary, pelDestructImage);
        if (pelFailed(status = qimg_window_init(&temporaryWindow, &temporary))) break;
        if (pelFailed(status = runGate(member, &sourceCopy, &temporaryWindow, a, b, run))) break;
        // The temporary window covers exactly D, so only D is written.
        status = run ? copyInBands(*run, &temporaryWindow, destination)
                     : pelSpatialAvgCopyOut(&temporaryWindow, destination);
    } while (false);

    return cleanup.end(&status);
}

namespace {
constexpr PelSpatialAvgMember kMember8{1, L"qip_pelSpatialAvg", pelSpatialAvgAccel8, pelSpatialAvgKernel8};
}  // namespace

int32_t pelSpatialAvgWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                                 int32_t* processed, const PelKernelRun* run) {
    return pelSpatialAvgWindowCoreOf(kMember8, source, destination, a, b, processed, run);
}

extern "C" ZEMPELC_API int32_t qip_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                        int32_t b) {
    int32_t processed = 0;
    return pelSpatialAvgWindowCore8(source, destination, a, b, &processed);
}
