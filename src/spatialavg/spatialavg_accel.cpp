// Accelerated Spatial-average kernel for x86-64 processors: SSE2 and SSSE3
// rows, AVX2 rows and wider ones with AVX-512BW, for block widths 1, 2, 3, 4 and 8 and areas
// the divider covers (see spatialavg_divide.h). The rows come from one rows
// function (see spatialavg_accel.h) chosen once per call for the block size
// and the processor. The AVX2 rows: sixteen
// destination pixels at a time: each of the b source rows of their blocks is
// reduced to sixteen 16-bit block-row sums in one register (a widening or a
// pairwise multiply-add) and the rows added, or, for blocks 3 and 4 wide,
// the rows' pair sums (a shuffle into pairs and singles, a pairwise
// multiply-add) are added and summed to block sums once (a multiply-add and
// a pack, or one round of pairwise sums); 8-wide blocks take a sum of
// absolute differences against zero a row. The sums are divided (a shift,
// or a 16-bit high multiply and a shift) and packed to bytes. Sums stay
// below 2^16, as the area is at most 256. Rows narrower than one group go in
// groups of eight on 128-bit registers, rows of 4 to 7 blocks 1, 2 or 4 wide
// in groups of four, narrower rows block by block. Blocks of 1 x 2 pixels
// are averaged in bytes, 32 at a time. The SSSE3 rows make every group of
// eight that way and store two groups at a time; the SSE2 rows do the same
// with byte masks, shifts and 16-bit multiply-adds in place of the byte
// multiply-adds, and word sums gathered by masks and word shuffles in place
// of the byte shuffle for 3-wide blocks.
//
// The last group of a row is moved back to end at the row's end and
// rewrites a few pixels with the same values, rather than leaving up to 15
// pixels to the reference rows (Tuning decisions A1, bench/RESULTS.md).
//
// The AVX-512BW rows do the same on 32 pixels a group, two groups a 64-byte
// store, write destinations of 2 MiB and more from sources below 32 MiB
// with streaming stores, and fetch source rows early on their own; they
// are the faster rows where the processor has them (Tuning decisions A2).
//
// Reading and writing: the kernel reads a group's blocks before writing its
// pixels, and the moved-back last group reads blocks again after pixels
// before it were written, which the window operation's in-place placements
// do not allow for. It therefore declines when the destination shares a
// byte with the blocks it reads, as it does for other factors, for areas
// the divider does not cover, and on other processors; the portable kernel
// then runs.
#include <zempelc/zempelc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "../frame/compiler.h"
#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "../frame/tuning.h"
#include "../frame/memory.h"
#include "spatialavg.h"
#include "spatialavg_accel.h"
#include "spatialavg_divide.h"

#if ZEMPELC_X86_64
#  include <immintrin.h>

namespace {

constexpr int64_t kGroup = 16;
constexpr int64_t kHalfGroup = 8;
// Sources of at least this many bytes have the next block row fetched early
// (the thresholds are in frame/tuning.h).
constexpr int64_t kFetchAheadBytes = kPelTuneAverageFetchAheadBytes;

ZEMPELC_TARGET_AVX2 inline __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
ZEMPELC_TARGET_AVX2 inline __m256i load32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Sixteen block sums over `rows` source rows (`stride` apart) from the
// a * 16 bytes at p, as 16-bit lanes in an order that depends on a only;
// restoreOrder() puts the quotients back in pixel order. Blocks 3 and 4
// wide add the rows' partial sums and reduce them once, not once a row:
// pair sums stay below 2^15 (510 * 64 for 4-wide blocks, 510 * 43 for
// 3-wide ones, the tallest the divider covers), block sums below 2^16, which
// the unsigned pack and the wrapping pair adds keep.
template <int A>
ZEMPELC_TARGET_AVX2 inline __m256i blockSums(const unsigned char* p, int64_t stride, int64_t rows) {
    if constexpr (A == 1) {
        __m256i sums = _mm256_cvtepu8_epi16(load16(p));
        for (int64_t k = 1; k < rows; ++k) sums = _mm256_add_epi16(sums, _mm256_cvtepu8_epi16(load16(p + k * stride)));
        return sums;
    } else if constexpr (A == 2) {
        const __m256i ones = _mm256_set1_epi8(1);
        __m256i sums = _mm256_maddubs_epi16(load32(p), ones);
        for (int64_t k = 1; k < rows; ++k)
            sums = _mm256_add_epi16(sums, _mm256_maddubs_epi16(load32(p + k * stride), ones));
        return sums;
    } else if constexpr (A == 3) {
        // Each 128-bit lane makes eight sums from 24 bytes: lane 0 from
        // bytes 0-23, lane 1 from 24-47. x holds a lane's bytes 0-15, y its
        // bytes 8-23 (three loads and two blends). A shuffle spreads each
        // block's three bytes over four (the fourth zero), blocks 0-3 of a
        // lane from x (bytes 0-11), blocks 4-7 from y (bytes 12-23 of the
        // lane, 4-15 of y); a multiply-add makes pair and single sums, added
        // over the rows; a second one sums them into a 32-bit lane; the pack
        // of blocks 0-3 and 4-7 of each lane is then in pixel order.
        const __m256i first = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                               5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m256i second = _mm256_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1, 4, 5, 6, -1,
                                                7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
        __m256i low = _mm256_setzero_si256(), high = low;
        for (int64_t k = 0; k < rows; ++k) {
            const unsigned char* q = p + k * stride;
            const __m256i v0 = load32(q), v1 = load32(q + 8), v2 = load32(q + 16);
            const __m256i x = _mm256_blend_epi32(v0, v1, 0xF0), y = _mm256_blend_epi32(v1, v2, 0xF0);
            low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_shuffle_epi8(x, first), ones8));
            high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_shuffle_epi8(y, second), ones8));
        }
        return _mm256_packus_epi32(_mm256_madd_epi16(low, ones16), _mm256_madd_epi16(high, ones16));
    } else if constexpr (A == 4) {
        // Pair sums of two registers added over the rows, then sums of
        // adjacent pairs within each 128-bit lane: the 64-bit quarters come
        // out as blocks 0-3, 8-11, 4-7, 12-15.
        const __m256i ones = _mm256_set1_epi8(1);
        __m256i s0 = _mm256_setzero_si256(), s1 = s0;
        for (int64_t k = 0; k < rows; ++k) {
            s0 = _mm256_add_epi16(s0, _mm256_maddubs_epi16(load32(p + k * stride), ones));
            s1 = _mm256_add_epi16(s1, _mm256_maddubs_epi16(load32(p + k * stride + 32), ones));
        }
        return _mm256_hadd_epi16(s0, s1);
    } else {
        // One sum of absolute differences against zero per 8 bytes, packed
        // twice, a row at a time (adding the 64-bit sums over the rows and
        // packing once measured slower): the 32-bit lanes come out as block
        // pairs 0-1, 4-5, 8-9, 12-13, 2-3, 6-7, 10-11, 14-15.
        static_assert(A == 8, "blocks 1, 2, 3, 4 or 8 wide");
        const __m256i zero = _mm256_setzero_si256();
        __m256i sums = zero;
        for (int64_t k = 0; k < rows; ++k) {
            __m256i s[4];
            for (int c = 0; c < 4; ++c) s[c] = _mm256_sad_epu8(load32(p + k * stride + 32 * int64_t{c}), zero);
            sums = _mm256_add_epi16(
                sums, _mm256_packs_epi32(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3])));
        }
        return sums;
    }
}

