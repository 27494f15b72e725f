#include "run.h"

#include <zempelc/zempelc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "../expand/expand.h"
#include "../expand/expand_accel.h"
#include "../frame/cpu.h"
#include "../frame/gate.h"
#include "../frame/memory.h"
#include "../frame/tiers.h"
#include "../sample/sample.h"
#include "../spatialavg/spatialavg.h"
#include "../transpose/transpose.h"
#include "../transpose/transpose_accel.h"
#include "pool.h"

namespace {

// The least traffic (bytes read and written) worth a band of its own: below
// it, waking a worker costs more than the band's work.
constexpr double kBandBytes = 512 * 1024;
std::atomic<double> bandBytes{kBandBytes};
// Bands per thread: a thread that the system runs late takes fewer bands
// while the others take more, instead of holding up the whole call.
constexpr int32_t kBandsPerThread = 4;
constexpr int32_t kMaxBands = kBandsPerThread * kPelMaxThreads;

// Bands [start(k), start(k + 1)) of `rows` rows, k < count, run on the
// calling thread and up to `helpers` workers. Inner band starts fall on
// multiples of `align` counted from row -phase.
struct Bands {
    int32_t rows;
    int32_t count;
    int32_t helpers;
    int32_t align;
    int32_t phase;

    int32_t start(int32_t k) const {
        if (k <= 0) return 0;
        if (k >= count) return rows;
        int64_t at = int64_t{rows} * k / count;
        at = (at + phase + align - 1) / align * align - phase;
        return static_cast<int32_t>(std::clamp<int64_t>(at, 0, rows));
    }
};

Bands plan(int32_t rows, double traffic, int32_t threads, int32_t align = 1, int32_t phase = 0) {
    int64_t count = int64_t{kBandsPerThread} * threads;
    // Clamped in floating point: the traffic of huge factors exceeds 64 bits.
    const double worth = std::min(traffic / bandBytes.load(std::memory_order_relaxed), double{kMaxBands});
    count = std::min<int64_t>(count, static_cast<int64_t>(worth));
    count = std::min<int64_t>(count, (int64_t{rows} + align - 1) / align);
    count = threads <= 1 ? 1 : std::clamp<int64_t>(count, 1, kMaxBands);
    const int64_t helpers = std::min<int64_t>(threads, count) - 1;
    return Bands{rows, static_cast<int32_t>(count), static_cast<int32_t>(helpers), align, phase};
}

// Runs fn(first, count) for every non-empty band and gives the first
// failure in band order, or else the last band's status (a single kernel
// run gives the status of its last step).
template <class Fn>
int32_t runBands(const Bands& bands, const Fn& fn) {
    if (bands.count == 1) return fn(0, bands.rows);
    struct Call {
        const Bands* bands;
        const Fn* fn;
        int32_t status[kMaxBands];
    } call{&bands, &fn, {}};
    PelBandJob job{[](void* context, int32_t k) {
                       Call& c = *static_cast<Call*>(context);
                       const int32_t first = c.bands->start(k), end = c.bands->start(k + 1);
                       c.status[k] = first < end ? (*c.fn)(first, end - first) : 0;
                   },
                   &call, bands.count, bands.helpers};
    pelPoolRun(job);
    int32_t last = 0;
    for (int32_t k = 0; k < bands.count; ++k) {
        if (bands.start(k) == bands.start(k + 1)) continue;
        if (call.status[k] < 0) return call.status[k];
        last = call.status[k];
    }
    return last;
}

// The gate with the hook asked once for the whole call.
template <class Accel, class Kernel>
int32_t gateDecided(bool inhibited, const Accel& accel, const Kernel& kernel) {
    if (inhibited) return kernel();
    const int32_t answer = accel();
    return pelGateDeclined(answer) ? kernel() : answer;
}

// Rows first .. first + count - 1 of a window.
qimg_window rowsOf(const qimg_window& w, int64_t first, int64_t count) {
    qimg_window band = w;
    band.data = static_cast<unsigned char*>(w.data) + first * w.stride * w.pelSize;
    band.y = static_cast<int32_t>(w.y + first);
    band.rootY = static_cast<int32_t>(w.rootY + first);
    band.height = static_cast<int32_t>(count);
    return band;
}

}  // namespace

