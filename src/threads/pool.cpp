#include "pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<PelPoolMode> mode{PelPoolMode::threads};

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
        for (;;) {
            int32_t index = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (job.next == job.count) break;
                index = take(job);
            }
            job.band(job.context, index);
            std::lock_guard<std::mutex> lock(mutex_);
            ++job.done;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return job.done == job.count; });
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

    // Called with the lock held: a pending job that takes another worker.
    PelBandJob* joinable() const {
        for (PelBandJob* j = pending_; j; j = j->link)
            if (j->joined < j->helpers) return j;
        return nullptr;
    }

    // Called with the lock held: the next band of a job with bands left,
    // taking the job off the pending list when that was its last one.
    int32_t take(PelBandJob& job) {
        const int32_t index = job.next++;
        if (job.next == job.count) {
            for (PelBandJob** p = &pending_; *p; p = &(*p)->link)
                if (*p == &job) {
                    *p = job.link;
                    break;
                }
        }
        return index;
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!joinable() && !stopping_) awaitPost(lock);
            wakeWork_.wait(lock, [&] { return stopping_ || joinable() != nullptr; });
            PelBandJob* job = joinable();
            if (!job) return;  // stopping, and nothing left to take
            ++job->joined;
            while (job->next < job->count) {
                const int32_t index = take(*job);
                lock.unlock();
                job->band(job->context, index);
                lock.lock();
                // The job lives on its caller's stack: once its last band
                // is counted it may be gone.
                if (++job->done == job->count) {
                    finished_.notify_all();
                    break;
                }
            }
        }
    }

    // Calls often come one after another: a worker that has just run out of
    // bands looks for a new job for a short while (about 50 us) before it
    // sleeps, which spares the next call a wake-up. Called and returning
    // with the lock held.
    void awaitPost(std::unique_lock<std::mutex>& lock) {
        const uint64_t seen = posted_.load(std::memory_order_acquire);
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (posted_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        lock.lock();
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
