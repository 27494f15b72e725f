// What bounds an operation on large planes: a read-only pass over its source
// bytes and a write-only pass over its destination bytes, each held against
// the memcpy moving the operation's whole traffic (the "limit" counter, as
// for the operations). An operation can be no faster than either pass, so
// each pass's limit is a ceiling on the operation's.
#include "support.h"

#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#  include <emmintrin.h>
#endif

namespace {

struct BoundCase {
    const char* name;  // operation and arguments, as in the operation rows
    int64_t readBytes, writtenBytes;
};

constexpr int64_t k1080 = int64_t{1920} * 1080;
constexpr int64_t k8192 = int64_t{8192} * 8192;
constexpr int64_t k4096 = int64_t{4096} * 4096;

const BoundCase kCases[] = {
    {"Expand/a:2/b:2/w:1920/h:1080", k1080, 4 * k1080},
    {"Expand/a:2/b:3/w:1920/h:1080", k1080, 6 * k1080},
    {"Expand/a:3/b:3/w:1920/h:1080", k1080, 9 * k1080},
    {"Expand/a:4/b:2/w:1920/h:1080", k1080, 8 * k1080},
    {"Expand/a:3/b:4/w:1920/h:1080", k1080, 12 * k1080},
    {"Expand/a:4/b:3/w:1920/h:1080", k1080, 12 * k1080},
    {"Expand/a:2/b:2/w:8192/h:8192", k8192, 4 * k8192},
    {"SpatialAvg/a:2/b:2/w:8192/h:8192", k8192, k8192 / 4},
    {"SpatialAvg/a:8/b:8/w:8192/h:8192", k8192, k8192 / 64},
    {"SpatialAvg/a:3/b:3/w:4096/h:4096", k4096, (4096 / 3) * (4096 / 3)},
    {"Transpose/w:8192/h:8192", k8192, k8192},
};

std::vector<unsigned char>& buffer(int64_t bytes) {
    static std::vector<unsigned char> memory;
    if (static_cast<int64_t>(memory.size()) < bytes + 4096) memory.assign(static_cast<size_t>(bytes + 4096), 1);
    return memory;
}

// Sums every 16-byte piece: the loads are the whole work.
uint64_t readAll(const unsigned char* p, int64_t bytes) {
#if defined(__SSE2__) || defined(_M_X64)
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    int64_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        s0 = _mm_add_epi64(s0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        s1 = _mm_add_epi64(s1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        s2 = _mm_add_epi64(s2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        s3 = _mm_add_epi64(s3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    const __m128i s = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), s);
    uint64_t sum = lanes[0] + lanes[1];
#else
    uint64_t sum = 0;
    int64_t i = 0;
#endif
    for (; i < bytes; ++i) sum += p[i];
    return sum;
}

void readPass(benchmark::State& state, const BoundCase& c) {
    const unsigned char* p = buffer(c.readBytes).data();
    for (auto _ : state) benchmark::DoNotOptimize(readAll(p, c.readBytes));
    zb::reportTraffic(state, c.readBytes, c.writtenBytes);
}

void writePass(benchmark::State& state, const BoundCase& c) {
    unsigned char* p = buffer(c.writtenBytes).data();
    for (auto _ : state) {
        std::memset(p, 7, static_cast<size_t>(c.writtenBytes));
        benchmark::ClobberMemory();
    }
    zb::reportTraffic(state, c.readBytes, c.writtenBytes);
}

const bool registered = [] {
    for (const BoundCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("BM_Bound_read/") + c.name).c_str(), readPass, c)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Bound_write/") + c.name).c_str(), writePass, c)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