int32_t PelThreadedRun::expand(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) const {
    const bool inhibited = pelGateInhibited(L"qip_pelExpand");
    const PelExpandStores stores = pelExpandStoresFor8(source->width, source->height, a, b);
    const double traffic = static_cast<double>(source->width) * source->height * (1.0 + static_cast<double>(a) * b);
    // Bands of source rows: each writes whole block rows of the destination.
    return runBands(plan(source->height, traffic, threads_), [&](int32_t first, int32_t count) {
        const qimg_window s = rowsOf(*source, first, count);
        qimg_window d = rowsOf(*destination, int64_t{b} * first, int64_t{b} * count);
        return gateDecided(
            inhibited, [&] { return pelExpandAccelUsing8(&s, &d, a, b, stores); },
            [&] { return pelExpandKernel8(&s, &d, a, b); });
    });
}

int32_t PelThreadedRun::transpose(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                                  const unsigned char* src, unsigned char* dst) const {
    const bool inhibited = pelGateInhibited(L"qip_pelTranspose8");
    const PelTransposeStrategy strategy = pelTransposeStrategyFor8(width, height, srcStride, dstStride);
    const PelTier isa = pelCpuTier();
    const double traffic = 2.0 * width * height;
    // Bands of source columns (destination rows), each starting a cache line
    // of the source's first row.
    const auto phase = static_cast<int32_t>(reinterpret_cast<uintptr_t>(src) % 64);
    return runBands(plan(width, traffic, threads_, 64, phase), [&](int32_t first, int32_t count) {
        const unsigned char* s = src + first;
        // cppcheck-suppress uselessAssignmentPtrArg ; a local of the lambda, not an argument
        unsigned char* d = dst + int64_t{first} * dstStride;
        return gateDecided(
            inhibited,
            [&] { return pelTransposeAccelUsing8(strategy, isa, count, height, srcStride, dstStride, s, d); },
            [&] { return pelTransposeKernel8(count, height, srcStride, dstStride, s, d); });
    });
}

int32_t PelThreadedRun::sample(int32_t pelSize, const qimg_window* source, qimg_window* destination, int32_t xStep,
                               int32_t yStep) const {
    const bool wide = pelSize == 2;
    const bool inhibited = pelGateInhibited(wide ? L"qip_pelSample16" : L"qip_pelSample");
    const auto accel = wide ? pelSampleAccel16 : pelSampleAccel8;
    const auto kernel = wide ? pelSampleKernel16 : pelSampleKernel8;
    // One destination pixel written and, for small steps, xStep source
    // pixels' worth of lines read per pixel.
    const double traffic = static_cast<double>(destination->width) * destination->height * pelSize *
                           (1.0 + std::min(xStep, 64));
    return runBands(plan(destination->height, traffic, threads_), [&](int32_t first, int32_t count) {
        const qimg_window s = rowsOf(*source, int64_t{yStep} * first, int64_t{yStep} * count);
        qimg_window d = rowsOf(*destination, first, count);
        return gateDecided(
            inhibited, [&] { return accel(&s, &d, xStep, yStep); }, [&] { return kernel(&s, &d, xStep, yStep); });
    });
}

int32_t PelThreadedRun::spatialAvg(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) const {
    const bool inhibited = pelGateInhibited(L"qip_pelSpatialAvg");
    const int64_t width = destination->width, height = destination->height;
    const double traffic = static_cast<double>(width) * static_cast<double>(height) *
                           (1.0 + static_cast<double>(a) * b);
    Bands bands = plan(destination->height, traffic, threads_);
    // A destination that shares bytes with its source is averaged in place,
    // which is right only in the kernel's own order: one band.
    if (pelShareByte(pelByteRows(source->data, a * width, b * height, source->stride),
                     pelByteRows(destination->data, width, height, destination->stride)))
        bands.count = 1;
    return runBands(bands, [&](int32_t first, int32_t count) {
        const qimg_window s = rowsOf(*source, int64_t{b} * first, int64_t{b} * count);
        qimg_window d = rowsOf(*destination, first, count);
        return gateDecided(
            inhibited, [&] { return pelSpatialAvgAccel8(&s, &d, a, b); },
            [&] { return pelSpatialAvgKernel8(&s, &d, a, b); });
    });
}

int32_t PelThreadedRun::copyWindow(const qimg_window* from, qimg_window* to) const {
    const double traffic = 2.0 * from->width * from->height;
    return runBands(plan(from->height, traffic, threads_), [&](int32_t first, int32_t count) {
        const qimg_window f = rowsOf(*from, first, count);
        return qip_pelCopyWindow8(&f, to);
    });
}

void pelThreadedBandBytesForTesting(double bytes) {
    bandBytes.store(bytes > 0 ? bytes : kBandBytes, std::memory_order_relaxed);
}
