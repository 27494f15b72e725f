// The threading library's entry points: each runs its operation's
// single-threaded code with a kernel runner that spreads the kernel work
// over the pool.
#include <zempelc/zempelc_threads.h>

#include <algorithm>

#include "../colour/colour.h"
#include "../expand/expand.h"
#include "../sample/sample.h"
#include "../spatialavg/spatialavg.h"
#include "../transpose/transpose.h"
#include "pool.h"
#include "run.h"

namespace {

// Runs `call` with a runner for `threads` threads (0: the hardware's), or
// refuses a negative count with the operation's argument status.
template <class Call>
int32_t threaded(int32_t threads, int32_t refusal, const Call& call) {
    // Tested before a runner exists and before the images or windows are looked at. A call with
    // threads = -1 and a null source therefore gives the thread count's refusal, starts no worker
    // and leaves the split recorded by pelThreadedLastSplitForTesting as it was.
    if (threads < 0) return refusal;
    // Keeps a caller's count within the runner's range of 1 to kPelMaxThreads: 1 stays 1 and 100
    // becomes 64. Zero must be replaced here, since the runner takes its count as it is and plan
    // treats anything up to 1 as a single band. The count is an upper limit: with 4 threads and 3
    // MiB of traffic, plan allows 16 bands by threads but only 6 by traffic, and so uses 3
    // helpers.
    const PelThreadedRun run(threads == 0 ? pelHardwareThreads() : std::min(threads, kPelMaxThreads));
    // The runner lives on this stack frame, so the operation may use the pointer only until it
    // returns. That is enough, because pelPoolRun comes back only when every band has run. The
    // operation's status is passed on unchanged.
    return call(&run);
}

}  // namespace

