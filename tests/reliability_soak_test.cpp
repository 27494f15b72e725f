// Soak: every operation, single-threaded and threaded, called from many
// threads at once for a fixed number of rounds, on sources all of them share
// (read only) and destinations of their own; between rounds the pool is shut
// down (the next round grows it again to other sizes) and the optimization
// hook changes (none, everything inhibited, some routines inhibited). Every
// call gives exactly what the single-threaded call made alone gives, guard
// bytes included. Sized to stay within seconds under ThreadSanitizer.
#include <gtest/gtest.h>
#include <zempelc/zempelc.h>
#include <zempelc/zempelc_threads.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/testing.h"
#include "threads/pool.h"
#include "threads/run.h"

namespace {

using zt::Plane;

enum class Kind { ExpandWindow, TransposeWindow, SampleWindow, SpatialAvgWindow, Sample16, SpatialAvgImage };

// One call: the operation, its factors and the source window's place in the
// shared plane (buffer column, row, width, height; image position 0, 0).
struct Job {
    Kind kind;
    int32_t a, b;
    int32_t col, row, width, height;
};

const Job kJobs[] = {
    {Kind::ExpandWindow, 1, 1, 3, 1, 90, 40},      {Kind::ExpandWindow, 2, 3, 0, 0, 61, 33},
    {Kind::ExpandWindow, 5, 2, 7, 9, 20, 17},      {Kind::TransposeWindow, 1, 1, 0, 0, 130, 70},
    {Kind::TransposeWindow, 1, 1, 5, 3, 33, 47},   {Kind::SampleWindow, 2, 2, 1, 1, 150, 90},
    {Kind::SampleWindow, 3, 5, 0, 4, 121, 100},    {Kind::SpatialAvgWindow, 2, 2, 0, 0, 140, 100},
    {Kind::SpatialAvgWindow, 3, 4, 2, 1, 99, 97},  {Kind::SpatialAvgWindow, 8, 1, 0, 0, 160, 30},
    {Kind::Sample16, 4, 2, 0, 0, 160, 80},         {Kind::Sample16, 3, 3, 1, 2, 97, 61},
    {Kind::SpatialAvgImage, 2, 2, 0, 0, 150, 110},
};

// The destination's buffer size for a job: the whole result.
void destinationSize(const Job& j, int32_t* cols, int32_t* rows) {
    switch (j.kind) {
        case Kind::ExpandWindow: *cols = j.a * j.width, *rows = j.b * j.height; return;
        case Kind::TransposeWindow: *cols = j.height, *rows = j.width; return;
        default: *cols = j.width / j.a, *rows = j.height / j.b; return;
    }
}

struct Shared {
    Plane src8{160, 120, 1, 170, uint32_t{99}};
    Plane src16{160, 120, 2, 160, uint32_t{98}};
};

// The job's call with `threads` threads (-1: the single-threaded export),
// into a fresh destination plane of fixed bytes: the status and the plane.
std::pair<int32_t, Plane> runJob(Shared& shared, const Job& j, int32_t threads) {
    int32_t cols = 0, rows = 0;
    destinationSize(j, &cols, &rows);
    const int32_t pel = j.kind == Kind::Sample16 ? 2 : 1;
    Plane dst(cols, rows, pel, cols + 3, uint32_t{7} + static_cast<uint32_t>(j.kind));
    Plane& src = pel == 2 ? shared.src16 : shared.src8;
    const qimg_window s = src.window(j.col, j.row, j.width, j.height, 0, 0);
    qimg_window d = dst.window(0, 0);
    const bool one = threads < 0;
    int32_t status = 0;
    switch (j.kind) {
        case Kind::ExpandWindow:
            status = one ? qip_pelExpandWindow8(&s, &d, j.a, j.b) : qipt_pelExpandWindow8(&s, &d, j.a, j.b, threads);
            break;
        case Kind::TransposeWindow:
            status = one ? qip_pelTransposeWindow8(&s, &d) : qipt_pelTransposeWindow8(&s, &d, threads);
            break;
        case Kind::SampleWindow:
            status = one ? qip_pelSampleWindow8(&s, &d, j.a, j.b) : qipt_pelSampleWindow8(&s, &d, j.a, j.b, threads);
            break;
        case Kind::SpatialAvgWindow:
            status = one ? qip_pelSpatialAvgWindow8(&s, &d, j.a, j.b)
                         : qipt_pelSpatialAvgWindow8(&s, &d, j.a, j.b, threads);
            break;
        case Kind::Sample16:
        case Kind::SpatialAvgImage: {
            qimg_image si{}, di{};
            qimg_image_construct(&si);
            qimg_image_construct(&di);
            qimg_image_assignExternal(&si, pel, j.width, j.height, src.stride(), src.at(j.col, j.row));
            qimg_image_assignExternal(&di, pel, cols, rows, dst.stride(), dst.data());
            if (j.kind == Kind::Sample16) {
                status = one ? qip_pelSample16(&si, &di, j.a, j.b) : qipt_pelSample16(&si, &di, j.a, j.b, threads);
            } else {
                status = one ? qip_pelSpatialAvg8(&si, &di, j.a, j.b)
                             : qipt_pelSpatialAvg8(&si, &di, j.a, j.b, threads);
            }
            qimg_image_destruct(&si);
            qimg_image_destruct(&di);
            break;
        }
    }
    return {status, std::move(dst)};
}

// The hooks the rounds take turns with: none, everything inhibited, and
// Transpose and Sample inhibited while Expand and Spatial average run
// accelerated.
int32_t inhibitAll(const wchar_t*) { return 1; }
int32_t inhibitSome(const wchar_t* name) {
    return std::wcsstr(name, L"Transpose") != nullptr || std::wcsstr(name, L"Sample") != nullptr;
}
void installHook(qprt_optimizationInhibitedFn hook) {
    __atomic_store_n(&qprt_isOptimizationInhibitedFP, hook, __ATOMIC_RELEASE);
}

TEST(Soak, AllOperationsFromManyThreadsAsEachAlone) {
    constexpr int kRounds = 12, kCallers = 8, kPasses = 6;
    const qprt_optimizationInhibitedFn before = qprt_isOptimizationInhibitedFP;
    Shared shared;
    installHook(nullptr);
    std::vector<std::pair<int32_t, Plane>> expected;
    for (const Job& j : kJobs) {
        expected.push_back(runJob(shared, j, -1));
        ASSERT_GE(expected.back().first, 0) << static_cast<int>(j.kind);
    }
    const std::vector<unsigned char> src8 = shared.src8.bytes(), src16 = shared.src16.bytes();
    // Small regions split into many bands, so the pool's workers take part.
    pelThreadedBandBytesForTesting(1);
    const qprt_optimizationInhibitedFn hooks[] = {nullptr, inhibitAll, inhibitSome};
    for (int round = 0; round < kRounds; ++round) {
        qipt_shutdown();
        installHook(hooks[round % 3]);
        // Thread counts of this round: the single-threaded export, a few
        // small counts that change from round to round, and the hardware's.
        const int32_t counts[] = {-1, 1, 2 + round % 3, 3 + 2 * round, 0};
        std::atomic<int> mismatches{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < kCallers; ++t)
            callers.emplace_back([&, t] {
                std::mt19937 rng(static_cast<uint32_t>(100 * round + t));
                for (size_t k = 0; k < kPasses * std::size(kJobs); ++k) {
                    const size_t i = (k + static_cast<size_t>(t) * 5) % std::size(kJobs);
                    const int32_t threads = counts[rng() % std::size(counts)];
                    const auto got = runJob(shared, kJobs[i], threads);
                    if (got.first != expected[i].first || !(got.second.bytes() == expected[i].second.bytes())) {
                        ++mismatches;
                        ADD_FAILURE() << "round " << round << " caller " << t << " job " << i << " threads "
                                      << threads;
                    }
                }
            });
        for (std::thread& c : callers) c.join();
        EXPECT_EQ(mismatches.load(), 0) << "round " << round;
    }
    pelThreadedBandBytesForTesting(0);
    installHook(before);
    EXPECT_TRUE(shared.src8.bytes() == src8);
    EXPECT_TRUE(shared.src16.bytes() == src16);
}

}  // namespace
