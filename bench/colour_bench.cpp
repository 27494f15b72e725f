// Interleaved colour pixels (RGB, RGBA): the colour library beside OpenCV
// and libyuv on the same images, single thread, each with the memcpy limit
// (the operation's speed over a memcpy moving the same traffic). Sample is
// held against nearest-neighbour resizes (OpenCV INTER_NEAREST and
// INTER_NEAREST_EXACT, libyuv kFilterNone), Spatial average against box
// resizes (OpenCV INTER_AREA, libyuv kFilterBox: both round where the
// library truncates, the work is the same), Expand against OpenCV's
// INTER_NEAREST enlargement, Transpose against cv::transpose and libyuv's
// ARGBRotate by 90 (a transpose and a mirror, for 4 channels).
#include "support.h"

#include <zempelc/zempelc_colour.h>

#include <cstdint>

#if ZEMPELC_BENCH_LIBYUV
#  include <libyuv/rotate_argb.h>
#  include <libyuv/scale_argb.h>
#endif
#if ZEMPELC_BENCH_OPENCV
#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#endif

namespace {

enum Op : int64_t { kSample2, kSample4, kAverage2, kAverage4, kExpand2, kExpand3, kTranspose };

// Factor of an operation (1 for Transpose) and whether it enlarges.
int32_t factorOf(int64_t op) {
    switch (op) {
        case kSample2:
        case kAverage2:
        case kExpand2: return 2;
        case kExpand3: return 3;
        case kTranspose: return 1;
        default: return 4;
    }
}
bool enlarges(int64_t op) { return op == kExpand2 || op == kExpand3; }

struct Setup {
    int64_t op;
    int32_t channels, f, width, height, outWidth, outHeight;
    zb::Plane source, destination;
    explicit Setup(const benchmark::State& state)
        : op(state.range(0)),
          channels(static_cast<int32_t>(state.range(1))),
          f(factorOf(op)),
          width(static_cast<int32_t>(state.range(2)) / f * f),
          height(static_cast<int32_t>(state.range(3)) / f * f),
          outWidth(op == kTranspose ? height
                   : enlarges(op)   ? width * f
                                    : width / f),
          outHeight(op == kTranspose ? width
                    : enlarges(op)   ? height * f
                                     : height / f),
          source(width, height, channels),
          destination(outWidth, outHeight, channels) {
        if (enlarges(op)) {
            // An enlargement writes f*f times what it reads: the source is
            // the image divided by the factor, so that the written image is
            // the size named.
            width /= f;
            height /= f;
            outWidth = width * f;
            outHeight = height * f;
            source = zb::Plane(width, height, channels);
            destination = zb::Plane(outWidth, outHeight, channels);
        }
    }
    void report(benchmark::State& state) const {
        zb::reportTraffic(state, int64_t{width} * height * channels, int64_t{outWidth} * outHeight * channels);
    }
};

int32_t runColour(Setup& s, const qimg_window* src, qimg_window* dst) {
    switch (s.op) {
        case kSample2:
        case kSample4: return qipc_pelSampleWindow8(src, dst, s.channels, s.f, s.f);
        case kAverage2:
        case kAverage4: return qipc_pelSpatialAvgWindow8(src, dst, s.channels, s.f, s.f);
        case kExpand2:
        case kExpand3: return qipc_pelExpandWindow8(src, dst, s.channels, s.f, s.f);
        default: return qipc_pelTransposeWindow8(src, dst, s.channels);
    }
}

void BM_Colour_zempelc(benchmark::State& state) {
    Setup s(state);
    qimg_window src = s.source.window(), dst = s.destination.window();
    for (auto _ : state) {
        if (runColour(s, &src, &dst) < 0) state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    s.report(state);
}

void BM_Colour_portable(benchmark::State& state) {
    zb::PortableScope portable;
    BM_Colour_zempelc(state);
}

// A memcpy of the destination's bytes, for the table's "memcpy" column (the
// limit counter holds every row against the whole traffic).
void BM_Colour_memcpy(benchmark::State& state) {
    Setup s(state);
    const int64_t rowBytes = int64_t{s.outWidth} * s.channels;
    for (auto _ : state) {
        for (int32_t r = 0; r < s.outHeight; ++r)
            std::memcpy(s.destination.at(0, r), s.source.at(0, r % s.height), static_cast<size_t>(rowBytes));
        benchmark::ClobberMemory();
    }
    s.report(state);
}

#if ZEMPELC_BENCH_OPENCV
void runOpenCv(benchmark::State& state, int interpolation) {
    Setup s(state);
    cv::setNumThreads(1);
    const int type = CV_8UC(s.channels);
    cv::Mat src(s.height, s.width, type, s.source.data(), static_cast<size_t>(s.source.stride()) * s.channels);
    cv::Mat dst(s.outHeight, s.outWidth, type, s.destination.data(),
                static_cast<size_t>(s.destination.stride()) * s.channels);
    for (auto _ : state) {
        if (s.op == kTranspose) {
            cv::transpose(src, dst);
        } else {
            const int method = s.op == kAverage2 || s.op == kAverage4 ? cv::INTER_AREA : interpolation;
            cv::resize(src, dst, dst.size(), 0, 0, method);
        }
        benchmark::ClobberMemory();
    }
    s.report(state);
}
void BM_Colour_opencv_nearest(benchmark::State& state) { runOpenCv(state, cv::INTER_NEAREST); }
void BM_Colour_opencv_nearest_exact(benchmark::State& state) { runOpenCv(state, cv::INTER_NEAREST_EXACT); }
#endif

#if ZEMPELC_BENCH_LIBYUV
void BM_Colour_libyuv(benchmark::State& state) {
    Setup s(state);
    const int ss = s.source.stride() * 4, ds = s.destination.stride() * 4;
    for (auto _ : state) {
        if (s.op == kTranspose) {
            libyuv::ARGBRotate(s.source.data(), ss, s.destination.data(), ds, s.width, s.height, libyuv::kRotate90);
        } else {
            const auto filter = s.op == kAverage2 || s.op == kAverage4 ? libyuv::kFilterBox : libyuv::kFilterNone;
            libyuv::ARGBScale(s.source.data(), ss, s.width, s.height, s.destination.data(), ds, s.outWidth,
                              s.outHeight, filter);
        }
        benchmark::ClobberMemory();
    }
    s.report(state);
}
#endif

void cases(benchmark::internal::Benchmark* b, bool fourOnly, bool withExpand) {
    for (int64_t op = kSample2; op <= kTranspose; ++op) {
        if (!withExpand && enlarges(op)) continue;
        for (int64_t channels : {3, 4}) {
            if (fourOnly && channels != 4) continue;
            b->Args({op, channels, 1920, 1080});
            b->Args({op, channels, 4096, 4096});
        }
    }
    b->ArgNames({"op", "c", "w", "h"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
void allCases(benchmark::internal::Benchmark* b) { cases(b, false, true); }
[[maybe_unused]] void libyuvCases(benchmark::internal::Benchmark* b) { cases(b, true, false); }

}  // namespace

BENCHMARK(BM_Colour_zempelc)->Apply(allCases);
BENCHMARK(BM_Colour_portable)->Apply(allCases);
BENCHMARK(BM_Colour_memcpy)->Apply(allCases);
#if ZEMPELC_BENCH_OPENCV
BENCHMARK(BM_Colour_opencv_nearest)->Apply(allCases);
BENCHMARK(BM_Colour_opencv_nearest_exact)->Apply(allCases);
#endif
#if ZEMPELC_BENCH_LIBYUV
BENCHMARK(BM_Colour_libyuv)->Apply(libyuvCases);
#endif