// The thread count belongs to this one call and is not kept, so successive calls may use different
// counts. C linkage allows one function per name, hence a separate name for each operation and
// pixel depth instead of overloads.
extern "C" ZEMPELC_THREADS_API int32_t qipt_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t a,
                                                       int32_t b, int32_t threads) {
    // The lambda captures by reference, which is sound because threaded calls it before returning
    // and never stores it.
    return threaded(threads, QIP_E_EXPAND_ARG,
                    [&](const PelKernelRun* run) { return pelExpandImage8(source, destination, a, b, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelExpandWindow8(const qimg_window* source, qimg_window* destination,
                                                             int32_t a, int32_t b, int32_t threads) {
    return threaded(threads, QIP_E_EXPAND_ARG, [&](const PelKernelRun* run) {
        // Receives an output of the window core that this entry does not hand on; the caller gets
        // the status alone.
        int32_t processed = 0;
        return pelExpandWindowCore8(source, destination, a, b, &processed, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelTranspose8(const qimg_image* source, qimg_image* destination,
                                                          int32_t threads) {
    // With threads = 1 the runner is still passed, not null: plan then gives one band and runBands
    // calls it directly on the calling thread, without going to the pool.
    return threaded(threads, QIP_E_TRANSPOSE_ARG,
                    [&](const PelKernelRun* run) { return pelTransposeImage8(source, destination, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                                int32_t threads) {
    return threaded(threads, QIP_E_TRANSPOSE_ARG, [&](const PelKernelRun* run) {
        // The null is the optional empty flag. A caller of this entry is thus not told separately
        // that the windows have no common region.
        return pelTransposeWindowCore8(source, destination, nullptr, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelSample8(const qimg_image* source, qimg_image* destination,
                                                       int32_t xStep, int32_t yStep, int32_t threads) {
    // The steps are passed on as given; a bad step is not caught here, only a negative thread
    // count is.
    return threaded(threads, QIP_E_SAMPLE_ARG,
                    [&](const PelKernelRun* run) { return pelSampleImage8(source, destination, xStep, yStep, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelSample16(const qimg_image* source, qimg_image* destination,
                                                        int32_t xStep, int32_t yStep, int32_t threads) {
    // Shares its refusal status with the 8-bit entry, so the status alone does not tell which of
    // the two was called.
    return threaded(threads, QIP_E_SAMPLE_ARG,
                    [&](const PelKernelRun* run) { return pelSampleImage16(source, destination, xStep, yStep, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelSampleWindow8(const qimg_window* source, qimg_window* destination,
                                                             int32_t xStep, int32_t yStep, int32_t threads) {
    return threaded(threads, QIP_E_SAMPLE_ARG, [&](const PelKernelRun* run) {
        // Local to each call, so calls made at the same time from different threads do not share
        // it.
        int32_t processed = 0;
        return pelSampleWindowCore8(source, destination, xStep, yStep, &processed, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelSpatialAvg8(const qimg_image* source, qimg_image* destination,
                                                           int32_t a, int32_t b, int32_t threads) {
    // The refusal must be the operation's own argument status, as the caller sees it as the result
    // of this operation.
    return threaded(threads, QIP_E_SPATIALAVG_ARG,
                    [&](const PelKernelRun* run) { return pelSpatialAvgImage8(source, destination, a, b, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination,
                                                                 int32_t a, int32_t b, int32_t threads) {
    return threaded(threads, QIP_E_SPATIALAVG_ARG, [&](const PelKernelRun* run) {
        int32_t processed = 0;
        return pelSpatialAvgWindowCore8(source, destination, a, b, &processed, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcExpand8(const qimg_image* source, qimg_image* destination,
                                                        int32_t channels, int32_t a, int32_t b, int32_t threads) {
    // The colour entries hand over channels unexamined, in front of the factors. Channels, factors
    // and threads are all int32_t, so the compiler would not notice two of them exchanged.
    return threaded(threads, QIP_E_EXPAND_ARG, [&](const PelKernelRun* run) {
        return pelcExpandImage(source, destination, channels, a, b, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcExpandWindow8(const qimg_window* source, qimg_window* destination,
                                                              int32_t channels, int32_t a, int32_t b,
                                                              int32_t threads) {
    return threaded(threads, QIP_E_EXPAND_ARG, [&](const PelKernelRun* run) {
        // Unlike pelExpandWindowCore8, this call has no processed output, so no local is needed.
        return pelcExpandWindow(source, destination, channels, a, b, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcTranspose8(const qimg_image* source, qimg_image* destination,
                                                           int32_t channels, int32_t threads) {
    return threaded(threads, QIP_E_TRANSPOSE_ARG,
                    [&](const PelKernelRun* run) { return pelcTransposeImage(source, destination, channels, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                                 int32_t channels, int32_t threads) {
    return threaded(threads, QIP_E_TRANSPOSE_ARG,
                    [&](const PelKernelRun* run) { return pelcTransposeWindow(source, destination, channels, run); });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcSample8(const qimg_image* source, qimg_image* destination,
                                                        int32_t channels, int32_t xStep, int32_t yStep,
                                                        int32_t threads) {
    return threaded(threads, QIP_E_SAMPLE_ARG, [&](const PelKernelRun* run) {
        // The literal 1 is what sets this entry apart from qipt_pelcSample16, which calls the same
        // function with 2. It stands before channels, and exchanging the two would still compile.
        return pelcSampleImage(source, destination, 1, channels, xStep, yStep, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcSample16(const qimg_image* source, qimg_image* destination,
                                                         int32_t channels, int32_t xStep, int32_t yStep,
                                                         int32_t threads) {
    return threaded(threads, QIP_E_SAMPLE_ARG, [&](const PelKernelRun* run) {
        return pelcSampleImage(source, destination, 2, channels, xStep, yStep, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcSampleWindow8(const qimg_window* source, qimg_window* destination,
                                                              int32_t channels, int32_t xStep, int32_t yStep,
                                                              int32_t threads) {
    return threaded(threads, QIP_E_SAMPLE_ARG, [&](const PelKernelRun* run) {
        // Here too 1 selects the 8-bit form; it has to agree with the entry's name, since nothing
        // else in the call states the depth.
        return pelcSampleWindow(source, destination, 1, channels, xStep, yStep, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcSampleWindow16(const qimg_window* source, qimg_window* destination,
                                                               int32_t channels, int32_t xStep, int32_t yStep,
                                                               int32_t threads) {
    return threaded(threads, QIP_E_SAMPLE_ARG, [&](const PelKernelRun* run) {
        // Same function as the 8-bit window entry, with 2 in place of 1.
        return pelcSampleWindow(source, destination, 2, channels, xStep, yStep, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcSpatialAvg8(const qimg_image* source, qimg_image* destination,
                                                            int32_t channels, int32_t a, int32_t b, int32_t threads) {
    return threaded(threads, QIP_E_SPATIALAVG_ARG, [&](const PelKernelRun* run) {
        return pelcSpatialAvgImage(source, destination, channels, a, b, run);
    });
}

extern "C" ZEMPELC_THREADS_API int32_t qipt_pelcSpatialAvgWindow8(const qimg_window* source, qimg_window* destination,
                                                                  int32_t channels, int32_t a, int32_t b,
                                                                  int32_t threads) {
    return threaded(threads, QIP_E_SPATIALAVG_ARG, [&](const PelKernelRun* run) {
        // The window form takes its arguments in the same order as the image form above; only the
        // source and destination types differ.
        return pelcSpatialAvgWindow(source, destination, channels, a, b, run);
    });
}

// Not a final step: a later threaded call that needs helpers starts workers again. It returns
// nothing, so a caller gets no status from the join.
extern "C" ZEMPELC_THREADS_API void qipt_shutdown(void) { pelPoolShutdown(); }
