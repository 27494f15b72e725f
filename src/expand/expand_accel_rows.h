// What Expand's row functions of every instruction set share (internal to
// src/expand/).
#pragma once

#include <cstdint>
#include <cstring>

#include "../frame/cpu.h"
#include "../frame/tuning.h"

#if ZEMPELC_X86_64
#  include <emmintrin.h>
#endif

// Rows of a block row that the vector rows store into straight from their
// registers; the rows below are copies of the first (frame/tuning.h).
constexpr int32_t kPelExpandDirectRows = kPelTuneExpandDirectRows;

// From this many bytes a row, the AVX2 and AVX-512 rows store only the first
// row of a block row from registers and copy the others from it with the C
// library's copy (frame/tuning.h, Tuning decisions E1).
constexpr int64_t kPelExpandCopiedRowBytes = kPelTuneExpandCopiedRowBytes;

#if ZEMPELC_X86_64
// n bytes with ordinary stores; short rows inline (a library call per row
// costs more than the copy). Where n is not a multiple of 16 the last piece
// is moved back to end at n and stores a few bytes a second time, with the
// same values, rather than leaving the tail to the reference row (Tuning
// decisions E2, bench/RESULTS.md).
inline void pelExpandCopyBytes(const unsigned char* from, unsigned char* to, int64_t n) {
    if (n > 256) {
        std::memcpy(to, from, static_cast<size_t>(n));
    } else if (n >= 16) {
        for (int64_t c = 0; c < n; c += 16) {
            const int64_t at = c + 16 <= n ? c : n - 16;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        }
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else {
        for (int64_t c = 0; c < n; ++c) to[c] = from[c];
    }
}

// Rows from..b-1 of a block row as copies of its first row (n bytes each),
// taken while that row is in the caches.
inline void pelExpandCopyDown(unsigned char* out, int64_t stride, int64_t n, int32_t from, int32_t b) {
    for (int32_t m = from; m < b; ++m) pelExpandCopyBytes(out, out + m * stride, n);
}
#endif

// How a register of V bytes (V / 16 lanes of 16 bytes) is made from V source
// pixels replicated A times, for each of the A registers of a group: a dword
// permutation brings the 16 source bytes a lane needs into that lane, then a
// byte shuffle inside each lane places them. `fits` is false if some lane
// would need a byte beyond its 16.
template <int A, int V>
struct PelExpandLanes {
    int32_t dwords[A][V / 4];
    int8_t bytes[A][V];
    bool fits;
};

template <int A, int V>
constexpr PelExpandLanes<A, V> pelExpandLanes() {
    PelExpandLanes<A, V> t{};
    t.fits = true;
    for (int k = 0; k < A; ++k)
        for (int l = 0; l < V / 16; ++l) {
            const int at = k * V + 16 * l;  // first output byte of the lane
            const int first = at / A / 4 < V / 4 - 4 ? at / A / 4 : V / 4 - 4;
            for (int q = 0; q < 4; ++q) t.dwords[k][4 * l + q] = first + q;
            for (int i = 0; i < 16; ++i) {
                const int byte = (at + i) / A - 4 * first;
                if (byte < 0 || byte > 15) t.fits = false;
                t.bytes[k][16 * l + i] = static_cast<int8_t>(byte);
            }
        }
    return t;
}
