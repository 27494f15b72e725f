// Shared by the stand-in's sources: fault injection and allocation counting.
#pragma once

#include <cstdint>
#include <cstdlib>

#include <zemfamily/zemimg.h>

// The stand-in's one compiler-specific form (the library keeps its own in
// src/frame/compiler.h): rare paths kept out of the callers' fast paths.
#if defined(__GNUC__)
#  define ZEMFAMILY_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#  define ZEMFAMILY_NOINLINE __declspec(noinline)
#else
#  define ZEMFAMILY_NOINLINE
#endif

namespace zemfam {

// For a power of two p: its number of trailing zero bits (elsewhere than
// gcc and clang from the de Bruijn sequence 0x077CB531).
inline int log2OfPowerOfTwo(uint32_t p) {
#if defined(__GNUC__)
    return __builtin_ctz(p);
#else
    static const int8_t kPosition[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                         31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};
    return kPosition[(p * 0x077CB531u) >> 27];
#endif
}

}  // namespace zemfam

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

namespace zemfam {

// True exactly when a byte of one window's pixels is a byte of the other's,
// whatever their buffer origins and strides.
bool windowsMayShare(const ::qimg_window& a, const ::qimg_window& b);

// The usual answer before that one, without its general walk: true when
// both windows are ordinary (rows going down; width, height, stride below
// 2^30; pixels of 1 to 8 bytes) and the bytes from each one's first pixel
// to the end of its last row do not meet. False says nothing.
inline bool rangesApart(const ::qimg_window& a, const ::qimg_window& b) {
    constexpr uint32_t kSmall = uint32_t{1} << 30;
    const auto ordinary = [](const ::qimg_window& w) {
        return static_cast<uint32_t>(w.width - 1) < kSmall - 1 && static_cast<uint32_t>(w.height - 1) < kSmall - 1 &&
               static_cast<uint32_t>(w.stride - 1) < kSmall - 1 && static_cast<uint32_t>(w.pelSize - 1) < 8;
    };
    if (!ordinary(a) || !ordinary(b)) return false;
    const auto first = [](const ::qimg_window& w) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w.data));
    };
    const auto pastLast = [&first](const ::qimg_window& w) {
        return first(w) + (static_cast<uint64_t>(w.height - 1) * static_cast<uint32_t>(w.stride) +
                           static_cast<uint32_t>(w.width)) *
                              static_cast<uint32_t>(w.pelSize);
    };
    return pastLast(a) <= first(b) || pastLast(b) <= first(a);
}

}  // namespace zemfam
