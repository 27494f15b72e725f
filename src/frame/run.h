// How a window operation runs its kernel once its geometry is worked out and
// its checks have passed. The window operations take an optional runner:
// without one they run the acceleration gate once on the calling thread;
// with one they describe the kernel work as a job over rows, which the
// runner (the threading library's) splits into bands and runs on several
// threads, writing the same bytes. Every choice that depends on the size of
// the whole work (stores, strategy) and the hook's answer are made by the
// operation before the job, once, and hold for every band.
#pragma once

#include <zemfamily/zemfamily.h>

#include <cstdint>

// Work that splits along `rows` rows: band(context, first, count) does rows
// first .. first + count - 1 and gives the status a run of the whole work
// would give for them.
struct PelRowJob {
    int32_t rows;
    double traffic;  // bytes read and written by the whole work
    // Inner band starts fall on multiples of `align` counted from row
    // -phase.
    int32_t align, phase;
    bool oneBand;  // the work is right only in one run (in place)
    int32_t (*band)(const void* context, int32_t first, int32_t count);
    const void* context;
};

class PelKernelRun {
public:
    // Runs the job's bands and gives the first failure in band order, or
    // else the last band's status (what one run of the whole work gives).
    virtual int32_t run(const PelRowJob& job) const = 0;

protected:
    ~PelKernelRun() = default;
};

// Runs band(first, count) through `run` over `rows` rows.
template <class Band>
int32_t pelRunRows(const PelKernelRun& run, int32_t rows, double traffic, const Band& band, int32_t align = 1,
                   int32_t phase = 0, bool oneBand = false) {
    const PelRowJob job{rows,
                        traffic,
                        align,
                        phase,
                        oneBand,
                        [](const void* context, int32_t first, int32_t count) {
                            return (*static_cast<const Band*>(context))(first, count);
                        },
                        &band};
    return run.run(job);
}

// Rows first .. first + count - 1 of a window.
inline qimg_window pelWindowRows(const qimg_window& w, int64_t first, int64_t count) {
    qimg_window band = w;
    band.data = static_cast<unsigned char*>(w.data) + first * w.stride * w.pelSize;
    band.y = static_cast<int32_t>(w.y + first);
    band.rootY = static_cast<int32_t>(w.rootY + first);
    band.height = static_cast<int32_t>(count);
    return band;
}