inline __m128i loadSse2(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

ZEMPELC_TARGET_SSSE3 inline __m128i loadSsse3(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight block-row sums as rowSums8 makes them, with SSE2 instructions only.
template <int A>
inline __m128i rowSums8Sse2(const unsigned char* p);

template <>
inline __m128i rowSums8Sse2<1>(const unsigned char* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Each 16-bit lane's two bytes added.
inline __m128i pairSums(__m128i v) {
    return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
}

template <>
inline __m128i rowSums8Sse2<2>(const unsigned char* p) {
    return pairSums(loadSse2(p));
}

// Pair sums, then adjacent pairs added into 32-bit lanes (at most 1020, so
// the signed pack keeps them).
// Three-pixel blocks without a byte shuffle: the 24 bytes widened to words
// in three registers, each word's sum with the next two (the words past a
// register's end from the next register). Every third of those sums (words
// 0, 3, 6 of the first, 1, 4, 7 of the second, 2, 5 of the third) is kept by
// masks, which leaves blocks 0, 3, 6, 1, 4, 7, 2, 5 in lanes 0 to 7; word
// shuffles within each half give 0, 1, 6, 3 | 4, 5, 2, 7, and lanes 2 and 6
// are swapped with the halves exchanged.
template <>
inline __m128i rowSums8Sse2<3>(const unsigned char* p) {
    const __m128i zero = _mm_setzero_si128();
    const auto widen = [zero](const unsigned char* q) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    };
    const auto sliding = [](__m128i x, __m128i next) {
        const __m128i one = _mm_or_si128(_mm_srli_si128(x, 2), _mm_slli_si128(next, 14));
        const __m128i two = _mm_or_si128(_mm_srli_si128(x, 4), _mm_slli_si128(next, 12));
        return _mm_add_epi16(_mm_add_epi16(x, one), two);
    };
    const __m128i u = widen(p), v = widen(p + 8), w = widen(p + 16);
    const __m128i kept = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(sliding(u, v), _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0)),
                     _mm_and_si128(sliding(v, w), _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1))),
        _mm_and_si128(sliding(w, zero), _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0)));
    const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(kept, _MM_SHUFFLE(1, 2, 3, 0)),
                                               _MM_SHUFFLE(1, 2, 3, 0));
    const __m128i exchanged = _mm_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i lanes26 = _mm_setr_epi16(0, 0, -1, 0, 0, 0, -1, 0);
    return _mm_or_si128(_mm_andnot_si128(lanes26, halves), _mm_and_si128(lanes26, exchanged));
}

template <>
inline __m128i rowSums8Sse2<4>(const unsigned char* p) {
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_packs_epi32(_mm_madd_epi16(pairSums(loadSse2(p)), ones),
                           _mm_madd_epi16(pairSums(loadSse2(p + 16)), ones));
}

template <>
inline __m128i rowSums8Sse2<8>(const unsigned char* p) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s[4];
    for (int k = 0; k < 4; ++k) s[k] = _mm_sad_epu8(loadSse2(p + 16 * int64_t{k}), zero);
    return _mm_packs_epi32(_mm_packs_epi32(s[0], s[1]), _mm_packs_epi32(s[2], s[3]));
}

// Eight block-row sums from the a * 8 bytes at p, for rows narrower than a
// group and for the SSSE3 rows, in pixel order (the same steps on 128-bit
// registers, SSSE3 instructions only, so that both tiers inline them).
template <int A>
ZEMPELC_TARGET_SSSE3 inline __m128i rowSums8(const unsigned char* p);

template <>
ZEMPELC_TARGET_SSSE3 inline __m128i rowSums8<1>(const unsigned char* p) {
    return rowSums8Sse2<1>(p);
}

template <>
ZEMPELC_TARGET_SSSE3 inline __m128i rowSums8<2>(const unsigned char* p) {
    return _mm_maddubs_epi16(loadSsse3(p), _mm_set1_epi8(1));
}

