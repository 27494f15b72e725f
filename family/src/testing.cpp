// Fault injection and live-allocation counting behind zemtest.h; built only
// into the test variant of the stand-in (ZEMFAMILY_TESTING).
#include <zemfamily/zemtest.h>

#include <atomic>
#include <cstring>

#include "internal.h"

namespace {

// Makes a chosen service call fail and counts heap use, so tests can reach error paths and notice
// leaks. Arming replaces the calling thread's Injection, and fault() counts that thread's calls
// against it, while the allocation figures are shared between threads.
struct Injection {
    int64_t calls = 0;           // service calls since reset or arming
    int64_t nth = 0;             // 0: nothing armed
    int64_t namedSeen = 0;       // calls of the named service since arming
    const char* name = nullptr;  // null: count every service
    int32_t status = 0;
    const char* failed = nullptr;
};

thread_local Injection tls;
std::atomic<int64_t> liveAllocations{0};
std::atomic<int64_t> largestAllocation{0};

}  // namespace

namespace zemfam {

int32_t fault(const char* service) {
    Injection& in = tls;
    ++in.calls;
    if (in.nth == 0) return 0;
    bool hit;
    if (in.name) {
        if (std::strcmp(in.name, service) != 0) return 0;
        // Only matching calls advance namedSeen: with nth 2 the second call of that service fails,
        // however many others come between.
        hit = ++in.namedSeen == in.nth;
    } else {
        hit = in.calls == in.nth;
    }
    if (!hit) return 0;
    // Disarms after one hit, so cleanup that follows the failure runs normally.
    in.nth = 0;
    in.failed = service;
    return in.status;
}

void* allocate(std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p) {
        liveAllocations.fetch_add(1, std::memory_order_relaxed);
        const auto n = static_cast<int64_t>(bytes);
        int64_t seen = largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once n is stored or a size at least as
        // large is recorded.
        while (n > seen && !largestAllocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
    }
    return p;
}

void release(void* p) {
    if (!p) return;
    std::free(p);
    liveAllocations.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace zemfam

extern "C" {

void zemtest_reset(void) { tls = Injection{}; }

void zemtest_failNth(int64_t n, int32_t status) {
    tls = Injection{};
    tls.nth = n;
    tls.status = status;
}

void zemtest_failNamed(const char* service, int64_t n, int32_t status) {
    tls = Injection{};
    tls.nth = n;
    // Only the pointer is kept, so the string must outlive the arming.
    tls.name = service;
    tls.status = status;
}

int64_t zemtest_callCount(void) { return tls.calls; }

const char* zemtest_failedService(void) { return tls.failed; }

int64_t zemtest_liveAllocations(void) { return liveAllocations.load(std::memory_order_relaxed); }

// Reading restarts the peak at 0.
int64_t zemtest_largestAllocation(void) { return largestAllocation.exchange(0, std::memory_order_relaxed); }

}  // extern "C"
