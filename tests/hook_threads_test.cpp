// The optimization hook installed and removed by one thread while other
// threads are inside every operation: each call reads the hook once, with an
// atomic load, and gives the same pixels whichever hook it saw (the
// accelerated and the portable kernels agree). Under ThreadSanitizer (preset
// tsan) a plain read of the variable shows up as a race with the stores here.
#include <zempelc/zempelc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

std::atomic<int64_t> hookCalls{0};

int32_t inhibitAll(const wchar_t* /*name*/) {
    hookCalls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int32_t inhibitNone(const wchar_t* /*name*/) {
    hookCalls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The way an application replaces the hook while calls may run.
void installHook(qprt_optimizationInhibitedFn hook) {
    __atomic_store_n(&qprt_isOptimizationInhibitedFP, hook, __ATOMIC_RELEASE);
}

struct Operation {
    const char* name;
    int32_t pelSize;
    std::function<int32_t(const qimg_image*, qimg_image*)> run;
};

const Operation kOperations[] = {
    {"Expand 2 x 3", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelExpand8(s, d, 2, 3); }},
    {"Transpose", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelTranspose8(s, d); }},
    {"Sample 2 x 2", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelSample8(s, d, 2, 2); }},
    {"Sample16 4 x 2", 2, [](const qimg_image* s, qimg_image* d) { return qip_pelSample16(s, d, 4, 2); }},
    {"Spatial average 2 x 2", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelSpatialAvg8(s, d, 2, 2); }},
};

// One image call on a fresh unbound destination: status and the rows of
// pixels it was given, packed.
struct Result {
    int32_t status = 0;
    std::vector<unsigned char> pixels;
    bool operator==(const Result& o) const { return status == o.status && pixels == o.pixels; }
};

Result runOnce(const Operation& op, std::vector<unsigned char>& source, int32_t width, int32_t height) {
    qimg_image s, d;
    qimg_image_construct(&s);
    qimg_image_construct(&d);
    qimg_image_assignExternal(&s, op.pelSize, width, height, width, source.data());
    Result r;
    r.status = op.run(&s, &d);
    if (r.status >= 0 && d.data) {
        const auto rowBytes = static_cast<size_t>(d.width) * static_cast<size_t>(d.pelSize);
        for (int32_t row = 0; row < d.height; ++row) {
            const auto* p = static_cast<const unsigned char*>(d.data) +
                            static_cast<ptrdiff_t>(row) * d.stride * d.pelSize;
            r.pixels.insert(r.pixels.end(), p, p + rowBytes);
        }
    }
    qimg_image_destruct(&d);
    qimg_image_destruct(&s);
    return r;
}

TEST(HookThreads, InstalledAndRemovedWhileEveryOperationRuns) {
    constexpr int32_t kWidth = 67, kHeight = 41;  // odd sizes: rows end in tails
    constexpr int kMinCalls = 40, kMinSwaps = 200;
    const qprt_optimizationInhibitedFn before = qprt_isOptimizationInhibitedFP;
    installHook(nullptr);
    hookCalls = 0;

    std::mt19937 rng(15);
    std::vector<std::vector<unsigned char>> sources;
    std::vector<Result> expected;
    for (const Operation& op : kOperations) {
        std::vector<unsigned char> bytes(static_cast<size_t>(kWidth) * kHeight * op.pelSize);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        sources.push_back(bytes);
        expected.push_back(runOnce(op, sources.back(), kWidth, kHeight));
        ASSERT_GE(expected.back().status, 0) << op.name;
    }

    std::atomic<int> swaps{0};
    std::atomic<int> running{0};
    std::vector<int> mismatches(std::size(kOperations), 0);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < std::size(kOperations); ++i) {
        running.fetch_add(1);
        workers.emplace_back([&, i] {
            // Until this thread has made enough calls, the hook has been
            // swapped often and has been asked at least once.
            for (int n = 0; n < kMinCalls || swaps.load() < kMinSwaps || hookCalls.load() == 0; ++n)
                if (!(runOnce(kOperations[i], sources[i], kWidth, kHeight) == expected[i])) ++mismatches[i];
            running.fetch_sub(1);
        });
    }
    const qprt_optimizationInhibitedFn cycle[] = {inhibitAll, nullptr, inhibitNone, nullptr};
    for (int k = 0; running.load() > 0; ++k) {
        installHook(cycle[k % 4]);
        swaps.fetch_add(1);
        std::this_thread::yield();
    }
    for (std::thread& t : workers) t.join();
    installHook(before);

    EXPECT_GT(hookCalls.load(), 0);
    for (size_t i = 0; i < std::size(kOperations); ++i)
        EXPECT_EQ(mismatches[i], 0) << kOperations[i].name << ": calls differ from the call made alone";
}

}  // namespace