template <>
ZEMPELC_TARGET_SSSE3 inline __m128i rowSums8<3>(const unsigned char* p) {
    const __m128i x = loadSsse3(p), y = loadSsse3(p + 8);
    const __m128i pairsX = _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1);
    const __m128i pairsY = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 10, 11, 13, 14);
    const __m128i thirdX = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i thirdY = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1);
    const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(x, pairsX), _mm_shuffle_epi8(y, pairsY));
    const __m128i third = _mm_or_si128(_mm_shuffle_epi8(x, thirdX), _mm_shuffle_epi8(y, thirdY));
    return _mm_add_epi16(_mm_maddubs_epi16(pairs, _mm_set1_epi8(1)), third);
}

template <>
ZEMPELC_TARGET_SSSE3 inline __m128i rowSums8<8>(const unsigned char* p) {
    return rowSums8Sse2<8>(p);
}

template <int A>
ZEMPELC_TARGET_AVX2 inline __m256i restoreOrder(__m256i v) {
    if (A == 4) return _mm256_permute4x64_epi64(v, 0xD8);
    if (A == 8) return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    return v;
}

// Rows of fewer blocks than a group of eight (a tile of a block or two):
// block by block in scalar code, with the width and, for the common heights,
// the height known when compiled, and the area's divider instead of a
// division.
template <int A, int B>
inline void narrowRows(const PelSpatialAvgRows& g) {
    const int64_t rows = B > 0 ? B : g.b, ss = g.sourceStride;
    for (int64_t i = 0; i < g.height; ++i) {
        const unsigned char* blockRow = g.in + i * rows * ss;
        unsigned char* out = g.out + i * g.destinationStride;
        for (int64_t j = 0; j < g.width; ++j) {
            const unsigned char* block = blockRow + j * A;
            uint32_t sum = 0;
            for (int64_t k = 0; k < rows; ++k)
                for (int l = 0; l < A; ++l) sum += block[k * ss + l];
            out[j] = static_cast<unsigned char>(pelAreaDivide(sum, g.divider));
        }
    }
}

// The sixteen quotients of the blocks at p (block row of b source rows
// `stride` apart), as 16-bit lanes in pixel order. B is b when it is one of
// the common heights, 0 to take the run-time b.
template <int A, int B>
ZEMPELC_TARGET_AVX2 inline __m256i quotients(const unsigned char* p, int64_t stride, int64_t b, bool ahead,
                                             bool multiply, __m256i multiplier, __m128i shift) {
    const int64_t rows = B > 0 ? B : b;
    // The same blocks of the next block row are fetched early: each source
    // row is a run of its own, which the hardware prefetcher picks up late.
    // With eight rows and more it keeps up by itself, and for sources the
    // caches hold asking only costs time (`ahead` is false then).
    if (ahead && rows < 8)
        for (int64_t k = 0; k < rows; ++k)
            for (int64_t c = 0; c < int64_t{16} * A; c += 64)
                _mm_prefetch(reinterpret_cast<const char*>(p + (rows + k) * stride + c), _MM_HINT_T0);
    __m256i sums = blockSums<A>(p, stride, rows);
    if (multiply) sums = _mm256_mulhi_epu16(sums, multiplier);
    return restoreOrder<A>(_mm256_srl_epi16(sums, shift));
}

// The eight byte-pair sums of the 16 bytes at p (of the low 8, the rest
// zero, with `half`), with SSSE3's multiply-add or SSE2's masks.
ZEMPELC_TARGET_SSSE3 inline __m128i pairSumsSsse3(__m128i v) { return _mm_maddubs_epi16(v, _mm_set1_epi8(1)); }
ZEMPELC_TARGET_SSSE3 inline __m128i haddSsse3(__m128i x, __m128i y) { return _mm_hadd_epi16(x, y); }

template <bool Ssse3>
inline __m128i pairSums8(const unsigned char* p, bool half = false) {
    const __m128i v = half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)) : loadSse2(p);
    if constexpr (Ssse3) {
        return pairSumsSsse3(v);
    } else {
        return pairSums(v);
    }
}

// Adjacent 16-bit lanes of x, then of y, added (x's in the low half): with
// SSE2, into 32-bit lanes whose sums, below 2^16, are sign-extended from
// their low halves so that the signed pack keeps their bits.
template <bool Ssse3>
inline __m128i adjacentPairs(__m128i x, __m128i y) {
    if constexpr (Ssse3) {
        return haddSsse3(x, y);
    } else {
        const __m128i ones = _mm_set1_epi16(1);
        const auto words = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
        return _mm_packs_epi32(words(_mm_madd_epi16(x, ones)), words(_mm_madd_epi16(y, ones)));
    }
}

// The eight quotients of the blocks at p, in pixel order: the narrow rows'
// groups and the SSE rows', from the SSSE3 sums or (Ssse3 false) the SSE2
// ones. Compiled for the instruction set of the rows it is inlined into.
template <int A, int B, bool Ssse3 = true>
inline __m128i quotients8(const unsigned char* p, int64_t stride, int64_t b, bool multiply, __m128i multiplier,
                          __m128i shift) {
    const int64_t rows = B > 0 ? B : b;
    __m128i sums;
    if constexpr (A == 4 && Ssse3) {
        // Pair sums added over the rows (below 2^15, as in blockSums), then
        // adjacent pairs added once. (With SSE2 the one reduction, two
        // multiply-adds, four shifts and a pack, costs as much as what it
        // saves: no faster in paired runs at 256 x 256 and 1024 x 1024.)
        __m128i s0 = _mm_setzero_si128(), s1 = s0;
        for (int64_t k = 0; k < rows; ++k) {
            s0 = _mm_add_epi16(s0, pairSums8<Ssse3>(p + k * stride));
            s1 = _mm_add_epi16(s1, pairSums8<Ssse3>(p + k * stride + 16));
        }
        sums = adjacentPairs<Ssse3>(s0, s1);
    } else {
        const auto sumsAt = [](const unsigned char* at) {
            if constexpr (Ssse3) {
                return rowSums8<A>(at);
            } else {
                return rowSums8Sse2<A>(at);
            }
        };
        sums = sumsAt(p);
        for (int64_t k = 1; k < rows; ++k) sums = _mm_add_epi16(sums, sumsAt(p + k * stride));
    }
    if (multiply) sums = _mm_mulhi_epu16(sums, multiplier);
    return _mm_srl_epi16(sums, shift);
}

