// Compiler-specific forms in one place, so the sources build with GCC, Clang
// and MSVC (or clang-cl) alike.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#  include <intrin.h>
// MSVC compiles any intrinsic without a per-function target.
#  define ZEMPELC_TARGET_SSSE3
#  define ZEMPELC_TARGET_AVX2
#  define ZEMPELC_TARGET_AVX512BW
#  define ZEMPELC_FLATTEN
#  define ZEMPELC_UNROLL(n)
#else
#  define ZEMPELC_TARGET_SSSE3 __attribute__((target("ssse3")))
#  define ZEMPELC_TARGET_AVX2 __attribute__((target("avx2")))
#  define ZEMPELC_TARGET_AVX512BW __attribute__((target("avx512f,avx512bw")))
// Everything inlined into the function, compiled for its target.
#  define ZEMPELC_FLATTEN __attribute__((flatten))
#  define ZEMPELC_PRAGMA(text) _Pragma(#text)
#  if defined(__clang__)
#    define ZEMPELC_UNROLL(n) ZEMPELC_PRAGMA(unroll n)
#  else
#    define ZEMPELC_UNROLL(n) ZEMPELC_PRAGMA(GCC unroll n)
#  endif
#endif

// Number of bits set in a 64-bit word.
inline int pelPopcount64(uint64_t v) {
#if defined(_MSC_VER) && !defined(__clang__)
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
#else
    return __builtin_popcountll(v);
#endif
}

// Reads a pointer-sized variable that another thread may replace at the same
// time with an atomic store; the value is either the old or the new one.
template <class T>
inline T pelLoadAcquire(const T* p) {
#if defined(_MSC_VER) && !defined(__clang__)
    // Aligned pointer loads are atomic on x86-64, and ordered like acquires.
    const T v = *static_cast<const volatile T*>(p);
    _ReadWriteBarrier();
    return v;
#else
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
#endif
}
