// The threading library's persistent pool: worker threads started on first
// use and kept waiting between calls, joined by pelPoolShutdown or when the
// library is unloaded. A call hands it a job of numbered bands on the
// caller's stack; the caller runs bands itself while workers take the
// others, and nothing is allocated per band or per call (only when the pool
// grows).
#pragma once

#include <atomic>
#include <cstdint>

// The most threads one call uses, the calling thread included.
constexpr int32_t kPelMaxThreads = 64;

struct PelBandJob {
    // Runs band `index`; bands may run in any order and at the same time.
    void (*band)(void* context, int32_t index);
    void* context;
    int32_t count;
    // The most workers that take part besides the calling thread.
    int32_t helpers;
    // The pool's bookkeeping. Participant p (the caller 0, worker w as
    // w + 1) first takes the bands of its own share, in order, then those
    // left in the others' shares; each band is taken with one atomic step.
    // So a worker gets the same rows call after call while it keeps up (and
    // finds them in its caches), and one that comes late is not waited for.
    // Joining and the pending list go under the pool's lock.
    std::atomic<int32_t> cursor[kPelMaxThreads] = {};  // next band of each share
    std::atomic<int32_t> taken{0};                     // bands taken so far
    std::atomic<int32_t> inside{0};                    // workers that may still touch the job
    PelBandJob* link = nullptr;
};

// Runs every band of the job, on the calling thread and on up to `helpers`
// workers, and returns once all have run.
void pelPoolRun(PelBandJob& job);

// Joins the workers; the pool starts again on its next use.
void pelPoolShutdown();

// Worker threads the pool holds now.
int32_t pelPoolWorkers();

// Threads of the machine (at least 1).
int32_t pelHardwareThreads();

// Tests: every job's bands on the calling thread, so that a fault injected
// there can reach any band, in order or last band first (which shows that
// the bands of a job do not depend on one another's order).
enum class PelPoolMode { threads, inlineInOrder, inlineReversed };
void pelPoolModeForTesting(PelPoolMode mode);
