#include "pool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

class Pool {
public:
    Pool() { workers_.reserve(kPelMaxThreads); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { shutdown(); }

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
        for (int32_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;)
            job.band(job.context, i);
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
    // Called with the lock held. A thread that cannot be started leaves its
    // bands to the others.
    void grow(int32_t wanted) {
        if (stopping_) return;
        const auto target = static_cast<size_t>(wanted < kPelMaxThreads - 1 ? wanted : kPelMaxThreads - 1);
        while (workers_.size() < target) {
            try {
                workers_.emplace_back([this] { work(); });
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

    // Called with the lock held: a pending job with bands left that takes
    // another worker.
    PelBandJob* joinable() const {
        for (PelBandJob* j = pending_; j; j = j->link)
            if (j->joined < j->helpers && j->next.load(std::memory_order_relaxed) < j->count) return j;
        return nullptr;
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!joinable() && !stopping_) {
                const uint64_t seen = posted_.load(std::memory_order_acquire);
                lock.unlock();
                lookAround([&] { return posted_.load(std::memory_order_acquire) != seen; });
                lock.lock();
            }
            wakeWork_.wait(lock, [&] { return stopping_ || joinable() != nullptr; });
            PelBandJob* job = joinable();
            if (!job) return;  // stopping, and nothing left to take
            ++job->joined;
            job->inside.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            for (int32_t i; (i = job->next.fetch_add(1, std::memory_order_relaxed)) < job->count;)
                job->band(job->context, i);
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

int32_t pelHardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return 1;
    return n > static_cast<unsigned>(kPelMaxThreads) ? kPelMaxThreads : static_cast<int32_t>(n);
}

void pelPoolModeForTesting(PelPoolMode m) { mode.store(m, std::memory_order_relaxed); }