// The four quotients of the blocks at p in the low four 16-bit lanes, for
// rows of four to seven blocks (the last four moved back): 4 * a bytes a
// source row, blocks 1, 2 and 4 wide.
template <int A, int B, bool Ssse3 = true>
inline __m128i quotients4(const unsigned char* p, int64_t stride, int64_t b, bool multiply, __m128i multiplier,
                          __m128i shift) {
    static_assert(A == 1 || A == 2 || A == 4, "blocks 1, 2 or 4 wide");
    const int64_t rows = B > 0 ? B : b;
    __m128i s = _mm_setzero_si128();
    for (int64_t k = 0; k < rows; ++k) {
        const unsigned char* q = p + k * stride;
        if constexpr (A == 1) {
            int32_t four;
            std::memcpy(&four, q, sizeof four);
            s = _mm_add_epi16(s, _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()));
        } else if constexpr (A == 2) {
            s = _mm_add_epi16(s, pairSums8<Ssse3>(q, true));
        } else {
            s = _mm_add_epi16(s, pairSums8<Ssse3>(q));
        }
    }
    if constexpr (A == 4) s = adjacentPairs<Ssse3>(s, s);
    if (multiply) s = _mm_mulhi_epu16(s, multiplier);
    return _mm_srl_epi16(s, shift);
}

// Rows of four to seven blocks 1, 2 or 4 wide (a tile of a few blocks):
// four quotients at a time from 4 * a bytes a source row, the last four
// moved back to end at the row's end; narrower rows, and other block widths,
// block by block. Compiled for the instruction set of the rows it is inlined
// into.
template <int A, int B, bool Ssse3>
inline void narrowRowsVector(const PelSpatialAvgRows& g) {
    if constexpr (A == 1 || A == 2 || A == 4) {
        if (g.width >= 4) {
            const int64_t ss = g.sourceStride, ds = g.destinationStride, width = g.width, b = g.b;
            const bool multiply = g.divider.multiplier != 0;
            const __m128i multiplier = _mm_set1_epi16(static_cast<short>(g.divider.multiplier));
            const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(g.divider.shift));
            for (int64_t i = 0; i < g.height; ++i) {
                const unsigned char* blockRow = g.in + i * b * ss;
                unsigned char* row = g.out + i * ds;
                for (const int64_t at : {int64_t{0}, width - 4}) {
                    const __m128i q = quotients4<A, B, Ssse3>(blockRow + A * at, ss, b, multiply, multiplier, shift);
                    const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
                    std::memcpy(row + at, &four, sizeof four);
                }
            }
            return;
        }
    }
    narrowRows<A, B>(g);
}

// One group of sixteen pixels at `row` from the blocks at p: quarters 0 and
// 2 of the pack hold its bytes.
template <int A, int B>
ZEMPELC_TARGET_AVX2 inline void groupAvx2(const unsigned char* p, unsigned char* row, int64_t stride, int64_t b,
                                          bool ahead, bool multiply, __m256i multiplier, __m128i shift) {
    const __m256i q = quotients<A, B>(p, stride, b, ahead, multiply, multiplier, shift);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(bytes));
}

// The rows by their width, each kind in a loop of its own, decided once a
// call: rows of one group or two (the second moved back), as tiles of 64
// pixels make them, then take no per-row choice of path.
template <int A, int B>
ZEMPELC_TARGET_AVX2 ZEMPELC_FLATTEN void rowsAvx2(const PelSpatialAvgRows& g) {
    if (g.width < kHalfGroup) return narrowRowsVector<A, B, true>(g);
    // Locals, not the record's fields: the byte stores could alias those.
    const unsigned char* const in = g.in;
    unsigned char* const out = g.out;
    const int64_t ss = g.sourceStride, ds = g.destinationStride, width = g.width, height = g.height, b = g.b;
    const bool multiply = g.divider.multiplier != 0;
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(g.divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(g.divider.shift));
    const bool fetchAhead = static_cast<double>(A * width) * static_cast<double>(b * height) >= kFetchAheadBytes;
    const int64_t blockRowStride = b * ss;
    if (width < kGroup) {
        for (int64_t i = 0; i < height; ++i)
            for (int64_t j = 0; j < width; j += kHalfGroup) {
                const int64_t at = std::min(j, width - kHalfGroup);
                const __m128i q = quotients8<A, B>(in + i * blockRowStride + A * at, ss, b, multiply,
                                                   _mm256_castsi256_si128(multiplier), shift);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * ds + at), _mm_packus_epi16(q, q));
            }
        return;
    }
    if constexpr (A == 1 && B == 2) {
        // Means of two bytes straight in bytes: the rounded average less the
        // bit it rounded up.
        if (width >= 32) {
            const __m256i one = _mm256_set1_epi8(1);
            for (int64_t i = 0; i < height; ++i)
                for (int64_t c = 0; c < width; c += 32) {
                    const int64_t at = std::min(c, width - 32);
                    const unsigned char* blockRow = in + i * blockRowStride;
                    const __m256i x = load32(blockRow + at), y = load32(blockRow + ss + at);
                    const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(x, y),
                                                         _mm256_and_si256(_mm256_xor_si256(x, y), one));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * ds + at), mean);
                }
            return;
        }
    }
    if (width < 2 * kGroup) {
        for (int64_t i = 0; i < height; ++i) {
            const bool ahead = fetchAhead && i + 1 < height;
            const unsigned char* blockRow = in + i * blockRowStride;
            unsigned char* row = out + i * ds;
            groupAvx2<A, B>(blockRow, row, ss, b, ahead, multiply, multiplier, shift);
            if (width > kGroup)
                groupAvx2<A, B>(blockRow + A * (width - kGroup), row + width - kGroup, ss, b, ahead, multiply,
                                multiplier, shift);
        }
        return;
    }
    for (int64_t i = 0; i < height; ++i) {
        const unsigned char* blockRow = in + i * blockRowStride;
        unsigned char* row = out + i * ds;
        const bool ahead = fetchAhead && i + 1 < height;
        int64_t j = 0;
        // Two groups at a time: one pack and one 32-byte store.
        for (; j + 2 * kGroup <= width; j += 2 * kGroup) {
            const __m256i q0 = quotients<A, B>(blockRow + A * j, ss, b, ahead, multiply, multiplier, shift);
            const __m256i q1 = quotients<A, B>(blockRow + A * (j + kGroup), ss, b, ahead, multiply, multiplier, shift);
            // The pack works per 128-bit lane; the permutation restores order.
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + j), bytes);
        }
        for (; j < width; j += kGroup) {
            const int64_t at = std::min(j, width - kGroup);
            groupAvx2<A, B>(blockRow + A * at, row + at, ss, b, ahead, multiply, multiplier, shift);
        }
    }
}

