// Sample: the library (window and image level, the accelerated entries
// alone, the portable kernels) and peers, decimating an 8-bit or 16-bit plane
// by the same step across and down into a preallocated destination. The
// limit counts every source byte as read, although every contender reads
// only the sampled rows.
#include "support.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "frame/cpu.h"
#include "sample/sample.h"
#include "sample/sample_accel.h"

#if ZEMPELC_BENCH_LIBYUV
#  include <libyuv/scale.h>
#endif
#if ZEMPELC_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif

namespace {

// Step, sizes and planes of one row. The source keeps its full size even when the step does not
// divide it, and the destination holds the whole blocks only: 1024 x 1024 with step 3 gives 341 x
// 341, with one source column and one row left over. Sizes are in pixels and pelSize is the bytes
// of one pixel, 1 or 2 here. The numbers must stay declared before the planes, which are
// initialised from them.
struct SampleSetup {
    int32_t step, width, height, pelSize;
    zb::Plane source, destination;
    explicit SampleSetup(const benchmark::State& state, int32_t pel)
        : step(static_cast<int32_t>(state.range(0))),
          width(static_cast<int32_t>(state.range(1))),
          height(static_cast<int32_t>(state.range(2))),
          pelSize(pel),
          source(width, height, pel),
          destination(width / step, height / step, pel) {}
    void report(benchmark::State& state) const {
        // The divisions are made before the multiplications, so the written bytes match the
        // destination exactly: 1024 x 1024 with step 3 and 2-byte pixels counts 2097152 bytes read
        // and 341 * 341 * 2 = 232562 written.
        zb::reportTraffic(state, int64_t{width} * height * pelSize, int64_t{width / step} * (height / step) * pelSize);
    }
};

// Times the window operation for one pixel size. Pel is a template argument, so the choice between
// the 8-bit and 16-bit call is a constant and costs nothing inside the loop.
template <int32_t Pel>
void runWindow(benchmark::State& state) {
    SampleSetup s(state, Pel);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        // The 16-bit member has no window-level export; its window operation
        // is what the image level runs.
        int32_t processed = 0;
        const int32_t status = Pel == 1 ? qip_pelSampleWindow8(&src, &dst, s.step, s.step)
                                        : pelSampleWindowCore16(&src, &dst, s.step, s.step, &processed);
        if (status < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

// The same decimation through the image-level calls, which exist for both pixel sizes. The
// destination image is made once from the plane and reused, so the row holds no allocation of a
// new destination per call.
template <int32_t Pel>
void runImage(benchmark::State& state) {
    SampleSetup s(state, Pel);
    qimg_image src = s.source.image(), dst = s.destination.image();
    for (auto _ : state) {
        const int32_t status = Pel == 1 ? qip_pelSample8(&src, &dst, s.step, s.step)
                                        : qip_pelSample16(&src, &dst, s.step, s.step);
        if (status < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
    qimg_image_destruct(&src);
    qimg_image_destruct(&dst);
}

// The accelerated entry alone, without the window operation around it, on
// the whole blocks.
template <int32_t Pel>
void runEntry(benchmark::State& state) {
    SampleSetup s(state, Pel);
    qimg_window src = s.source.window(), dst = s.destination.window();
    // Cuts the source window to the pixels that fill whole blocks: 1024 with step 3 becomes 341 *
    // 3 = 1023. The planes and the reported traffic keep the full size, so the limit is computed
    // as in the window and image rows.
    src.width = s.width / s.step * s.step;
    src.height = s.height / s.step * s.step;
    for (auto _ : state) {
        const int32_t answer = Pel == 1 ? pelSampleAccel8(&src, &dst, s.step, s.step)
                                        : pelSampleAccel16(&src, &dst, s.step, s.step);
        // Any nonzero answer means the entry did not do the work, so the row is marked as an error
        // rather than left to show the time of a refusal.
        if (answer != 0) state.SkipWithError("declined");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Sample8_zempelc(benchmark::State& state) { runWindow<1>(state); }
void BM_Sample8_entry(benchmark::State& state) { runEntry<1>(state); }
void BM_Sample16_entry(benchmark::State& state) { runEntry<2>(state); }
void BM_Sample8_zempelc_image(benchmark::State& state) { runImage<1>(state); }
void BM_Sample8_portable(benchmark::State& state) {
    // Must outlive runWindow, so it is a named local, as in the 16-bit twin below.
    zb::PortableScope portable;
    runWindow<1>(state);
}
void BM_Sample16_zempelc(benchmark::State& state) { runWindow<2>(state); }
void BM_Sample16_zempelc_image(benchmark::State& state) { runImage<2>(state); }
void BM_Sample16_portable(benchmark::State& state) {
    zb::PortableScope portable;
    runWindow<2>(state);
}

#if ZEMPELC_BENCH_LIBYUV
void BM_Sample8_libyuv(benchmark::State& state) {
    SampleSetup s(state, 1);
    for (auto _ : state) {
        libyuv::ScalePlane(s.source.data(), s.source.stride(), s.width, s.height, s.destination.data(),
                           s.destination.stride(), s.width / s.step, s.height / s.step, libyuv::kFilterNone);
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Sample16_libyuv(benchmark::State& state) {
    SampleSetup s(state, 2);
    for (auto _ : state) {
        // The strides go in unscaled because this function counts them in 16-bit elements, as the
        // plane does in pixels; the OpenCV rows below need bytes and multiply by Pel.
        libyuv::ScalePlane_16(reinterpret_cast<const uint16_t*>(s.source.data()), s.source.stride(), s.width, s.height,
                              reinterpret_cast<uint16_t*>(s.destination.data()), s.destination.stride(),
                              s.width / s.step, s.height / s.step, libyuv::kFilterNone);
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

#if ZEMPELC_BENCH_OPENCV
template <int32_t Pel>
void runOpencv(benchmark::State& state) {
    SampleSetup s(state, Pel);
    cv::setNumThreads(1);  // single thread, as every other contender
    const int type = Pel == 1 ? CV_8UC1 : CV_16UC1;
    cv::Mat src(s.height, s.width, type, s.source.data(), static_cast<size_t>(s.source.stride()) * Pel);
    // Has the size and type that resize will produce, so the result lands in the preallocated
    // plane.
    cv::Mat dst(s.height / s.step, s.width / s.step, type, s.destination.data(),
                static_cast<size_t>(s.destination.stride()) * Pel);
    for (auto _ : state) {
        // With both scale factors 0, OpenCV derives them from the two sizes. Where the step leaves
        // a remainder the ratio is not quite the step: 1024 to 341 is about 3.003, not 3.
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_NEAREST_EXACT);
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Sample8_opencv(benchmark::State& state) { runOpencv<1>(state); }
void BM_Sample16_opencv(benchmark::State& state) { runOpencv<2>(state); }
#endif

#if ZEMPELC_X86_64
// Each instruction set's row on its own, over one row of `count` pixels in
// the caches, for choosing between tiers.
struct TierRow {
    const char* name;
    PelSampleRowFn row;
    int32_t step, pelSize;
    bool (*usable)();
};

// For the SSE2 rows: SSE2 is part of every x86-64 processor, so there is nothing to ask.
bool always() { return true; }

const TierRow kTierRows[] = {
    {"Row8Step2_Sse2", pelSampleRow8Step2_Sse2, 2, 1, always},
    {"Row8Step2_Avx2", pelSampleRow8Step2_Avx2, 2, 1, pelCpuHasAvx2},
    {"Row8Step2_Avx512", pelSampleRow8Step2_Avx512, 2, 1, pelCpuHasAvx512bw},
    {"Row8Step3_Ssse3", pelSampleRow8Step3_Ssse3, 3, 1, pelCpuHasSsse3},
    {"Row8Step4_Sse2", pelSampleRow8Step4_Sse2, 4, 1, always},
    {"Row8Step4_Avx2", pelSampleRow8Step4_Avx2, 4, 1, pelCpuHasAvx2},
    {"Row8Step3_Avx512", pelSampleRow8Step3_Avx512, 3, 1, pelCpuHasAvx512bw},
    {"Row8Step4_Avx512", pelSampleRow8Step4_Avx512, 4, 1, pelCpuHasAvx512bw},
    {"Row16Step2_Sse2", pelSampleRow16Step2_Sse2, 2, 2, always},
    {"Row16Step2_Avx2", pelSampleRow16Step2_Avx2, 2, 2, pelCpuHasAvx2},
    {"Row16Step2_Avx512", pelSampleRow16Step2_Avx512, 2, 2, pelCpuHasAvx512bw},
    {"Row16Step3_Ssse3", pelSampleRow16Step3_Ssse3, 3, 2, pelCpuHasSsse3},
    {"Row16Step4_Ssse3", pelSampleRow16Step4_Ssse3, 4, 2, pelCpuHasSsse3},
    {"Row16Step4_Avx2", pelSampleRow16Step4_Avx2, 4, 2, pelCpuHasAvx2},
    {"Row16Step3_Avx512", pelSampleRow16Step3_Avx512, 3, 2, pelCpuHasAvx512bw},
    {"Row16Step4_Avx512", pelSampleRow16Step4_Avx512, 4, 2, pelCpuHasAvx512bw},
};

void runTierRow(benchmark::State& state, const TierRow& r) {
    // Has to come before the row is called, since an instruction the processor lacks would end the
    // whole program, not just this benchmark.
    if (!r.usable()) return state.SkipWithError("not on this processor");
    const int64_t count = state.range(0);
    // Both planes are one row high. The largest case, 960 pixels with step 4 and 2 bytes each,
    // reads from 7680 bytes and writes 1920.
    zb::Plane source(static_cast<int32_t>(count * r.step), 1, r.pelSize),
        destination(static_cast<int32_t>(count), 1, r.pelSize);
    for (auto _ : state) {
        r.row(source.data(), destination.data(), count);
        benchmark::ClobberMemory();
    }
}

// The initialiser runs during static initialisation, so the rows are registered before main
// starts; the bool exists only to carry it. The lambda given to each benchmark runs much later and
// refers to its table element, which works because kTierRows is static. A local copy of the
// element would be gone by then.
const bool kTierRowsRegistered = [] {
    for (const TierRow& r : kTierRows)
        benchmark::RegisterBenchmark((std::string("BM_SampleRow/") + r.name).c_str(),
                                     [&r](benchmark::State& state) { runTierRow(state, r); })
            ->ArgName("count")
            ->Arg(16)
            ->Arg(32)
            ->Arg(128)
            ->Arg(960);
    return true;
}();
#endif

void sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> steps) {
    const std::pair<int64_t, int64_t> all[] = {{4096, 4096}, {1920, 1080}, {1024, 1024},
                                               {256, 256},   {64, 64},     {16, 16}};
    // The argument order must match the range indices SampleSetup reads: step, width, height. The
    // smallest case, 16 x 16 with step 3, writes only 5 x 5 pixels, so there the cost of the call
    // itself weighs most.
    for (const auto& wh : all)
        for (int64_t step : steps) b->Args({step, wh.first, wh.second});
    b->ArgNames({"step", "w", "h"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// Apply takes a function of the benchmark alone, so the step list is bound here.
void steps8(benchmark::internal::Benchmark* b) { sizes(b, {2, 3, 4}); }
void steps16(benchmark::internal::Benchmark* b) { sizes(b, {2, 3, 4}); }

}  // namespace

BENCHMARK(BM_Sample8_zempelc)->Apply(steps8);
BENCHMARK(BM_Sample8_zempelc_image)->Apply(steps8);
BENCHMARK(BM_Sample8_entry)->Apply(steps8);
BENCHMARK(BM_Sample8_portable)->Apply(steps8);
BENCHMARK(BM_Sample16_zempelc)->Apply(steps16);
BENCHMARK(BM_Sample16_zempelc_image)->Apply(steps16);
BENCHMARK(BM_Sample16_entry)->Apply(steps16);
BENCHMARK(BM_Sample16_portable)->Apply(steps16);
#if ZEMPELC_BENCH_LIBYUV
BENCHMARK(BM_Sample8_libyuv)->Apply(steps8);
BENCHMARK(BM_Sample16_libyuv)->Apply(steps16);
#endif
#if ZEMPELC_BENCH_OPENCV
BENCHMARK(BM_Sample8_opencv)->Apply(steps8);
BENCHMARK(BM_Sample16_opencv)->Apply(steps16);
#endif
