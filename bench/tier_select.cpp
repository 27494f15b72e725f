// The tier the benchmarks time: ZEMPELC_BENCH_TIER caps the tier the
// library's entries choose their rows from, before any entry runs, so that
// every tier this processor runs can be timed through the exports. The run's
// context names the tier, the processor's model and its flags.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frame/tiers.h"

#if ZEMPELC_BENCH_LIBYUV
#  include <libyuv/cpu_id.h>
#endif

namespace {

// The processor's model and its flags that matter here, from /proc/cpuinfo
// where there is one.
void cpuContext() {
    std::ifstream info("/proc/cpuinfo");
    std::string line, model, flags;
    while (std::getline(info, line) && (model.empty() || flags.empty())) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, line.find_first_of(" \t"));
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "model" && line.rfind("model name", 0) == 0 && model.empty()) model = value;
        if (key == "flags" && flags.empty()) {
            for (const char* f : {"sse2", "ssse3", "sse4_1", "sse4_2", "avx", "avx2", "bmi2", "avx512f", "avx512bw",
                                  "avx512vl", "avx512vbmi"})
                if ((" " + value + " ").find(std::string(" ") + f + " ") != std::string::npos)
                    flags += (flags.empty() ? "" : " ") + std::string(f);
        }
    }
    if (!model.empty()) benchmark::AddCustomContext("cpu_model", model);
    if (!flags.empty()) benchmark::AddCustomContext("cpu_flags", flags);
}

#if ZEMPELC_BENCH_LIBYUV
// libyuv's instruction sets above `tier` masked, so that a lower tier's rows
// meet a peer held to the same instructions.
void maskLibyuv(PelTier tier) {
    int above = 0;
    if (tier < PelTier::avx512bw)
        above |= libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI |
                 libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
                 libyuv::kCpuHasAVX512VPOPCNTDQ | libyuv::kCpuHasGFNI;
    if (tier < PelTier::avx2)
        above |= libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C |
                 libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42;
    if (tier < PelTier::ssse3) above |= libyuv::kCpuHasSSSE3;
    libyuv::MaskCpuFlags(~above);
}
#endif

// ZEMPELC_BENCH_TIER=sse2|ssse3|avx2|avx512bw, libyuv's instruction sets
// masked likewise; a tier this processor does not run ends the program with
// status 3, which bench/table.py reports as such.
const bool kTierChosen = [] {
    cpuContext();
    const char* asked = std::getenv("ZEMPELC_BENCH_TIER");
    PelTier tier = pelCpuTopTier();
    if (asked && *asked) {
        if (!pelTierFromName(asked, &tier)) {
            std::fprintf(stderr, "ZEMPELC_BENCH_TIER=%s: not a tier (sse2, ssse3, avx2, avx512bw)\n", asked);
            std::exit(2);
        }
        if (!pelTierLimit(tier)) {
            std::fprintf(stderr, "ZEMPELC_BENCH_TIER=%s: this processor does not run it (top tier %s)\n", asked,
                         pelTierName(pelCpuTopTier()));
            std::exit(3);
        }
    }
#if ZEMPELC_BENCH_LIBYUV
    maskLibyuv(tier);
#endif
    benchmark::AddCustomContext("zempelc_tier", pelTierName(tier));
    benchmark::AddCustomContext("zempelc_top_tier", pelTierName(pelCpuTopTier()));
    return true;
}();

}  // namespace
