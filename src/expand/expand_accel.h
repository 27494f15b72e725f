// The accelerated Expand kernel's pieces, reachable one by one so that tests
// can hold each against the portable kernel: the kernel with its choice of
// stores made by the caller (the accelerated entry chooses by size), and its
// row functions.
#pragma once

#include <zemfamily/zemfamily.h>

#include <cstdint>

#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "expand_reference.h"

enum class PelExpandStores {
    bySize,     // streaming stores for destinations larger than the caches
    cached,     // ordinary stores
    streaming,  // streaming stores for whole cache lines
};

// The stores chosen by size for a source of width x height pixels enlarged
// by (a, b): cached or streaming. Work split into parts keeps this choice for
// every part.
PelExpandStores pelExpandStoresFor8(int32_t width, int32_t height, int32_t a, int32_t b);

// Same inputs, work and answer as pelExpandAccel8.
int32_t pelExpandAccelUsing8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             PelExpandStores stores);

#if ZEMPELC_X86_64
// The x86-64 baseline (SSE2) and SSSE3 rows, for the factors named.
void pelExpandRow8Copy_Sse2(const PelExpandRows& rows, int32_t a, int32_t b);  // 1
void pelExpandRow8By2_Sse2(const PelExpandRows& rows, int32_t a, int32_t b);   // 2
void pelExpandRow8By3_Ssse3(const PelExpandRows& rows, int32_t a, int32_t b);  // 3
void pelExpandRow8By4_Sse2(const PelExpandRows& rows, int32_t a, int32_t b);   // 4
// 64-bit word stores, no vector registers: 1 to 16.
void pelExpandRow8Words_Sse2(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8Wide_Sse2(const PelExpandRows& rows, int32_t a, int32_t b);  // 16 and up

// AVX2 rows (32-byte registers): factors 1 to 4, and 16 and up (32-byte
// splats from 32 on).
void pelExpandRow8Copy_Avx2(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8By2_Avx2(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8By3_Avx2(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8By4_Avx2(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8Wide_Avx2(const PelExpandRows& rows, int32_t a, int32_t b);

// AVX-512BW rows (64-byte registers), factors 1 to 4.
void pelExpandRow8Copy_Avx512(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8By2_Avx512(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8By3_Avx512(const PelExpandRows& rows, int32_t a, int32_t b);
void pelExpandRow8By4_Avx512(const PelExpandRows& rows, int32_t a, int32_t b);

// One block row for destinations written with streaming stores: `groups`
// groups of 64 source pixels from `in`, to the b rows from `out`, `stride`
// bytes apart, each starting on a cache line; every store fills a whole
// line. Factors 1 to 4.
using PelExpandStreamFn = void (*)(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups,
                                   int32_t a, int32_t b);
void pelExpandStream8Copy_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                               int32_t b);
void pelExpandStream8By2_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                              int32_t b);
void pelExpandStream8By3_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                              int32_t b);
void pelExpandStream8By4_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                              int32_t b);
void pelExpandStream8Copy_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups,
                                 int32_t a, int32_t b);
void pelExpandStream8By2_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                                int32_t b);
void pelExpandStream8By3_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                                int32_t b);
void pelExpandStream8By4_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t a,
                                int32_t b);
#endif

#if ZEMPELC_X86_64
// The tier tables (see frame/tiers.h), keyed by the factor a: the row
// functions above for the factors each is made for, and the streaming rows.
extern const PelTierTable<PelExpandRowFn> kPelExpandRowTiers;
extern const PelTierTable<PelExpandStreamFn> kPelExpandStreamTiers;
#endif

// The row the accelerated entry uses for factor a on this processor; null
// where there is no accelerated entry.
PelExpandRowFn pelExpandRowFor8(int32_t a);
#if ZEMPELC_X86_64
// The streaming row for factor a on this processor; null where there is none.
PelExpandStreamFn pelExpandStreamFor8(int32_t a);
#endif
