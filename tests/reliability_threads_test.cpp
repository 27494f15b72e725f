// Every export run from many threads at once, each thread on images of its
// own, with an optimization hook installed that all of them call: every
// result (status, pixels, new destination, transform, answered rectangle)
// equals the result of the same call made alone, the hook is asked exactly
// as often, and nothing stays allocated. Some calls have one of their own
// service calls failed: the stand-in's injection belongs to the calling
// thread, so the failure stays in that call. Built with ThreadSanitizer (the
// tsan preset) this also shows that the library shares nothing unguarded.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/testing.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zt::Plane;

// ---- the hook: called concurrently, so it only touches atomics ------------

const wchar_t* const kRoutines[] = {L"qip_pelExpand", L"qip_pelTranspose8", L"qip_pelSample", L"qip_pelSample16",
                                    L"qip_pelSpatialAvg"};
constexpr size_t kRoutineCount = sizeof kRoutines / sizeof kRoutines[0];
std::array<std::atomic<int64_t>, kRoutineCount + 1> hookCalls;  // the last one: an unknown name

int32_t countingHook(const wchar_t* name) {
    size_t i = 0;
    while (i < kRoutineCount && std::wcscmp(name, kRoutines[i]) != 0) ++i;
    hookCalls[i].fetch_add(1, std::memory_order_relaxed);
    // Expand and 16-bit Sample go to their portable kernels, the others try
    // their accelerated entries first.
    return i == 0 || i == 3 ? 1 : 0;
}

std::array<int64_t, kRoutineCount + 1> takeHookCalls() {
    std::array<int64_t, kRoutineCount + 1> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = hookCalls[i].exchange(0);
    return out;
}

// ---- one call of one export ---------------------------------------------------

// Everything a call leaves that can be compared.
struct Outcome {
    int32_t status = 0;
    Bytes bytes;                // the destination plane, or an unbound destination's pixels
    qstd_rect32 geometry{};     // an unbound destination's offset and size, or a query's answer
    qmath_xformLinear xform{};  // the destination's image-from-client transform
};

bool operator==(const Outcome& p, const Outcome& q) {
    return p.status == q.status && p.bytes == q.bytes && p.geometry == q.geometry &&
           std::memcmp(&p.xform, &q.xform, sizeof p.xform) == 0;
}

// What a job is given: a seed choosing sizes, positions, factors and pixels,
// and the service call (counted from the export's first) to fail, or 0.
struct Ticket {
    uint32_t seed;
    int64_t failAt;
};

// The export runs between arm() and disarm(): only its own service calls
// are counted and failed, never those of the setup.
struct Scene {
    zt::Rng rng;
    explicit Scene(const Ticket& t) : rng(t.seed), ticket(t) {}
    int32_t between(const std::function<int32_t()>& call) {
        if (ticket.failAt > 0) zemtest_failNth(ticket.failAt, zt::kInjected);
        const int32_t status = call();
        zemtest_reset();
        return status;
    }
    int32_t pick(int32_t lo, int32_t hi) { return zt::uniform(rng, lo, hi); }
    Ticket ticket;
};

Bytes pixelsOf(const qimg_image& img) {
    Bytes out;
    const auto* p = static_cast<const unsigned char*>(img.data);
    for (int32_t r = 0; r < img.height; ++r)
        out.insert(out.end(), p + int64_t{r} * img.stride * img.pelSize,
                   p + (int64_t{r} * img.stride + img.width) * img.pelSize);
    return out;
}

const qmath_xformLinear kSourceXform{0.5, 0.25, -0.75, 2.0, 3.0, -7.0};

// An image-level call: source image of random size and offset, destination
// unbound or bound on a plane of its own.
using ImageEntry = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t);

