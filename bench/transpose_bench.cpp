// Transpose: the library (window and image level, the accelerated entry
// alone, the portable kernel) and peers, exchanging rows and columns of an
// 8-bit plane into a preallocated destination. The third argument pads both
// strides to the next power of two, the worst case for cache sets.
#include "support.h"

#include <utility>

#include "transpose/transpose.h"

#if ZEMPELC_BENCH_LIBYUV
#  include <libyuv/rotate.h>
#endif
#if ZEMPELC_BENCH_OPENCV
#  include <opencv2/core.hpp>
#endif

namespace {

// Doubling starts at 64, so the result is a power of two and also a multiple of 64. 4000 gives
// 4096, 1080 gives 2048, and a power of two from 64 up comes back unchanged. Values above 2^30
// have no int32_t answer, so v must stay below that.
int32_t nextPowerOfTwo(int32_t v) {
    int32_t p = 64;
    while (p < v) p *= 2;
    return p;
}

// Both planes are allocated here, before the timed loop starts. The members must stay in this
// order: they are initialised as declared, and the planes are built from width and height.
struct TransposeSetup {
    int32_t width, height;
    zb::Plane source, destination;
    explicit TransposeSetup(const benchmark::State& state)
        : width(static_cast<int32_t>(state.range(0))),
          height(static_cast<int32_t>(state.range(1))),
          source(width, height, 1, state.range(2) ? nextPowerOfTwo(width) : 0),
          destination(height, width, 1, state.range(2) ? nextPowerOfTwo(height) : 0) {}
    void report(benchmark::State& state) const {
        // One operand is widened first so that the product is computed in 64 bits. Each pixel is
        // one byte read and one written, so the limit's memcpy moves exactly `pixels` bytes.
        const int64_t pixels = int64_t{width} * height;
        zb::reportTraffic(state, pixels, pixels);
    }
};

void runWindow(benchmark::State& state) {
    TransposeSetup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        // A negative status marks the run as failed, so a refused call is never reported as a very
        // fast one.
        if (qip_pelTransposeWindow8(&src, &dst) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Transpose_zempelc(benchmark::State& state) { runWindow(state); }

// The accelerated entry alone, without the window operation around it.
void BM_Transpose_entry(benchmark::State& state) {
    TransposeSetup s(state);
    for (auto _ : state) {
        // Here anything but zero means the entry did not do the work, unlike the window call,
        // where only negative values are errors.
        if (pelTransposeAccel8(s.width, s.height, s.source.stride(), s.destination.stride(), s.source.data(),
                               s.destination.data()) != 0)
            state.SkipWithError("declined");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Transpose_portable(benchmark::State& state) {
    // The guard lives until runWindow returns and then clears the hook, so benchmarks that run
    // afterwards are accelerated again.
    zb::PortableScope portable;
    runWindow(state);
}

void BM_Transpose_zempelc_image(benchmark::State& state) {
    TransposeSetup s(state);
    // The image objects are made once, outside the timed loop, and destructed while the planes in
    // s are still alive.
    qimg_image src = s.source.image(), dst = s.destination.image();
    for (auto _ : state) {
        if (qip_pelTranspose8(&src, &dst) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
    qimg_image_destruct(&src);
    qimg_image_destruct(&dst);
}

#if ZEMPELC_BENCH_LIBYUV
void BM_Transpose_libyuv(benchmark::State& state) {
    TransposeSetup s(state);
    for (auto _ : state) {
        libyuv::TransposePlane(s.source.data(), s.source.stride(), s.destination.data(), s.destination.stride(),
                               s.width, s.height);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

#if ZEMPELC_BENCH_OPENCV
void BM_Transpose_opencv(benchmark::State& state) {
    TransposeSetup s(state);
    cv::setNumThreads(1);  // single thread, as every other contender
    cv::Mat src(s.height, s.width, CV_8UC1, s.source.data(), static_cast<size_t>(s.source.stride()));
    // Mat takes rows first, so the transposed plane has s.width rows. Size and type match what
    // cv::transpose needs, so it writes into this plane instead of allocating its own.
    cv::Mat dst(s.width, s.height, CV_8UC1, s.destination.data(), static_cast<size_t>(s.destination.stride()));
    for (auto _ : state) {
        cv::transpose(src, dst);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

void sizes(benchmark::internal::Benchmark* b) {
    const std::pair<int64_t, int64_t> all[] = {{8192, 8192}, {4096, 4096}, {4000, 4000}, {1920, 1080},
                                               {1024, 1024}, {256, 256},   {64, 64},     {16, 16}};
    for (const auto& wh : all)
        for (int64_t pow2 : {0, 1}) {
            // Testing the width is enough because the listed sizes with a power-of-two width are
            // square. Only 4000 x 4000 and 1920 x 1080 also run padded.
            if (pow2 && (wh.first & (wh.first - 1)) == 0) continue;  // already powers of two
            b->Args({wh.first, wh.second, pow2});
        }
    b->ArgNames({"w", "h", "pow2"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Transpose_zempelc)->Apply(sizes);
BENCHMARK(BM_Transpose_zempelc_image)->Apply(sizes);
BENCHMARK(BM_Transpose_entry)->Apply(sizes);
BENCHMARK(BM_Transpose_portable)->Apply(sizes);
#if ZEMPELC_BENCH_LIBYUV
BENCHMARK(BM_Transpose_libyuv)->Apply(sizes);
#endif
#if ZEMPELC_BENCH_OPENCV
BENCHMARK(BM_Transpose_opencv)->Apply(sizes);
#endif
