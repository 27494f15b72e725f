// The band runner (see run.h): a job's rows split into up to four bands a
// thread, no more than its traffic is worth (512 KiB a band) and starting
// on the job's alignment; the bands run on the pool and the first failure
// in band order, or the last band's status, is the answer.
#include "run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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
thread_local PelBandSplit lastSplit{0, 0};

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

}  // namespace

int32_t PelThreadedRun::run(const PelRowJob& job) const {
    Bands bands = plan(job.rows, job.traffic, threads_, job.align, job.phase);
    if (job.oneBand) bands.count = 1;
    lastSplit = {bands.count, bands.count == 1 ? 1 : bands.helpers + 1};
    return runBands(bands, [&job](int32_t first, int32_t count) { return job.band(job.context, first, count); });
}

void pelThreadedBandBytesForTesting(double bytes) {
    bandBytes.store(bytes > 0 ? bytes : kBandBytes, std::memory_order_relaxed);
}

PelBandSplit pelThreadedLastSplitForTesting() { return lastSplit; }
