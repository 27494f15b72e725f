// Spatial average: the library (window and image level, the accelerated
// entry alone, the portable kernel) and peers, averaging a x b blocks of an
// 8-bit plane into a preallocated destination. The peers' box filters round
// where the library truncates; the work is the same.
#include "support.h"

#include <cstdint>
#include <utility>

#include "spatialavg/spatialavg.h"

#if ZEMPELC_BENCH_LIBYUV
#  include <libyuv/scale.h>
#endif
#if ZEMPELC_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif

namespace {

// Factors, sizes and planes of one row. Unlike a plain copy of the arguments, width and height are
// rounded down to whole blocks: 1024 with a = 3 becomes 1023, although the row's name still says
// 1024. Every contender thus gets a source that its factors divide exactly. The factors must stay
// declared before the sizes, and the sizes before the planes, as each is computed from the ones
// before.
struct AverageSetup {
    int32_t a, b, width, height;
    zb::Plane source, destination;
    explicit AverageSetup(const benchmark::State& state)
        : a(static_cast<int32_t>(state.range(0))),
          b(static_cast<int32_t>(state.range(1))),
          width(static_cast<int32_t>(state.range(2)) / a * a),
          height(static_cast<int32_t>(state.range(3)) / b * b),
          source(width, height),
          destination(width / a, height / b) {}
    void report(benchmark::State& state) const {
        // Uses the rounded sizes: 16 x 16 with 3 x 2 blocks becomes 15 x 16, which counts 240
        // bytes read and 40 written.
        zb::reportTraffic(state, int64_t{width} * height, int64_t{width / a} * (height / b));
    }
};

// Shared by the normal and the portable row, so the two differ only in the scope held around this
// call.
void runWindow(benchmark::State& state) {
    AverageSetup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        if (qip_pelSpatialAvgWindow8(&src, &dst, s.a, s.b) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_SpatialAvg_zempelc(benchmark::State& state) { runWindow(state); }

// The accelerated entry alone, without the window operation around it.
void BM_SpatialAvg_entry(benchmark::State& state) {
    AverageSetup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        // The setup leaves no partial blocks, so the windows go to the entry as they are, without
        // trimming. Only the answer 0 counts as done.
        if (pelSpatialAvgAccel8(&src, &dst, s.a, s.b) != 0) state.SkipWithError("declined");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_SpatialAvg_portable(benchmark::State& state) {
    // Held by name until runWindow returns, so that every iteration runs inside it.
    zb::PortableScope portable;
    runWindow(state);
}

void BM_SpatialAvg_zempelc_image(benchmark::State& state) {
    AverageSetup s(state);
    qimg_image src = s.source.image(), dst = s.destination.image();
    for (auto _ : state) {
        if (qip_pelSpatialAvg8(&src, &dst, s.a, s.b) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
    qimg_image_destruct(&src);
    qimg_image_destruct(&dst);
}

#if ZEMPELC_BENCH_LIBYUV
void BM_SpatialAvg_libyuv(benchmark::State& state) {
    AverageSetup s(state);
    for (auto _ : state) {
        // The box filter averages the source pixels under each destination pixel; kFilterNone
        // would pick single pixels and do far less work.
        libyuv::ScalePlane(s.source.data(), s.source.stride(), s.width, s.height, s.destination.data(),
                           s.destination.stride(), s.width / s.a, s.height / s.b, libyuv::kFilterBox);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

#if ZEMPELC_BENCH_OPENCV
void BM_SpatialAvg_opencv(benchmark::State& state) {
    AverageSetup s(state);
    cv::setNumThreads(1);  // single thread, as every other contender
    cv::Mat src(s.height, s.width, CV_8UC1, s.source.data(), static_cast<size_t>(s.source.stride()));
    cv::Mat dst(s.height / s.b, s.width / s.a, CV_8UC1, s.destination.data(),
                static_cast<size_t>(s.destination.stride()));
    for (auto _ : state) {
        // The ratio comes from the two sizes and is a whole number here thanks to the rounding in
        // AverageSetup, such as 1023 / 341 = 3. Each result is then the plain mean of one block,
        // with no fractional weights at its edges.
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

void factorPairs(benchmark::internal::Benchmark* b) {
    // Besides the square blocks, 2 x 1 averages only across and 1 x 2 only down, while 3 x 2 and 4
    // x 2 mix the factors.
    const std::pair<int64_t, int64_t> pairs[] = {{2, 2}, {3, 3}, {4, 4}, {8, 8}, {2, 1}, {1, 2}, {3, 2}, {4, 2}};
    const std::pair<int64_t, int64_t> all[] = {{8192, 8192}, {4096, 4096}, {1920, 1080}, {1024, 1024},
                                               {256, 256},   {64, 64},     {16, 16}};
    // Eight pairs on seven sizes make 56 rows for each contender. At the small end, 8 x 8 blocks
    // on 16 x 16 leave just four pixels to write.
    for (const auto& wh : all)
        for (const auto& f : pairs) b->Args({f.first, f.second, wh.first, wh.second});
    b->ArgNames({"a", "b", "w", "h"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_SpatialAvg_zempelc)->Apply(factorPairs);
BENCHMARK(BM_SpatialAvg_zempelc_image)->Apply(factorPairs);
BENCHMARK(BM_SpatialAvg_entry)->Apply(factorPairs);
BENCHMARK(BM_SpatialAvg_portable)->Apply(factorPairs);
#if ZEMPELC_BENCH_LIBYUV
BENCHMARK(BM_SpatialAvg_libyuv)->Apply(factorPairs);
#endif
#if ZEMPELC_BENCH_OPENCV
BENCHMARK(BM_SpatialAvg_opencv)->Apply(factorPairs);
#endif
