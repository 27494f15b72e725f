// Where two CPUs sit, and what that does to threaded Expand 2 x 2 at
// 8192 x 8192: `zempelc_threads_placement I J` prints, for CPUs I and J at
// this moment,
// - the round trip of one cache line between them, before and after the
//   timing (a virtual machine's CPUs move between the host's cores: a short
//   trip means one core complex, sharing its last-level cache and its link
//   to memory; a long one means two),
// - the time of a vector loop on I while J runs it too, over its time alone
//   (near 2 when the two are one core's hardware threads),
// - a memcpy of 128 MiB on I alone, then split between I and J, and the
//   speed-up (the memory's own scaling, without the library),
// - Expand 2 x 2 of an 8192 x 8192 plane on one thread and on two, the
//   process pinned to I and J, and the speed-up (medians of three calls).
// Linux only (affinity through pthread_setaffinity_np).
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void pin(std::initializer_list<int> cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Nanoseconds for one cache line to go from I to J and back (best of three
// series of 20000).
double roundTripNs(int i, int j) {
    alignas(64) std::atomic<int> ball{0};
    constexpr int kTrips = 20000;
    double best = 1e30;
    for (int series = 0; series < 3; ++series) {
        ball.store(0);
        std::thread partner([&] {
            pin({j});
            for (int k = 0; k < kTrips; ++k) {
                while (ball.load(std::memory_order_acquire) != 2 * k + 1) {}
                ball.store(2 * k + 2, std::memory_order_release);
            }
        });
        pin({i});
        const auto t0 = Clock::now();
        for (int k = 0; k < kTrips; ++k) {
            ball.store(2 * k + 1, std::memory_order_release);
            while (ball.load(std::memory_order_acquire) != 2 * k + 2) {}
        }
        best = std::min(best, msSince(t0) * 1e6 / kTrips);
        partner.join();
    }
    return best;
}

// Milliseconds of `n` rounds of eight independent multiply-adds.
__attribute__((target("avx2,fma"))) double vectorLoopMs(long n) {
    __m256 acc[8];
    for (int k = 0; k < 8; ++k) acc[k] = _mm256_set1_ps(1.0f + static_cast<float>(k) * 1e-7f);
    const __m256 m = _mm256_set1_ps(0.9999999f), c = _mm256_set1_ps(1e-7f);
    const auto t0 = Clock::now();
    for (long r = 0; r < n; ++r)
        for (auto& a : acc) a = _mm256_fmadd_ps(a, m, c);
    const double ms = msSince(t0);
    __m256 sum = acc[0];
    for (int k = 1; k < 8; ++k) sum = _mm256_add_ps(sum, acc[k]);
    float out[8];
    _mm256_storeu_ps(out, sum);
    if (out[0] == 12345.0f) std::puts("");  // keeps the loop
    return ms;
}

// The loop on I while J runs it too, over the loop on I alone.
double sharedCoreRatio(int i, int j) {
    constexpr long kRounds = 5000000;
    double alone = 1e30, both = 1e30;
    for (int r = 0; r < 2; ++r) {
        std::thread solo([&] {
            pin({i});
            alone = std::min(alone, vectorLoopMs(kRounds));
        });
        solo.join();
        std::atomic<bool> go{false};
        std::thread other([&] {
            pin({j});
            while (!go.load()) {}
            vectorLoopMs(2 * kRounds);
        });
        std::thread timed([&] {
            pin({i});
            go.store(true);
            both = std::min(both, vectorLoopMs(kRounds));
        });
        timed.join();
        other.join();
    }
    return both / alone;
}

// Milliseconds to copy `bytes` from `from` to `to` on CPU I alone, then
// split in halves between I and J (best of three each).
void copyMs(int i, int j, unsigned char* to, const unsigned char* from, size_t bytes, double* one, double* two) {
    *one = *two = 1e30;
    for (int r = 0; r < 3; ++r) {
        std::thread solo([&] {
            pin({i});
            const auto t0 = Clock::now();
            std::memcpy(to, from, bytes);
            *one = std::min(*one, msSince(t0));
        });
        solo.join();
        std::atomic<int> ready{0};
        double second = 0;
        const auto half = [&](int cpu, size_t offset, double* ms) {
            pin({cpu});
            ready.fetch_add(1);
            while (ready.load() < 2) {}
            const auto t0 = Clock::now();
            std::memcpy(to + offset, from + offset, bytes / 2);
            *ms = msSince(t0);
        };
        double first = 0;
        std::thread a(half, i, size_t{0}, &first), b(half, j, bytes / 2, &second);
        a.join();
        b.join();
        *two = std::min(*two, std::max(first, second));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CPU CPU\n", argv[0]);
        return 2;
    }
    const int i = std::atoi(argv[1]), j = std::atoi(argv[2]);
    constexpr int32_t kSide = 8192;
    std::vector<unsigned char> source(size_t{kSide} * kSide, 1), destination(size_t{4} * kSide * kSide, 2);
    qimg_window src{}, dst{};
    src.width = src.height = src.stride = kSide;
    src.data = source.data();
    src.pelSize = 1;
    dst.width = dst.height = dst.stride = 2 * kSide;
    dst.data = destination.data();
    dst.pelSize = 1;

    const double tripBefore = roundTripNs(i, j), shared = sharedCoreRatio(i, j);
    // The copy reuses the destination plane: 128 MiB from its first half
    // into its second.
    const size_t copied = destination.size() / 2;
    double copyOne = 0, copyTwo = 0;
    copyMs(i, j, destination.data() + copied, destination.data(), copied, &copyOne, &copyTwo);
    pin({i, j});
    qipt_shutdown();  // the pool's workers start again under this mask
    const auto expandMs = [&](int32_t threads) {
        std::vector<double> runs;
        for (int k = 0; k < 3; ++k) {
            const auto t0 = Clock::now();
            if (qipt_pelExpandWindow8(&src, &dst, 2, 2, threads) < 0) std::abort();
            runs.push_back(msSince(t0));
        }
        return median(runs);
    };
    expandMs(2);
    const double one = expandMs(1), two = expandMs(2);
    const double tripAfter = roundTripNs(i, j);
    std::printf(
        "cpus %2d %2d  line round trip %4.0f / %4.0f ns  shared core %.2f  copy speed-up %.2f  Expand T=1 %.2f ms "
        "T=2 %.2f ms  speed-up %.2f\n",
        i, j, tripBefore, tripAfter, shared, copyOne / copyTwo, one, two, one / two);
    return 0;
}
