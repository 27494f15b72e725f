// The threading library at T threads: each operation at window level on a
// plane of 4096 x 4096 or 8192 x 8192 source pixels, beside a memcpy of the
// same traffic split over T threads (the "ceiling") and OpenCV's threaded
// resize or transpose with cv::setNumThreads(T). Arguments: operation,
// source size, T. bench/threads/table.py turns the results into the scaling
// table.
//
// The ceiling is the memory's speed: the T-thread copy runs on buffers of at
// least 256 MiB and its time is scaled to the operation's traffic. A copy of
// only the operation's bytes, repeated, would stay in the caches of T cores
// (each of this machine's core groups has an L3 of its own), measuring the
// caches instead.
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "../support.h"

#if ZEMPELC_BENCH_OPENCV
#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#endif

namespace {

enum Op { kExpand22, kExpand23, kTranspose, kSample22, kSpatialAvg22 };

struct Shape {
    int32_t a, b;  // factors (1, 1 for Transpose)
    bool enlarges;
};

constexpr Shape kShapes[] = {{2, 2, true}, {2, 3, true}, {1, 1, false}, {2, 2, false}, {2, 2, false}};

struct Setup {
    Op op;
    int32_t n, threads, a, b, dw, dh;
    zb::Plane source, destination;

    static int32_t width(Op op, int32_t n, bool across) {
        const Shape& s = kShapes[op];
        const int32_t f = across ? s.a : s.b;
        return op == kTranspose ? n : s.enlarges ? n * f : n / f;
    }
    explicit Setup(const benchmark::State& state)
        : op(static_cast<Op>(state.range(0))),
          n(static_cast<int32_t>(state.range(1))),
          threads(static_cast<int32_t>(state.range(2))),
          a(kShapes[op].a),
          b(kShapes[op].b),
          dw(width(op, n, true)),
          dh(width(op, n, false)),
          source(n, n),
          destination(dw, dh) {}

    int64_t traffic() const { return int64_t{n} * n + int64_t{dw} * dh; }
};

// T threads copying their share of one buffer into another, started once
// and kept spinning between copies, so that only the copy is timed.
class CopyTeam {
public:
    explicit CopyTeam(int32_t threads) : threads_(threads) {
        for (int32_t t = 1; t < threads_; ++t) workers_.emplace_back([this, t] { work(t); });
    }
    ~CopyTeam() {
        stop_.store(true);
        generation_.fetch_add(1);
        for (auto& w : workers_) w.join();
    }
    CopyTeam(const CopyTeam&) = delete;
    CopyTeam& operator=(const CopyTeam&) = delete;

    void copy(unsigned char* to, const unsigned char* from, int64_t bytes) {
        to_ = to;
        from_ = from;
        bytes_ = bytes;
        done_.store(0);
        generation_.fetch_add(1);
        share(0);
        while (done_.load() != threads_ - 1) std::this_thread::yield();
    }

private:
    void share(int32_t t) {
        // Shares start on cache lines.
        const int64_t lo = bytes_ * t / threads_ / 64 * 64,
                      hi = t + 1 == threads_ ? bytes_ : bytes_ * (t + 1) / threads_ / 64 * 64;
        std::memcpy(to_ + lo, from_ + lo, static_cast<size_t>(hi - lo));
    }
    void work(int32_t t) {
        uint64_t seen = 0;
        for (;;) {
            uint64_t g;
            while ((g = generation_.load()) == seen) std::this_thread::yield();
            seen = g;
            if (stop_.load()) return;
            share(t);
            done_.fetch_add(1);
        }
    }

    int32_t threads_;
    std::vector<std::thread> workers_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int32_t> done_{0};
    std::atomic<bool> stop_{false};
    unsigned char* to_ = nullptr;
    const unsigned char* from_ = nullptr;
    int64_t bytes_ = 0;
};

// Seconds a T-thread copy of `bytes` takes at the memory's speed: the best of
// several copies of at least 256 MiB, scaled; source and destination half a
// page apart in their address bits.
double ceilingSeconds(int64_t bytes, int32_t threads) {
    const int64_t copied = std::max<int64_t>(bytes, int64_t{256} << 20);
    std::vector<unsigned char> from(static_cast<size_t>(copied) + 8192, 1), to(static_cast<size_t>(copied) + 8192, 2);
    unsigned char* f = from.data() + (4096 - reinterpret_cast<uintptr_t>(from.data()) % 4096);
    unsigned char* t = to.data() + (4096 - reinterpret_cast<uintptr_t>(to.data()) % 4096) + 2048;
    CopyTeam team(threads);
    team.copy(t, f, copied);
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        team.copy(t, f, copied);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best * static_cast<double>(bytes) / static_cast<double>(copied);
}

void report(benchmark::State& state, const Setup& s) {
    state.SetBytesProcessed(state.iterations() * s.traffic());
    state.counters["ceiling_us"] = ceilingSeconds(s.traffic() / 2, s.threads) * 1e6;
}

void BM_Threads_zempelc(benchmark::State& state) {
    Setup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        int32_t status = 0;
        switch (s.op) {
            case kExpand22:
            case kExpand23: status = qipt_pelExpandWindow8(&src, &dst, s.a, s.b, s.threads); break;
            case kTranspose: status = qipt_pelTransposeWindow8(&src, &dst, s.threads); break;
            case kSample22: status = qipt_pelSampleWindow8(&src, &dst, s.a, s.b, s.threads); break;
            case kSpatialAvg22: status = qipt_pelSpatialAvgWindow8(&src, &dst, s.a, s.b, s.threads); break;
        }
        if (status < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    report(state, s);
}

#if ZEMPELC_BENCH_OPENCV
void BM_Threads_opencv(benchmark::State& state) {
    Setup s(state);
    cv::setNumThreads(s.threads);
    cv::Mat src(s.n, s.n, CV_8UC1, s.source.data(), static_cast<size_t>(s.source.stride()));
    cv::Mat dst(s.dh, s.dw, CV_8UC1, s.destination.data(), static_cast<size_t>(s.destination.stride()));
    for (auto _ : state) {
        switch (s.op) {
            case kExpand22:
            case kExpand23: cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_NEAREST); break;
            case kTranspose: cv::transpose(src, dst); break;
            case kSample22: cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_NEAREST_EXACT); break;
            case kSpatialAvg22: cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA); break;
        }
        benchmark::ClobberMemory();
    }
    report(state, s);
    cv::setNumThreads(1);
}
#endif

void arguments(benchmark::internal::Benchmark* b) {
    for (int64_t op = kExpand22; op <= kSpatialAvg22; ++op)
        for (int64_t n : {4096, 8192})
            for (int64_t t : {1, 2, 4, 8}) b->Args({op, n, t});
    b->ArgNames({"op", "n", "T"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Threads_zempelc)->Apply(arguments);
#if ZEMPELC_BENCH_OPENCV
BENCHMARK(BM_Threads_opencv)->Apply(arguments);
#endif
