#include "gate.h"

#include <zemfamily/zemstd.h>

bool pelGateInhibited(const wchar_t* routine) {
    const qprt_optimizationInhibitedFn hook = qprt_isOptimizationInhibitedFP;
    return hook != nullptr && hook(routine) != 0;
}
