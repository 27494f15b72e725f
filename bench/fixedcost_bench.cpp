// Fixed cost per call: each operation on one block with factor 2 (Expand
// 1 x 1 -> 2 x 2, Transpose 1 x 1, Sample and Spatial average 2 x 2 -> 1 x 1),
// so that nearly all the time is the call's geometry, services and gate.
// Window level: both windows made once, outside the timed loop. Image level:
// a fresh unbound destination per call, which the call gives a buffer and
// which is then destructed.
#include "support.h"

#include <string>

#include "sample/sample.h"

namespace {

// The 16-bit member has no window-level export; its window operation is what
// the image level runs.
int32_t sampleWindow16(const qimg_window* s, qimg_window* d) {
    int32_t processed = 0;
    return pelSampleWindowCore16(s, d, 2, 2, &processed);
}

struct FixedCostCase {
    const char* name;
    int32_t pelSize;
    int32_t sourceSide;       // the source is sourceSide x sourceSide
    int32_t destinationSide;  // the window-level destination likewise
    int32_t (*window)(const qimg_window*, qimg_window*);
    int32_t (*image)(const qimg_image*, qimg_image*);
};

// The floor under every row: a call that does nothing, made the way the
// others are (through the case's pointer, the windows' addresses passed), so
// that a window call's own cost is its time less this one's.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
int32_t
emptyWindowCall(const qimg_window* s, qimg_window* d) {
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(d);
    return 0;
}

// The stand-in's services alone, in the order and with the arguments an
// Expand window call of one block by 2 x 2 makes them: the part of that
// call no change inside the library can remove.
int32_t expandServices(const qimg_window* s, qimg_window* d) {
    qstd_rect32 source{}, region{};
    int32_t status = qimg_windowConst_getWindow(s, &source);
    status |= qimg_window_getWindow(d, &region);
    const qstd_rect32 scaled{2 * source.x, 2 * source.y, 2 * source.width, 2 * source.height};
    status |= qstd_rect32_intersect(&region, &scaled);
    qstd_rect32 blocks{};
    blocks.x = qmath_double_floor(region.x * 0.5);
    blocks.y = qmath_double_floor(region.y * 0.5);
    blocks.width = qmath_double_ceil((region.x + region.width) * 0.5) - blocks.x;
    blocks.height = qmath_double_ceil((region.y + region.height) * 0.5) - blocks.y;
    const qstd_rect32 covering{2 * blocks.x, 2 * blocks.y, 2 * blocks.width, 2 * blocks.height};
    qimg_window from = *s, to = *d;
    int32_t unused = 0;
    status |= qimg_windowConst_windowRect(&from, &blocks, &unused);
    status |= qimg_window_windowRect(&to, &covering, &unused);
    status |= qip_pelfunc_checkMemoryOverlap(&from, &to);
    qsys_cleanupEntry entries[1];
    int32_t count = 0;
    return qsys_cleanupExecute_(entries, &count, &status, -1);
}

const FixedCostCase kCases[] = {
    {"Empty", 1, 1, 1, emptyWindowCall, nullptr},
    {"ExpandServices", 1, 1, 2, expandServices, nullptr},
    {"Expand", 1, 1, 2, [](const qimg_window* s, qimg_window* d) { return qip_pelExpandWindow8(s, d, 2, 2); },
     [](const qimg_image* s, qimg_image* d) { return qip_pelExpand8(s, d, 2, 2); }},
    {"Transpose", 1, 1, 1, [](const qimg_window* s, qimg_window* d) { return qip_pelTransposeWindow8(s, d); },
     [](const qimg_image* s, qimg_image* d) { return qip_pelTranspose8(s, d); }},
    {"Sample8", 1, 2, 1, [](const qimg_window* s, qimg_window* d) { return qip_pelSampleWindow8(s, d, 2, 2); },
     [](const qimg_image* s, qimg_image* d) { return qip_pelSample8(s, d, 2, 2); }},
    {"Sample16", 2, 2, 1, sampleWindow16,
     [](const qimg_image* s, qimg_image* d) { return qip_pelSample16(s, d, 2, 2); }},
    {"SpatialAvg", 1, 2, 1, [](const qimg_window* s, qimg_window* d) { return qip_pelSpatialAvgWindow8(s, d, 2, 2); },
     [](const qimg_image* s, qimg_image* d) { return qip_pelSpatialAvg8(s, d, 2, 2); }},
};

void windowCall(benchmark::State& state, const FixedCostCase& c) {
    zb::Plane source(c.sourceSide, c.sourceSide, c.pelSize);
    zb::Plane destination(c.destinationSide, c.destinationSide, c.pelSize);
    const qimg_window src = source.window();
    qimg_window dst = destination.window();
    for (auto _ : state) {
        if (c.window(&src, &dst) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
}

void imageCall(benchmark::State& state, const FixedCostCase& c) {
    zb::Plane source(c.sourceSide, c.sourceSide, c.pelSize);
    qimg_image src = source.image();
    for (auto _ : state) {
        qimg_image dst;
        qimg_image_construct(&dst);
        if (c.image(&src, &dst) < 0) state.SkipWithError("refused");
        qimg_image_destruct(&dst);
        benchmark::ClobberMemory();
    }
    qimg_image_destruct(&src);
}

const bool registered = [] {
    for (const FixedCostCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("BM_FixedCost_window/") + c.name).c_str(), windowCall, c)
            ->Unit(benchmark::kNanosecond);
        if (c.image)
            benchmark::RegisterBenchmark((std::string("BM_FixedCost_image/") + c.name).c_str(), imageCall, c)
                ->Unit(benchmark::kNanosecond);
    }
    return true;
}();

}  // namespace
