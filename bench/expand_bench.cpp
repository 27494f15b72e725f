// Expand: the library (window and image level, the accelerated entry alone,
// the portable kernel) and peers, replicating an 8-bit plane by (a, b) into a
// preallocated destination.
#include "support.h"

#include <utility>

#include "expand/expand.h"

#if ZEMPELC_BENCH_LIBYUV
#  include <libyuv/scale.h>
#endif
#if ZEMPELC_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif

namespace {

// Factors, sizes and planes of one benchmark row, taken from its arguments in the order
// factorPairs gives them: a across, b down, then the source's width and height. Members are
// initialised in declaration order, so the four numbers must stay declared before the planes built
// from them. With a = 2, b = 3 and 1920 x 1080 the destination is 3840 x 3240.
struct ExpandSetup {
    int32_t a, b, width, height;
    zb::Plane source, destination;
    explicit ExpandSetup(const benchmark::State& state)
        : a(static_cast<int32_t>(state.range(0))),
          b(static_cast<int32_t>(state.range(1))),
          width(static_cast<int32_t>(state.range(2))),
          height(static_cast<int32_t>(state.range(3))),
          source(width, height),
          destination(a * width, b * height) {}
    void report(benchmark::State& state) const {
        // Each product starts from an int64_t, so all of it is formed in 64 bits: 4 x 4 on 8192 x
        // 8192 reads 67108864 bytes and writes 1073741824.
        zb::reportTraffic(state, int64_t{width} * height, int64_t{a} * b * width * height);
    }
};

void runLibrary(benchmark::State& state) {
    ExpandSetup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        if (qip_pelExpandWindow8(&src, &dst, s.a, s.b) < 0) state.SkipWithError("refused");
        // Makes the compiler assume that memory is read here, so the stores into the destination
        // count as used in every iteration.
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Expand_zempelc(benchmark::State& state) { runLibrary(state); }

void BM_Expand_zempelc_image(benchmark::State& state) {
    ExpandSetup s(state);
    qimg_image src = s.source.image(), dst = s.destination.image();
    for (auto _ : state) {
        if (qip_pelExpand8(&src, &dst, s.a, s.b) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
    // The images are made before the loop and destructed after it, so neither step is in the time.
    qimg_image_destruct(&src);
    qimg_image_destruct(&dst);
}

// The accelerated entry alone, without the window operation around it.
void BM_Expand_entry(benchmark::State& state) {
    ExpandSetup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        // Only 0 counts as done here, whereas the window call above fails only on a negative
        // status.
        if (pelExpandAccel8(&src, &dst, s.a, s.b) != 0) state.SkipWithError("declined");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Expand_portable(benchmark::State& state) {
    // The scope is a named local so that it lasts until runLibrary has returned; an unnamed
    // temporary would end before the first iteration.
    zb::PortableScope portable;
    runLibrary(state);
}

#if ZEMPELC_BENCH_LIBYUV
void BM_Expand_libyuv(benchmark::State& state) {
    ExpandSetup s(state);
    for (auto _ : state) {
        libyuv::ScalePlane(s.source.data(), s.source.stride(), s.width, s.height, s.destination.data(),
                           s.destination.stride(), s.a * s.width, s.b * s.height, libyuv::kFilterNone);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

#if ZEMPELC_BENCH_OPENCV
void BM_Expand_opencv(benchmark::State& state) {
    ExpandSetup s(state);
    cv::setNumThreads(1);  // single thread, as every other contender
    cv::Mat src(s.height, s.width, CV_8UC1, s.source.data(), static_cast<size_t>(s.source.stride()));
    // Rows come before columns, and the step is in bytes. The header already has the size and type
    // that resize asks for, so resize writes into the plane instead of allocating a new matrix.
    cv::Mat dst(s.b * s.height, s.a * s.width, CV_8UC1, s.destination.data(),
                static_cast<size_t>(s.destination.stride()));
    for (auto _ : state) {
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_NEAREST);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

// An 8 x 8 destination window at image position (x, y) cut from the
// enlargement of an 8 x 8 source: a tile of a zoomed-in view. Its cost should
// follow the 64 pixels written, not the factors.
void BM_ExpandTile(benchmark::State& state) {
    const auto a = static_cast<int32_t>(state.range(0)), b = static_cast<int32_t>(state.range(1));
    zb::Plane source(8, 8), destination(8, 8);
    qimg_window src = source.window();
    // Only the window's position moves with x and y. The memory stays 8 x 8 even for the factor
    // 2^24, whose whole enlargement would be 134217728 pixels wide.
    qimg_window dst = destination.window(static_cast<int32_t>(state.range(2)), static_cast<int32_t>(state.range(3)));
    for (auto _ : state) {
        if (qip_pelExpandWindow8(&src, &dst, a, b) < 0) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void tiles(benchmark::internal::Benchmark* b) {
    // The furthest tile position is then 4 * 2^24 - 4 = 67108860, which still fits the int32_t
    // that BM_ExpandTile casts it to.
    constexpr int64_t kHuge = int64_t{1} << 24;
    for (int64_t f : {int64_t{2}, int64_t{1000}, kHuge}) {
        b->Args({f, f, 0, 0});                  // at a block corner
        b->Args({f, f, 1, 1});                  // one pixel in
        // For f = 1000 the tile covers 3996 to 4003 on both axes, so the block boundary at 4000
        // cuts it into four quarters.
        b->Args({f, f, f * 4 - 4, f * 4 - 4});  // across four blocks
    }
    b->ArgNames({"a", "b", "x", "y"})->Unit(benchmark::kNanosecond);
}

void factorPairs(benchmark::internal::Benchmark* b) {
    const std::pair<int64_t, int64_t> all[] = {{8192, 8192}, {4096, 4096}, {1920, 1080}, {1024, 1024},
                                               {256, 256},   {64, 64},     {16, 16}};
    // All 16 pairs from 1 x 1 to 4 x 4 run on each size. The pair 1 x 1 enlarges nothing and so
    // shows the cost of a plain copy.
    for (const auto& wh : all)
        for (int64_t fa = 1; fa <= 4; ++fa)
            for (int64_t fb = 1; fb <= 4; ++fb) b->Args({fa, fb, wh.first, wh.second});
    b->ArgNames({"a", "b", "w", "h"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Expand_zempelc)->Apply(factorPairs);
BENCHMARK(BM_Expand_zempelc_image)->Apply(factorPairs);
BENCHMARK(BM_Expand_entry)->Apply(factorPairs);
BENCHMARK(BM_Expand_portable)->Apply(factorPairs);
BENCHMARK(BM_ExpandTile)->Apply(tiles);
#if ZEMPELC_BENCH_LIBYUV
BENCHMARK(BM_Expand_libyuv)->Apply(factorPairs);
#endif
#if ZEMPELC_BENCH_OPENCV
BENCHMARK(BM_Expand_opencv)->Apply(factorPairs);
#endif
