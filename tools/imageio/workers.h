// A few threads taking tasks in order, for the writers that compress on
// several threads (PNG's bands, TIFF's strips and tiles).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace imageio {

// Tasks start in the order they were queued but may finish in another, so callers that need
// ordered results wait on the futures in order. With a count of zero no task would ever run.
class Workers {
public:
    explicit Workers(int count) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }
    // Tasks still queued are dropped and their futures report a broken promise; tasks already
    // running are finished before the join returns. Callers wait on their futures first.
    ~Workers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // An exception thrown by `f` is kept in the future and rethrown by its get(), so it does not
    // end the worker thread.
    std::future<void> run(std::function<void()> f) {
        std::packaged_task<void()> task(std::move(f));
        std::future<void> done = task.get_future();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return done;
    }

private:
    void work() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (stop_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run with the mutex released, so that other workers can take tasks meanwhile.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Threads for a --threads count: 0 is one per hardware thread.
inline int workerCount(int threads) {
    // The max covers hardware_concurrency() returning 0 when the count is unknown.
    return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace imageio
