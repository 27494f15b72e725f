#include "gate.h"

#include <zemfamily/zemstd.h>

#include "compiler.h"

bool pelGateInhibited(const wchar_t* routine) {
    // The application may install or remove the hook while calls run.
    const qprt_optimizationInhibitedFn hook = pelLoadAcquire(&qprt_isOptimizationInhibitedFP);
    return hook != nullptr && hook(routine) != 0;
}
