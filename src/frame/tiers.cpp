// The tier names and this processor's tier (see tiers.h).
#include "tiers.h"

const char* pelTierName(PelTier tier) {
    switch (tier) {
        case PelTier::sse2: return "sse2";
        case PelTier::ssse3: return "ssse3";
        case PelTier::avx2: return "avx2";
        case PelTier::avx512bw: return "avx512bw";
    }
    return "none";
}

PelTier pelCpuTier() {
    static const PelTier tier = pelCpuHasAvx512bw() ? PelTier::avx512bw
                                : pelCpuHasAvx2()   ? PelTier::avx2
                                : pelCpuHasSsse3()  ? PelTier::ssse3
                                                    : PelTier::sse2;
    return tier;
}
