// Shared by the stand-in's sources: fault injection and allocation counting.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace zemfam {

#if defined(ZEMFAMILY_TESTING)
// The test variant (zemfamily_testing, see testing.cpp).

// Returns the injected failure for this call of the named service, or 0.
// Every service calls it first, so tests can fail any call.
int32_t fault(const char* service);

void* allocate(std::size_t bytes);
void release(void* p);
#else
// The shipped stand-in: no injection, allocations go straight to the heap.
inline int32_t fault(const char* /*service*/) { return 0; }
inline void* allocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
inline void release(void* p) { std::free(p); }
#endif

}  // namespace zemfam

struct qimg_window;

namespace zemfam {

// True exactly when a byte of one window's pixels is a byte of the other's,
// whatever their buffer origins and strides.
bool windowsMayShare(const ::qimg_window& a, const ::qimg_window& b);

}  // namespace zemfam