// --- SSE2 and SSSE3: eight destination pixels a group, two a 16-byte store ---

// Rows of sixteen pixels and more in pairs of groups, the last pair moved
// back to end at the row's end; narrower rows in single groups likewise.
template <int A, int B, bool Ssse3>
inline void rows8(const PelSpatialAvgRows& g) {
    if (g.width < kHalfGroup) return narrowRowsVector<A, B, Ssse3>(g);
    const unsigned char* const in = g.in;
    unsigned char* const out = g.out;
    const int64_t ss = g.sourceStride, ds = g.destinationStride, width = g.width, height = g.height, b = g.b;
    const bool multiply = g.divider.multiplier != 0;
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(g.divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(g.divider.shift));
    for (int64_t i = 0; i < height; ++i) {
        const unsigned char* blockRow = in + i * b * ss;
        unsigned char* row = out + i * ds;
        if (width < kGroup) {
            for (int64_t j = 0; j < width; j += kHalfGroup) {
                const int64_t at = std::min(j, width - kHalfGroup);
                const __m128i q = quotients8<A, B, Ssse3>(blockRow + A * at, ss, b, multiply, multiplier, shift);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row + at), _mm_packus_epi16(q, q));
            }
            continue;
        }
        for (int64_t j = 0; j < width; j += kGroup) {
            const int64_t at = std::min(j, width - kGroup);
            const unsigned char* p = blockRow + A * at;
            const __m128i q0 = quotients8<A, B, Ssse3>(p, ss, b, multiply, multiplier, shift);
            const __m128i q1 = quotients8<A, B, Ssse3>(p + A * kHalfGroup, ss, b, multiply, multiplier, shift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at), _mm_packus_epi16(q0, q1));
        }
    }
}

template <int A, int B>
ZEMPELC_TARGET_SSSE3 ZEMPELC_FLATTEN void rowsSsse3(const PelSpatialAvgRows& g) {
    rows8<A, B, true>(g);
}

template <int A, int B>
ZEMPELC_FLATTEN void rowsSse2(const PelSpatialAvgRows& g) {
    rows8<A, B, false>(g);
}

// One tier's rows for blocks of width A by block height b: an instantiation
// for each common height, one for any other (B = 0).
template <PelSpatialAvgRowsFn R1, PelSpatialAvgRowsFn R2, PelSpatialAvgRowsFn R3, PelSpatialAvgRowsFn R4,
          PelSpatialAvgRowsFn R8, PelSpatialAvgRowsFn R0>
PelSpatialAvgRowsFn byHeight(int32_t b) {
    switch (b) {
        case 1: return R1;
        case 2: return R2;
        case 3: return R3;
        case 4: return R4;
        case 8: return R8;
        default: return R0;
    }
}

template <int A>
PelSpatialAvgRowsFn rowsForSse2(int32_t b) {
    return byHeight<rowsSse2<A, 1>, rowsSse2<A, 2>, rowsSse2<A, 3>, rowsSse2<A, 4>, rowsSse2<A, 8>, rowsSse2<A, 0>>(b);
}

template <int A>
PelSpatialAvgRowsFn rowsForSsse3(int32_t b) {
    return byHeight<rowsSsse3<A, 1>, rowsSsse3<A, 2>, rowsSsse3<A, 3>, rowsSsse3<A, 4>, rowsSsse3<A, 8>,
                    rowsSsse3<A, 0>>(b);
}

template <int A>
PelSpatialAvgRowsFn rowsFor(int32_t b) {
    return byHeight<rowsAvx2<A, 1>, rowsAvx2<A, 2>, rowsAvx2<A, 3>, rowsAvx2<A, 4>, rowsAvx2<A, 8>, rowsAvx2<A, 0>>(b);
}

// --- AVX-512BW: 32 destination pixels per group, two groups per store ---

constexpr int64_t kWideGroup = 32;
constexpr int64_t kBeyondCachesBytes = kPelTuneAverageBeyondCachesBytes;
constexpr int64_t kFetchAlongBytes = kPelTuneAverageFetchAlongBytes;
constexpr int64_t kStreamSourceBytes = kPelTuneAverageStreamSourceBytes;

ZEMPELC_TARGET_AVX512BW inline __m512i load64(const unsigned char* p) { return _mm512_loadu_si512(p); }