Outcome imageJob(const Ticket& t, int32_t pelSize, bool bound, ImageEntry entry) {
    Scene sc(t);
    Plane src(sc.pick(4, 40), sc.pick(4, 30), pelSize, sc.rng);
    Plane dst(sc.pick(4, 40), sc.pick(4, 30), pelSize, sc.rng);
    const int32_t a = sc.pick(1, 4), b = sc.pick(1, 4);
    qimg_image si = zt::imageOn(src, sc.pick(-20, 20), sc.pick(-20, 20));
    zt::setImageFromClient(si, kSourceXform);
    qimg_image di = bound ? zt::imageOn(dst, sc.pick(-20, 20), sc.pick(-20, 20)) : zt::unboundImage();
    Outcome o;
    o.status = sc.between([&] { return entry(&si, &di, a, b); });
    if (bound) {
        o.bytes = dst.bytes();
    } else if (di.bound) {
        // A new buffer's pixels mean something only once the call succeeded.
        if (o.status >= 0) o.bytes = pixelsOf(di);
        o.geometry = qstd_rect32{di.offsetX, di.offsetY, di.width, di.height};
    }
    o.xform = zt::imageFromClient(di);
    qimg_image_destruct(&di);
    qimg_image_destruct(&si);
    return o;
}

using QueryEntry = int32_t (*)(const qimg_image*, const qimg_image*, int32_t, int32_t, qstd_rect32*);

Outcome queryJob(const Ticket& t, QueryEntry entry) {
    Scene sc(t);
    Plane src(sc.pick(4, 40), sc.pick(4, 30), 1, sc.rng);
    Plane dst(sc.pick(4, 40), sc.pick(4, 30), 1, sc.rng);
    qimg_image si = zt::imageOn(src, sc.pick(-20, 20), sc.pick(-20, 20));
    qimg_image di = zt::imageOn(dst, sc.pick(-20, 20), sc.pick(-20, 20));
    const int32_t a = sc.pick(-2, 4), b = sc.pick(1, 4);
    Outcome o;
    o.geometry = qstd_rect32{-9, -9, -9, -9};
    o.status = sc.between([&] { return entry(&si, &di, a, b, &o.geometry); });
    qimg_image_destruct(&di);
    qimg_image_destruct(&si);
    return o;
}

// A window-level call. With oneBuffer the destination window lies in the
// source's plane, shifted right and down (Spatial average then works
// through a temporary image, Transpose and Expand refuse where pixels meet).
using WindowEntry = std::function<int32_t(const qimg_window*, qimg_window*, int32_t, int32_t)>;

Outcome windowJob(const Ticket& t, bool oneBuffer, const WindowEntry& entry) {
    Scene sc(t);
    Plane src(48, 40, 1, sc.rng);
    Plane dst(48, 40, 1, sc.rng);
    Plane& target = oneBuffer ? src : dst;
    const int32_t a = sc.pick(1, 4), b = sc.pick(1, 4);
    const int32_t sw = sc.pick(4, 20), sh = sc.pick(4, 20);
    const qimg_window s = src.window(0, 0, sw, sh, sc.pick(-10, 10), sc.pick(-10, 10));
    const int32_t col = sc.pick(0, 24), row = sc.pick(0, 16);
    qimg_window d = target.window(col, row, sc.pick(4, 24), sc.pick(4, 24), sc.pick(-10, 10), sc.pick(-10, 10));
    Outcome o;
    o.status = sc.between([&] { return entry(&s, &d, a, b); });
    o.bytes = target.bytes();
    return o;
}

struct Job {
    const char* name;
    std::function<Outcome(const Ticket&)> run;
};

