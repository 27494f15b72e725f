// Compiler-specific forms in one place, so the sources build with GCC, Clang
// and MSVC (or clang-cl) alike.
#pragma once

#include <cstdint>

#if defined(_MSC_VER)
#  include <intrin.h>
#elif defined(__x86_64__)
#  include <cpuid.h>
#endif

#if defined(_MSC_VER) && !defined(__clang__)
// MSVC compiles any intrinsic without a per-function target.
#  define ZEMPELC_TARGET_SSSE3
#  define ZEMPELC_TARGET_AVX2
#  define ZEMPELC_TARGET_AVX512BW
#  define ZEMPELC_FLATTEN
#  define ZEMPELC_UNROLL(n)
#else
#  if defined(_MSC_VER) && (defined(__x86_64__) || defined(_M_X64))
// clang-cl's <immintrin.h> declares only the instruction sets enabled for the
// whole file; the accelerated kernels enable theirs per function, so the
// sets they use are declared here.
#    include <immintrin.h>
#    include <tmmintrin.h>
#    include <smmintrin.h>
#    include <avxintrin.h>
#    include <avx2intrin.h>
#    include <avx512fintrin.h>
#    include <avx512bwintrin.h>
#    include <avx512vlintrin.h>
#    include <avx512vlbwintrin.h>
#  endif
#  define ZEMPELC_TARGET_SSSE3 __attribute__((target("ssse3")))
#  define ZEMPELC_TARGET_AVX2 __attribute__((target("avx2")))
#  define ZEMPELC_TARGET_AVX512BW __attribute__((target("avx512f,avx512bw")))
// Everything inlined into the function, compiled for its target.
#  define ZEMPELC_FLATTEN __attribute__((flatten))
// Kept as written: the formatter would space the stringized `#text`.
// clang-format off
#  define ZEMPELC_PRAGMA(text) _Pragma(#text)
// clang-format on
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

// Number of trailing zero bits of a non-zero 32-bit word.
inline int pelTrailingZeros32(uint32_t v) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index = 0;
    _BitScanForward(&index, v);
    return static_cast<int>(index);
#else
    return __builtin_ctz(v);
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

#if defined(__x86_64__) || defined(_M_X64)
// CPUID leaf and subleaf: r[0..3] = EAX, EBX, ECX, EDX.
inline void pelCpuid(uint32_t leaf, uint32_t subleaf, uint32_t r[4]) {
#  if defined(_MSC_VER)
    int v[4];
    __cpuidex(v, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint32_t>(v[i]);
#  else
    __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
#  endif
}

// The register states the operating system saves (XCR0); only to be read
// when CPUID says OSXSAVE.
inline uint64_t pelXcr0() {
#  if defined(_MSC_VER)
    return _xgetbv(0);
#  else
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#  endif
}
#endif
