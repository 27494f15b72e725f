// The accelerated Expand kernel's pieces, reachable one by one so that tests
// can hold each against the portable kernel: the kernel with its choice of
// stores made by the caller (the accelerated entry chooses by size), and its
// row functions.
#pragma once

#include <zemfamily/zemfamily.h>

#include <cstdint>

#include "../frame/cpu.h"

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

// Expand's row functions: the first destination row of a block row, each of
// the `width` source pixels `a` times. A plain C++ reference row and one row
// per instruction set and factor range, all with one signature and writing
// the reference's bytes, so that tests can hold each against the reference
// whatever processor the accelerated entry would pick on.
using PelExpandRowFn = void (*)(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);

void pelExpandRow8_C(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);  // any a >= 1

#if ZEMPELC_X86_64
// The x86-64 baseline (SSE2) and SSSE3 rows, for the factors named.
void pelExpandRow8Copy_Sse2(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);  // 1
void pelExpandRow8By2_Sse2(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);   // 2
void pelExpandRow8By3_Ssse3(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);  // 3
void pelExpandRow8By4_Sse2(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);   // 4
// 64-bit word stores, no vector registers: 1 to 16.
void pelExpandRow8Words_Sse2(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);
void pelExpandRow8Wide_Sse2(const unsigned char* in, unsigned char* out, int32_t width, int32_t a);  // 16 and up
#endif

// The row the accelerated entry uses for factor a on this processor; null
// where there is no accelerated entry.
PelExpandRowFn pelExpandRowFor8(int32_t a);
