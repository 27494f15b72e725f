// The persistent pool (see pool.h): workers sleep on a condition variable
// between calls and look around for a short while before sleeping, a call's
// bands are taken from per-participant shares with one atomic step each, and
// the caller runs bands itself and waits only for the workers still inside
// its job. Nothing is allocated per call; the pool grows up to kPelMaxThreads
// and is joined at shutdown or unload. A child forked from a process whose
// pool has started has none of its workers: it starts its own.
#include "pool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#  include <pthread.h>
#endif

namespace {

std::atomic<PelPoolMode> mode{PelPoolMode::threads};

// How long a thread that is out of work looks for more before it sleeps:
// calls often come one after another, and a thread still looking spares
// the next call a wake-up.
constexpr std::chrono::microseconds kLookAround{50};

// Spins (yielding) until ready() or until kLookAround has passed.
template <class Ready>
bool lookAround(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + kLookAround;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

// Share p of a job: bands [shareStart(p), shareStart(p + 1)).
int32_t shareStart(const PelBandJob& job, int32_t p) {
    return static_cast<int32_t>(int64_t{job.count} * p / (job.helpers + 1));
}

// The next band for participant p, or -1 when every band is taken.
int32_t takeBand(PelBandJob& job, int32_t p) {
    const int32_t shares = job.helpers + 1;
    for (int32_t k = 0; k < shares; ++k) {
        const int32_t s = (p + k) % shares;
        const int32_t end = shareStart(job, s + 1);
        if (job.cursor[s].load(std::memory_order_relaxed) >= end - shareStart(job, s)) continue;
        const int32_t i = job.cursor[s].fetch_add(1, std::memory_order_relaxed);
        if (i < end - shareStart(job, s)) {
            job.taken.fetch_add(1, std::memory_order_relaxed);
            return shareStart(job, s) + i;
        }
    }
    return -1;
}

class Pool;
Pool* forking = nullptr;  // the pool the fork handlers look after

class Pool {
public:
    Pool() {
        workers_.reserve(kPelMaxThreads);
        forking = this;
#if !defined(_WIN32)
        pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
#endif
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        shutdown();
        forking = nullptr;
    }

    void run(PelBandJob& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            grow(job.helpers);
            job.link = pending_;
            pending_ = &job;
            posted_.fetch_add(1, std::memory_order_release);
        }
        wakeWork_.notify_all();
        // The caller works too, until no band is left to take.
        for (int32_t i; (i = takeBand(job, 0)) >= 0;) job.band(job.context, i);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unlink(job);  // no worker joins any more
        }
        // The workers inside finish the bands they took, then leave.
        const auto left = [&] { return job.inside.load(std::memory_order_acquire) == 0; };
        if (lookAround(left)) return;
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, left);
    }

    int32_t workers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int32_t>(workers_.size());
    }

    void shutdown() {
        std::vector<std::thread> leaving;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            leaving.swap(workers_);
        }
        wakeWork_.notify_all();
        for (std::thread& t : leaving) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        workers_.reserve(kPelMaxThreads);
    }

private:
    // Across a fork the forking thread holds the lock, so that the child's
    // copy of the pool is not caught halfway through a change. The child has
    // only the forking thread: the workers' thread objects are set aside,
    // never joined (joining a thread that does not exist there would never
    // return), the jobs of the parent's other callers are not its own, and
    // the lock and conditions start afresh (waiters that do not exist there
    // are recorded in them).
    static void beforeFork() {
        if (forking) forking->mutex_.lock();
    }
    static void afterForkInParent() {
        if (forking) forking->mutex_.unlock();
    }
    static void afterForkInChild() {
        if (!forking) return;
        Pool& p = *forking;
        new (&p.mutex_) std::mutex();
        new (&p.wakeWork_) std::condition_variable();
        new (&p.finished_) std::condition_variable();
        static std::vector<std::thread>* const setAside = new std::vector<std::thread>();
        for (std::thread& t : p.workers_) setAside->push_back(std::move(t));
        p.workers_.clear();
        p.pending_ = nullptr;
        p.stopping_ = false;
    }

    // Called with the lock held. A thread that cannot be started leaves its
    // bands to the others.
    void grow(int32_t wanted) {
        if (stopping_) return;
        const auto target = static_cast<size_t>(wanted < kPelMaxThreads - 1 ? wanted : kPelMaxThreads - 1);
        while (workers_.size() < target) {
            try {
                const auto index = static_cast<int32_t>(workers_.size());
                workers_.emplace_back([this, index] { work(index); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    // Called with the lock held.
    void unlink(PelBandJob& job) {
        for (PelBandJob** p = &pending_; *p; p = &(*p)->link)
            if (*p == &job) {
                *p = job.link;
                return;
            }
    }

    // Called with the lock held: a pending job with bands left that worker
    // `index` takes part in.
    PelBandJob* joinable(int32_t index) const {
        for (PelBandJob* j = pending_; j; j = j->link)
            if (index < j->helpers && j->taken.load(std::memory_order_relaxed) < j->count) return j;
        return nullptr;
    }

    void work(int32_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!joinable(index) && !stopping_) {
                const uint64_t seen = posted_.load(std::memory_order_acquire);
                lock.unlock();
                lookAround([&] { return posted_.load(std::memory_order_acquire) != seen; });
                lock.lock();
            }
            wakeWork_.wait(lock, [&] { return stopping_ || joinable(index) != nullptr; });
            PelBandJob* job = joinable(index);
            if (!job) return;  // stopping, and nothing left to take
            job->inside.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            for (int32_t i; (i = takeBand(*job, index + 1)) >= 0;) job->band(job->context, i);
            // The job lives on its caller's stack: after this it may be gone.
            job->inside.fetch_sub(1, std::memory_order_acq_rel);
            lock.lock();
            finished_.notify_all();
        }
    }

    std::atomic<uint64_t> posted_{0};
    std::mutex mutex_;
    std::condition_variable wakeWork_;
    std::condition_variable finished_;
    std::vector<std::thread> workers_;
    PelBandJob* pending_ = nullptr;
    bool stopping_ = false;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

void pelPoolRun(PelBandJob& job) {
    if (job.count <= 0) return;
    const PelPoolMode m = mode.load(std::memory_order_relaxed);
    if (m == PelPoolMode::inlineReversed) {
        for (int32_t i = job.count - 1; i >= 0; --i) job.band(job.context, i);
        return;
    }
    if (job.count == 1 || job.helpers <= 0 || m == PelPoolMode::inlineInOrder) {
        for (int32_t i = 0; i < job.count; ++i) job.band(job.context, i);
        return;
    }
    pool().run(job);
}

void pelPoolShutdown() { pool().shutdown(); }

int32_t pelPoolWorkers() { return pool().workers(); }

int32_t pelHardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return 1;
    return n > static_cast<unsigned>(kPelMaxThreads) ? kPelMaxThreads : static_cast<int32_t>(n);
}

void pelPoolModeForTesting(PelPoolMode m) { mode.store(m, std::memory_order_relaxed); }