// The zero-masked forms with every lane selected are the plain instructions;
// the unmasked intrinsics start from an undefined register, which this
// compiler's headers write in a form it then warns about.
ZEMPELC_TARGET_AVX512BW inline __m512i broadcast128(__m128i x) {
    const __m512i wide = _mm512_zextsi128_si512(x);
    return _mm512_maskz_shuffle_i32x4(0xFFFF, wide, wide, 0);
}
ZEMPELC_TARGET_AVX512BW inline __m512i permute32(__m512i index, __m512i v) {
    return _mm512_maskz_permutexvar_epi32(0xFFFF, index, v);
}
ZEMPELC_TARGET_AVX512BW inline __m512i permute64(__m512i v0, __m512i index, __m512i v1) {
    return _mm512_maskz_permutex2var_epi64(0xFF, v0, index, v1);
}
ZEMPELC_TARGET_AVX512BW inline void store32(unsigned char* p, __m512i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_maskz_extracti64x4_epi64(0xF, v, 0));
}

// With `ahead`, each source row's bytes under the group in the next block
// row (`rows` rows further down) are fetched early, as in the AVX2 rows,
// just before the row itself is read. From eight rows on the next block row
// is more than the first-level cache holds beside what is being read, and
// each row is fetched 1 KiB further along instead (Tuning decisions A3,
// bench/RESULTS.md).
template <int A>
ZEMPELC_TARGET_AVX512BW inline void fetchBelow(const unsigned char* p, int64_t stride, int64_t rows, bool ahead) {
    if (!ahead) return;
    for (int64_t c = 0; c < int64_t{kWideGroup} * A; c += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(rows < 8 ? p + rows * stride + c : p + kFetchAlongBytes + c),
                     _MM_HINT_T0);
    }
}

// The 32 block sums of the blocks at p, as 16-bit lanes in an order that
// depends on A only (see storeOrder512), `rows` source rows `stride` apart.
template <int A>
ZEMPELC_TARGET_AVX512BW inline __m512i blockSums512(const unsigned char* p, int64_t stride, int64_t rows, bool ahead);

template <>
ZEMPELC_TARGET_AVX512BW inline __m512i blockSums512<1>(const unsigned char* p, int64_t stride, int64_t rows,
                                                       bool ahead) {
    __m512i s = _mm512_setzero_si512();
    for (int64_t k = 0; k < rows; ++k) {
        fetchBelow<1>(p + k * stride, stride, rows, ahead);
        s = _mm512_add_epi16(s, _mm512_cvtepu8_epi16(load32(p + k * stride)));
    }
    return s;
}

template <>
ZEMPELC_TARGET_AVX512BW inline __m512i blockSums512<2>(const unsigned char* p, int64_t stride, int64_t rows,
                                                       bool ahead) {
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i s = _mm512_setzero_si512();
    for (int64_t k = 0; k < rows; ++k) {
        fetchBelow<2>(p + k * stride, stride, rows, ahead);
        s = _mm512_add_epi16(s, _mm512_maddubs_epi16(load64(p + k * stride), ones));
    }
    return s;
}

