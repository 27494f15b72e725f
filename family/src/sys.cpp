// zemsys: cleanup lists and memory copy.
#include <zemfamily/zemsys.h>

#include <cstring>

#include "internal.h"

namespace {

// The entries' destructors, last registered first, out of line: most lists
// are empty, and their call then saves no registers.
ZEMFAMILY_NOINLINE void releaseEntries(const qsys_cleanupEntry* entries, int32_t count, int32_t* status) {
    for (int32_t i = count - 1; i >= 0; --i) {
        const qsys_cleanupEntry& e = entries[i];
        if (!e.destructor) continue;
        const int32_t r = e.destructor(e.object);
        if (r < 0 && *status >= 0) *status = r;
    }
}

}  // namespace

extern "C" {

int32_t qsys_cleanupExecute_(qsys_cleanupEntry* entries, int32_t* count, int32_t* status, int32_t /*level*/) {
    if (!count || !status) return QFAM_E_ARG;
    if (*count > 0) {
        if (!entries) return QFAM_E_ARG;
        releaseEntries(entries, *count, status);
    }
    *count = 0;
    // An injected failure stands for a cleanup service that fails after it
    // released everything.
    const int32_t f = zemfam::fault("qsys_cleanupExecute_");
    if (f < 0 && *status >= 0) *status = f;
    return *status;
}

int32_t qsys_memory_copy(int64_t byteCount, const void* source, void* destination) {
    if (int32_t f = zemfam::fault("qsys_memory_copy")) return f;
    if (byteCount < 0) return QFAM_E_ARG;
    if (byteCount == 0) return 0;
    if (!source || !destination) return QFAM_E_ARG;
    std::memcpy(destination, source, static_cast<size_t>(byteCount));
    return 0;
}

}  // extern "C"
