// The acceleration gate: an accelerated kernel entry gets the first try
// unless the application's hook inhibits the routine; an answer whose low
// bits say "declined" falls back to the portable kernel.
#pragma once

#include <cstdint>

#include <zemfamily/zemstd.h>

#include "compiler.h"
#include "status.h"

// True when the hook is installed and answers non-zero for the routine. The
// application may install or remove the hook while calls run, so it is read
// with an acquire load.
inline bool pelGateInhibited(const wchar_t* routine) {
    const qprt_optimizationInhibitedFn hook = pelLoadAcquire(&qprt_isOptimizationInhibitedFP);
    return hook != nullptr && hook(routine) != 0;
}

// True when an accelerated entry's answer means it declined the work: bits 5
// to 15 are those of QIP_E_NO_ACCEL, whatever the sign and the low five bits.
inline bool pelGateDeclined(int32_t answer) {
    constexpr uint32_t kDeclineBits = 0xFFE0u;
    return (static_cast<uint32_t>(answer) & kDeclineBits) == (static_cast<uint32_t>(QIP_E_NO_ACCEL) & kDeclineBits);
}

template <class Accel, class Kernel>
int32_t pelGate(const wchar_t* routine, Accel&& accel, Kernel&& kernel) {
    if (pelGateInhibited(routine)) return kernel();
    const int32_t answer = accel();
    if (pelGateDeclined(answer)) return kernel();
    return answer;
}

// The gate with the hook asked once for a whole call run in parts.
template <class Accel, class Kernel>
int32_t pelGateDecided(bool inhibited, const Accel& accel, const Kernel& kernel) {
    if (inhibited) return kernel();
    const int32_t answer = accel();
    return pelGateDeclined(answer) ? kernel() : answer;
}