const Job kJobs[] = {
    {"qip_pelExpand8", [](const Ticket& t) { return imageJob(t, 1, false, qip_pelExpand8); }},
    {"qip_pelExpandWindow8",
     [](const Ticket& t) {
         return windowJob(t, false, [](const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
             return qip_pelExpandWindow8(s, d, a, b);
         });
     }},
    {"qip_pelExpand_getOneSourceDestRect",
     [](const Ticket& t) { return queryJob(t, qip_pelExpand_getOneSourceDestRect); }},
    {"qip_pelTranspose8",
     [](const Ticket& t) {
         return imageJob(t, 1, true,
                         [](const qimg_image* s, qimg_image* d, int32_t, int32_t) { return qip_pelTranspose8(s, d); });
     }},
    {"qip_pelTransposeWindow8",
     [](const Ticket& t) {
         return windowJob(t, true, [](const qimg_window* s, qimg_window* d, int32_t, int32_t) {
             return qip_pelTransposeWindow8(s, d);
         });
     }},
    {"qip_pelSample8", [](const Ticket& t) { return imageJob(t, 1, false, qip_pelSample8); }},
    {"qip_pelSample16", [](const Ticket& t) { return imageJob(t, 2, true, qip_pelSample16); }},
    {"qip_pelSampleWindow8",
     [](const Ticket& t) {
         return windowJob(t, false, [](const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
             return qip_pelSampleWindow8(s, d, a, b);
         });
     }},
    {"qip_pelSample_getOneSourceDestRect",
     [](const Ticket& t) { return queryJob(t, qip_pelSample_getOneSourceDestRect); }},
    {"qip_pelSpatialAvg8", [](const Ticket& t) { return imageJob(t, 1, false, qip_pelSpatialAvg8); }},
    {"qip_pelSpatialAvgWindow8",
     [](const Ticket& t) {
         return windowJob(t, true, [](const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
             return qip_pelSpatialAvgWindow8(s, d, a, b);
         });
     }},
    {"qip_pelSpatialAvg_getOneSourceDestRect",
     [](const Ticket& t) { return queryJob(t, qip_pelSpatialAvg_getOneSourceDestRect); }},
};
constexpr size_t kJobCount = sizeof kJobs / sizeof kJobs[0];

constexpr int kThreads = 8;
constexpr int kRounds = 10;

// Thread t, round r, job j: its own seed; every third call of odd threads
// has one of its service calls failed.
Ticket ticketFor(int t, int r, size_t j) {
    const auto seed = static_cast<uint32_t>(1000003u * t + 7919u * r + 31u * j + 17u);
    const int64_t failAt = t % 2 == 1 && (r + j) % 3 == 0 ? 1 + static_cast<int64_t>(seed % 5) : 0;
    return Ticket{seed, failAt};
}

TEST(Threads, AllExportsAtOnceGiveWhatEachGivesAlone) {
    const int64_t live = zemtest_liveAllocations();
    const qprt_optimizationInhibitedFn before = qprt_isOptimizationInhibitedFP;
    qprt_isOptimizationInhibitedFP = countingHook;  // installed before any thread starts
    takeHookCalls();

    // Alone, one call after the other.
    std::vector<Outcome> alone(kThreads * kRounds * kJobCount);
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r)
            for (size_t j = 0; j < kJobCount; ++j)
                alone[(t * kRounds + r) * kJobCount + j] = kJobs[j].run(ticketFor(t, r, j));
    const auto aloneCalls = takeHookCalls();
    int injected = 0;
    for (const Outcome& o : alone) injected += o.status == zt::kInjected;
    ASSERT_GT(injected, 10) << "too few calls with a failing service";

    // All threads at once, released together.
    std::vector<Outcome> together(alone.size());
    std::mutex m;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(m);
                go.wait(lock, [&] { return started; });
            }
            for (int r = 0; r < kRounds; ++r)
                for (size_t k = 0; k < kJobCount; ++k) {
                    const size_t j = (k + static_cast<size_t>(t)) % kJobCount;  // threads in different exports
                    together[(t * kRounds + r) * kJobCount + j] = kJobs[j].run(ticketFor(t, r, j));
                }
        });
    {
        std::lock_guard<std::mutex> lock(m);
        started = true;
    }
    go.notify_all();
    for (std::thread& th : threads) th.join();
    const auto togetherCalls = takeHookCalls();
    qprt_isOptimizationInhibitedFP = before;

    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r)
            for (size_t j = 0; j < kJobCount; ++j) {
                const size_t i = (t * kRounds + r) * kJobCount + j;
                EXPECT_TRUE(together[i] == alone[i])
                    << kJobs[j].name << ", thread " << t << ", round " << r << ": status " << together[i].status
                    << " alone " << alone[i].status;
            }
    for (size_t i = 0; i < aloneCalls.size(); ++i)
        EXPECT_EQ(togetherCalls[i], aloneCalls[i]) << "hook calls for routine " << i;
    EXPECT_EQ(aloneCalls[kRoutineCount], 0) << "the hook was asked about an unknown routine";
    for (size_t i = 0; i < kRoutineCount; ++i) EXPECT_GT(aloneCalls[i], 0) << "routine " << i << " never asked";
    EXPECT_EQ(zemtest_liveAllocations(), live);
}

}  // namespace
