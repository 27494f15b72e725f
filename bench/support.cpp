#include "support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace zb {

double memcpySeconds(int64_t bytes) {
    // Buffers kept for the program's life and grown when needed, so that
    // only the first use of a size pays for the pages.
    static std::mutex mutex;
    static std::vector<unsigned char> fromMemory, toMemory;
    std::lock_guard<std::mutex> lock(mutex);
    const size_t need = static_cast<size_t>(bytes) + 8192;
    if (fromMemory.size() < need) {
        fromMemory.assign(need, 1);
        toMemory.assign(need, 2);
    }
    // Source and destination half a page apart in their address bits: with
    // equal low 12 bits some processors copy many times slower, which would
    // make the limit meaningless for sizes that are powers of two.
    unsigned char* from = fromMemory.data() + (4096 - reinterpret_cast<uintptr_t>(fromMemory.data()) % 4096);
    unsigned char* to = toMemory.data() + (4096 - reinterpret_cast<uintptr_t>(toMemory.data()) % 4096) + 2048;
    // Small copies are timed in batches of at least 4 MiB, so that the
    // clock's own cost does not count; the median of the runs is kept.
    const int batch = static_cast<int>(std::max<int64_t>(1, (int64_t{4} << 20) / std::max<int64_t>(bytes, 1)));
    const int repeats = bytes > (64 << 20) ? 5 : 11;
    std::vector<double> runs;
    std::memcpy(to, from, static_cast<size_t>(bytes));
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < batch; ++k) {
            std::memcpy(to, from, static_cast<size_t>(bytes));
            benchmark::ClobberMemory();
        }
        const auto t1 = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double>(t1 - t0).count() / batch);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void reportTraffic(benchmark::State& state, int64_t readBytes, int64_t writtenBytes) {
    const int64_t traffic = readBytes + writtenBytes;
    state.SetBytesProcessed(state.iterations() * traffic);
    const double limitSeconds = memcpySeconds(std::max<int64_t>(traffic / 2, 1));
    // Seconds per iteration from the rate counter benchmark computes itself.
    state.counters["limit"] = benchmark::Counter(limitSeconds * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

namespace {
int32_t inhibitAll(const wchar_t*) { return 1; }
}  // namespace

PortableScope::PortableScope() { qprt_isOptimizationInhibitedFP = inhibitAll; }
PortableScope::~PortableScope() { qprt_isOptimizationInhibitedFP = nullptr; }

}  // namespace zb