// 96 bytes a row. Each 128-bit lane takes 24 of them, in two views of 16
// bytes (bytes 0-15 and 8-23 of its 24), gathered as 64-bit pieces from two
// overlapping loads; then the steps of the AVX2 rows: a shuffle spreads each
// block's three bytes over four and a multiply-add makes pair and single
// sums, here added over the rows first and summed to block sums once.
// Pair sums stay below 2^15 for the areas the divider covers (b <= 43).
template <>
ZEMPELC_TARGET_AVX512BW inline __m512i blockSums512<3>(const unsigned char* p, int64_t stride, int64_t rows,
                                                       bool ahead) {
    const __m512i lowView = _mm512_setr_epi64(0, 1, 3, 4, 6, 7, 13, 14);
    const __m512i highView = _mm512_setr_epi64(1, 2, 4, 5, 7, 12, 14, 15);
    const __m512i first = broadcast128(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    const __m512i second = broadcast128(_mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i low = _mm512_setzero_si512(), high = low;
    for (int64_t k = 0; k < rows; ++k) {
        fetchBelow<3>(p + k * stride, stride, rows, ahead);
        const __m512i v0 = load64(p + k * stride), v1 = load64(p + k * stride + 32);
        const __m512i x = permute64(v0, lowView, v1);
        const __m512i y = permute64(v0, highView, v1);
        low = _mm512_add_epi16(low, _mm512_maddubs_epi16(_mm512_shuffle_epi8(x, first), ones));
        high = _mm512_add_epi16(high, _mm512_maddubs_epi16(_mm512_shuffle_epi8(y, second), ones));
    }
    const __m512i ones16 = _mm512_set1_epi16(1);
    return _mm512_packus_epi32(_mm512_madd_epi16(low, ones16), _mm512_madd_epi16(high, ones16));
}

// 128 bytes a row: pair sums added over the rows (below 2^15 for b <= 64),
// then summed in fours; the pack leaves blocks 0-3 and 16-19 in lane 0, and
// so on.
template <>
ZEMPELC_TARGET_AVX512BW inline __m512i blockSums512<4>(const unsigned char* p, int64_t stride, int64_t rows,
                                                       bool ahead) {
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i s0 = _mm512_setzero_si512(), s1 = s0;
    for (int64_t k = 0; k < rows; ++k) {
        fetchBelow<4>(p + k * stride, stride, rows, ahead);
        s0 = _mm512_add_epi16(s0, _mm512_maddubs_epi16(load64(p + k * stride), ones));
        s1 = _mm512_add_epi16(s1, _mm512_maddubs_epi16(load64(p + k * stride + 64), ones));
    }
    const __m512i ones16 = _mm512_set1_epi16(1);
    return _mm512_packus_epi32(_mm512_madd_epi16(s0, ones16), _mm512_madd_epi16(s1, ones16));
}

// 256 bytes a row: one sum of absolute differences against zero per 8
// bytes, added over the rows, packed twice and put in pixel order.
template <>
ZEMPELC_TARGET_AVX512BW inline __m512i blockSums512<8>(const unsigned char* p, int64_t stride, int64_t rows,
                                                       bool ahead) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i s[4] = {zero, zero, zero, zero};
    for (int64_t k = 0; k < rows; ++k) {
        fetchBelow<8>(p + k * stride, stride, rows, ahead);
        for (int c = 0; c < 4; ++c)
            s[c] = _mm512_add_epi64(s[c], _mm512_sad_epu8(load64(p + k * stride + int64_t{64} * c), zero));
    }
    // Lane L now holds blocks 2L, 2L+1, 8+2L, 9+2L, 16+2L, 17+2L, 24+2L, 25+2L.
    const __m512i packed = _mm512_packus_epi32(_mm512_packus_epi32(s[0], s[1]), _mm512_packus_epi32(s[2], s[3]));
    const __m512i order = _mm512_set_epi16(31, 30, 23, 22, 15, 14, 7, 6, 29, 28, 21, 20, 13, 12, 5, 4, 27, 26, 19, 18,
                                           11, 10, 3, 2, 25, 24, 17, 16, 9, 8, 1, 0);
    return _mm512_permutexvar_epi16(order, packed);
}

// The 32-bit pieces of the pack of two groups' quotients, in pixel order:
// the pack interleaves the groups by 128-bit lane, and 4 x b sums come in
// fours from both halves of the group.
template <int A>
ZEMPELC_TARGET_AVX512BW inline __m512i storeOrder512() {
    if (A == 4) return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
}

// A mask of the first n of 64 bytes, 0 <= n < 64.
inline __mmask64 lowBytes(int64_t n) { return (uint64_t{1} << n) - 1; }

// What the rows of one call share: strides, block height and divider.
struct Wide {
    int64_t sourceStride, b;
    bool multiply;
    __m512i multiplier, order;
    __m128i shift;
};

template <int A, int B>
ZEMPELC_TARGET_AVX512BW inline __m512i quotients512(const Wide& w, const unsigned char* p, bool ahead) {
    const int64_t rows = B > 0 ? B : w.b;
    __m512i sums = blockSums512<A>(p, w.sourceStride, rows, ahead);
    if (w.multiply) sums = _mm512_mulhi_epu16(sums, w.multiplier);
    return _mm512_srl_epi16(sums, w.shift);
}

// The 64 destination pixels from column j on, from the block row at p.
template <int A, int B>
ZEMPELC_TARGET_AVX512BW inline __m512i pixels64(const Wide& w, const unsigned char* p, int64_t j, bool ahead) {
    if constexpr (A == 1 && B == 2) {
        // Means of two bytes straight in bytes: the rounded average less the
        // bit it rounded up.
        fetchBelow<2>(p + j, w.sourceStride, 2, ahead);
        fetchBelow<2>(p + j + w.sourceStride, w.sourceStride, 2, ahead);
        const __m512i x = load64(p + j), y = load64(p + w.sourceStride + j);
        return _mm512_sub_epi8(_mm512_avg_epu8(x, y), _mm512_and_si512(_mm512_xor_si512(x, y), _mm512_set1_epi8(1)));
    }
    const __m512i q0 = quotients512<A, B>(w, p + A * j, ahead);
    const __m512i q1 = quotients512<A, B>(w, p + A * (j + kWideGroup), ahead);
    return permute32(w.order, _mm512_packus_epi16(q0, q1));
}

template <int A, int B>
ZEMPELC_TARGET_AVX512BW ZEMPELC_FLATTEN void rowsAvx512(const PelSpatialAvgRows& g) {
    if (g.width < 2 * kWideGroup) return rowsAvx2<A, B>(g);
    // Blocks three pixels wide from sources beyond the caches: the AVX2
    // rows are faster there, these from the caches (Tuning decisions A4,
    // bench/RESULTS.md).
    if (A == 3 && static_cast<double>(A * g.width) * static_cast<double>(g.b * g.height) >= kBeyondCachesBytes)
        return rowsAvx2<A, B>(g);
    const unsigned char* const in = g.in;
    unsigned char* const out = g.out;
    const int64_t ss = g.sourceStride, ds = g.destinationStride, width = g.width, height = g.height;
    Wide w{ss,
           g.b,
           g.divider.multiplier != 0,
           _mm512_set1_epi16(static_cast<short>(g.divider.multiplier)),
           storeOrder512<A>(),
           _mm_cvtsi32_si128(static_cast<int>(g.divider.shift))};
    const double sourceBytes = static_cast<double>(A * width) * static_cast<double>(g.b * height);
    // Large destinations are written around the caches, in whole aligned
    // lines: their lines would be read in only to be overwritten, and they
    // would not stay cached for long anyway. Only rows that all start alike
    // within a line: with other strides every row starts and ends on a line
    // shared with the next, and streaming is slower than plain stores there.
    // And only from sources below 32 MiB, where it is faster (Tuning
    // decisions A5, bench/RESULTS.md).
    const bool stream = width >= int64_t{2} * 64 && ds % 64 == 0 &&
                        sourceBytes < static_cast<double>(kStreamSourceBytes) &&
                        static_cast<double>(width) * static_cast<double>(height) >=
                            static_cast<double>(kPelSpatialAvgStreamBytes);
    // Blocks of eight rows and more fetch ahead only from sources beyond the
    // caches: from the caches it is slower (Tuning decisions A6).
    const bool fetchAhead = sourceBytes >= static_cast<double>(g.b < 8 ? kFetchAheadBytes : kBeyondCachesBytes);
    const int64_t blockRowStride = g.b * ss;
    for (int64_t i = 0; i < height; ++i) {
        const unsigned char* blockRow = in + i * blockRowStride;
        unsigned char* row = out + i * ds;
        const bool ahead = fetchAhead && i + 1 < height;
        int64_t j = 0;
        if (stream) {
            // The bytes before the first 64-byte boundary and after the last
            // go with masked stores: a plain store into a streamed line
            // would read that line back in (Tuning decisions A5).
            const int64_t head = static_cast<int64_t>((64 - reinterpret_cast<uintptr_t>(row) % 64) % 64);
            if (head > 0) _mm512_mask_storeu_epi8(row, lowBytes(head), pixels64<A, B>(w, blockRow, 0, ahead));
            for (j = head; j + 64 <= width; j += 64)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(row + j), pixels64<A, B>(w, blockRow, j, ahead));
            if (j < width)
                _mm512_mask_storeu_epi8(row + width - 64, ~lowBytes(64 - (width - j)),
                                        pixels64<A, B>(w, blockRow, width - 64, ahead));
            continue;
        }
        for (; j + 64 <= width; j += 64) _mm512_storeu_si512(row + j, pixels64<A, B>(w, blockRow, j, ahead));
        for (; j < width; j += kWideGroup) {
            const int64_t at = std::min(j, width - kWideGroup);
            const __m512i q = quotients512<A, B>(w, blockRow + A * at, ahead);
            store32(row + at, permute32(w.order, _mm512_packus_epi16(q, q)));
        }
    }
    if (stream) _mm_sfence();  // the streamed lines before any later store
}

