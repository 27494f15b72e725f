// The tier names, this processor's tier and the process-wide limit on it
// (see tiers.h).
#include "tiers.h"

#include <atomic>
#include <cstring>

namespace {

constexpr PelTier kAllTiers[] = {PelTier::sse2, PelTier::ssse3, PelTier::avx2, PelTier::avx512bw};

// The limit asked for before the tier was fixed, and whether it has been.
std::atomic<PelTier> gLimit{PelTier::avx512bw};
std::atomic<bool> gFixed{false};

}  // namespace

const char* pelTierName(PelTier tier) {
    switch (tier) {
        case PelTier::sse2: return "sse2";
        case PelTier::ssse3: return "ssse3";
        case PelTier::avx2: return "avx2";
        case PelTier::avx512bw: return "avx512bw";
    }
    return "none";
}

bool pelTierFromName(const char* name, PelTier* tier) {
    // A null name matches nothing, so it gives false like an unknown one, and *tier is then left
    // as it was.
    for (const PelTier t : kAllTiers)
        if (name && std::strcmp(name, pelTierName(t)) == 0) {
            *tier = t;
            return true;
        }
    return false;
}

PelTier pelCpuTopTier() {
    // Tested from widest to narrowest, so the first hit is the widest.
    static const PelTier tier = pelCpuHasAvx512bw() ? PelTier::avx512bw
                                : pelCpuHasAvx2()   ? PelTier::avx2
                                : pelCpuHasSsse3()  ? PelTier::ssse3
                                                    : PelTier::sse2;
    return tier;
}

PelTier pelCpuTier() {
    static const PelTier tier = [] {
        // Set before the limit is read: from here on pelTierLimit stores no new ceiling.
        gFixed.store(true);
        const PelTier limit = gLimit.load();
        return limit < pelCpuTopTier() ? limit : pelCpuTopTier();
    }();
    return tier;
}

bool pelTierLimit(PelTier ceiling) {
    // Refused before pelCpuTier() is called, so a ceiling this processor cannot run leaves the
    // tier open to a later call.
    if (ceiling > pelCpuTopTier()) return false;
    if (!gFixed.load()) gLimit.store(ceiling);
    // This call itself fixes the tier: after a successful avx2 limit, asking for ssse3 gives
    // false. Comparing with the fixed tier also reports a ceiling stored too late to count.
    return pelCpuTier() == ceiling;
}