template <int A>
PelSpatialAvgRowsFn rowsFor512(int32_t b) {
    return byHeight<rowsAvx512<A, 1>, rowsAvx512<A, 2>, rowsAvx512<A, 3>, rowsAvx512<A, 4>, rowsAvx512<A, 8>,
                    rowsAvx512<A, 0>>(b);
}

}  // namespace

namespace {

const PelTierRow<PelSpatialAvgRowsForFn> kRows[] = {
    {"Rows8By1_Avx512", PelTier::avx512bw, 1, 1, rowsFor512<1>},
    {"Rows8By2_Avx512", PelTier::avx512bw, 2, 2, rowsFor512<2>},
    {"Rows8By3_Avx512", PelTier::avx512bw, 3, 3, rowsFor512<3>},
    {"Rows8By4_Avx512", PelTier::avx512bw, 4, 4, rowsFor512<4>},
    {"Rows8By8_Avx512", PelTier::avx512bw, 8, 8, rowsFor512<8>},
    {"Rows8By1_Avx2", PelTier::avx2, 1, 1, rowsFor<1>},
    {"Rows8By2_Avx2", PelTier::avx2, 2, 2, rowsFor<2>},
    {"Rows8By3_Avx2", PelTier::avx2, 3, 3, rowsFor<3>},
    {"Rows8By4_Avx2", PelTier::avx2, 4, 4, rowsFor<4>},
    {"Rows8By8_Avx2", PelTier::avx2, 8, 8, rowsFor<8>},
    {"Rows8By1_Ssse3", PelTier::ssse3, 1, 1, rowsForSsse3<1>},
    {"Rows8By2_Ssse3", PelTier::ssse3, 2, 2, rowsForSsse3<2>},
    {"Rows8By3_Ssse3", PelTier::ssse3, 3, 3, rowsForSsse3<3>},
    {"Rows8By4_Ssse3", PelTier::ssse3, 4, 4, rowsForSsse3<4>},
    {"Rows8By8_Ssse3", PelTier::ssse3, 8, 8, rowsForSsse3<8>},
    {"Rows8By1_Sse2", PelTier::sse2, 1, 1, rowsForSse2<1>},
    {"Rows8By2_Sse2", PelTier::sse2, 2, 2, rowsForSse2<2>},
    {"Rows8By3_Sse2", PelTier::sse2, 3, 3, rowsForSse2<3>},
    {"Rows8By4_Sse2", PelTier::sse2, 4, 4, rowsForSse2<4>},
    {"Rows8By8_Sse2", PelTier::sse2, 8, 8, rowsForSse2<8>},
};

}  // namespace

const PelTierTable<PelSpatialAvgRowsForFn> kPelSpatialAvgTiers{"Spatial average", "block width", 1, 9, kRows,
                                                               std::size(kRows)};

PelSpatialAvgRowsFn pelSpatialAvgRowsFor8(PelSpatialAvgRowsForFn rowsFor, int32_t a, int32_t b,
                                          PelAreaDivider* divider) {
    PelAreaDivider d{};
    if (!rowsFor || a < 1 || b < 1 || int64_t{a} * b > 256 || !pelAreaDividerFor(static_cast<uint32_t>(a * b), &d))
        return nullptr;
    if (divider) *divider = d;
    return rowsFor(b);
}

int32_t pelSpatialAvgAccel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    static const PelTierChoices<PelSpatialAvgRowsForFn> choices(kPelSpatialAvgTiers, pelCpuTier());
    PelAreaDivider divider{};
    const PelSpatialAvgRowsFn rows = pelSpatialAvgRowsFor8(choices(a), a, b, &divider);
    if (!rows) return QIP_E_NO_ACCEL;
    PelSpatialAvgRows g{static_cast<const unsigned char*>(source->data),
                        source->stride,
                        static_cast<unsigned char*>(destination->data),
                        destination->stride,
                        destination->width,
                        destination->height,
                        a,
                        b,
                        static_cast<uint32_t>(a * b),
                        divider};
    if (g.width <= 0 || g.height <= 0) return 0;
    if (pelShareByte(pelByteRows(g.in, a * g.width, g.b * g.height, g.sourceStride),
                     pelByteRows(g.out, g.width, g.height, g.destinationStride)))
        return QIP_E_NO_ACCEL;
    rows(g);
    return 0;
}

#else

int32_t pelSpatialAvgAccel8(const qimg_window*, qimg_window*, int32_t, int32_t) { return QIP_E_NO_ACCEL; }

#endif
