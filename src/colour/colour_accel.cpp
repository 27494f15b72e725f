// The colour members' accelerated entries and their row functions for
// x86-64. Sample's rows pick the representative pixels with dword shuffles
// (4-byte pixels) or byte shuffles (3-byte ones); Expand's replicate a
// register of source pixels with one byte shuffle per output register and
// copy the first row of a block row to the others; Spatial average's gather
// the two pixels of each pair side by side with a byte shuffle, sum pairs
// into 16-bit lanes with a multiply-add, add the block's rows, fold pairs of
// pairs for blocks 4 wide, divide as frame/spatialavg_divide.h does and pack
// back; Transpose moves 4 x 4 blocks of 4-byte pixels with dword and qword
// unpacks (8 x 8 blocks in AVX2 registers, 3-byte pixels spread to dwords by
// a byte shuffle first). Every row hands the pixels too near its end for a whole register
// to the reference, so no row reads or writes beyond its own pixels. The
// entries decline (QIP_E_NO_ACCEL) where no row of this processor's tier
// fits (Expand takes every factor, running the reference where no row
// fits), and Spatial average also where the two windows share a byte (the
// rows store whole registers ahead of the kernel's order).
#include "colour_accel.h"

#include <zempelc/zempelc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "../expand/expand.h"
#include "../frame/compiler.h"
#include "../frame/memory.h"
#include "../spatialavg/spatialavg_divide.h"
#include "colour_kernels.h"

#if ZEMPELC_X86_64
#  include <emmintrin.h>
#  include <immintrin.h>
#  include <tmmintrin.h>

namespace {

// --- Sample ---------------------------------------------------------------

__m128i load128(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store128(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128 loadPs(const unsigned char* p) { return _mm_castsi128_ps(load128(p)); }

// 4-byte pixels, step 2: dwords 0 and 2 of each pair of registers.
void sampleRgbaStep2_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    int64_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128 x = loadPs(row + j * 8), y = loadPs(row + j * 8 + 16);
        store128(out + j * 4, _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))));
    }
    pelSampleRowOf<4>(row + j * 8, out + j * 4, count - j, 2);
}

// 4-byte pixels, step 4: dword 1 of each register.
void sampleRgbaStep4_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    int64_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const unsigned char* in = row + j * 16;
        const __m128 t01 = _mm_shuffle_ps(loadPs(in), loadPs(in + 16), _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 t23 = _mm_shuffle_ps(loadPs(in + 32), loadPs(in + 48), _MM_SHUFFLE(1, 1, 1, 1));
        store128(out + j * 4, _mm_castps_si128(_mm_shuffle_ps(t01, t23, _MM_SHUFFLE(2, 0, 2, 0))));
    }
    pelSampleRowOf<4>(row + j * 16, out + j * 4, count - j, 4);
}

// 8-byte pixels (16-bit RGBA), steps 2 and 4: the first or second qword
// of each block's first 16 bytes, two blocks a store.
template <int kStep>
void sampleRgba16_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    int64_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m128i x = load128(row + j * 8 * kStep), y = load128(row + (j + 1) * 8 * kStep);
        store128(out + j * 8, kStep == 2 ? _mm_unpacklo_epi64(x, y) : _mm_unpackhi_epi64(x, y));
    }
    pelSampleRowOf<8>(row + j * 8 * kStep, out + j * 8, count - j, kStep);
}

// 3-byte pixels, step 2: pixels 0, 2 and 4 of each 16 bytes, stored as 16
// bytes of which the next store overwrites the last 7.
ZEMPELC_TARGET_SSSE3 void sampleRgbStep2_Ssse3(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i pick = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    int64_t j = 0;
    for (; j + 6 <= count; j += 3) store128(out + j * 3, _mm_shuffle_epi8(load128(row + j * 6), pick));
    pelSampleRowOf<3>(row + j * 6, out + j * 3, count - j, 2);
}

ZEMPELC_TARGET_AVX2 void sampleRgbaStep2_Avx2(const unsigned char* row, unsigned char* out, int64_t count) {
    int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 x = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j * 8)));
        const __m256 y = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j * 8 + 32)));
        const __m256i s = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 4),
                            _mm256_permute4x64_epi64(s, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    sampleRgbaStep2_Sse2(row + j * 8, out + j * 4, count - j);
}

ZEMPELC_TARGET_AVX2 inline __m256 loadPs256(const unsigned char* p) {
    return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// 4-byte pixels, step 4: dword 1 of each 16-byte block, two blocks a
// register, put back in order by one dword permutation.
ZEMPELC_TARGET_AVX2 void sampleRgbaStep4_Avx2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const unsigned char* in = row + j * 16;
        const __m256 t01 = _mm256_shuffle_ps(loadPs256(in), loadPs256(in + 32), _MM_SHUFFLE(1, 1, 1, 1));
        const __m256 t23 = _mm256_shuffle_ps(loadPs256(in + 64), loadPs256(in + 96), _MM_SHUFFLE(1, 1, 1, 1));
        const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 4), _mm256_permutevar8x32_epi32(r, order));
    }
    sampleRgbaStep4_Sse2(row + j * 16, out + j * 4, count - j);
}

// --- Expand ---------------------------------------------------------------

// The byte shuffles of one group: 16 / C source pixels of C bytes, each A
// times, in R registers.
template <int C, int A>
struct ExpandShuffles {
    static constexpr int kPixels = 16 / C, kInBytes = kPixels * C, kOutBytes = kInBytes * A;
    static constexpr int kRegisters = (kOutBytes + 15) / 16;
    std::array<std::array<signed char, 16>, kRegisters> t{};
    constexpr ExpandShuffles() {
        for (int r = 0; r < kRegisters; ++r)
            for (int i = 0; i < 16; ++i) {
                const int o = r * 16 + i;
                t[size_t(r)][size_t(i)] = static_cast<signed char>(o < kOutBytes ? o / C / A * C + o % C : -1);
            }
    }
};

template <int C, int A>
ZEMPELC_TARGET_SSSE3 void expandRows_Ssse3(const PelExpandRows& rows, int32_t, int32_t b) {
    using S = ExpandShuffles<C, A>;
    static constexpr S kShuffles{};
    __m128i table[S::kRegisters];
    for (int r = 0; r < S::kRegisters; ++r)
        table[r] = load128(reinterpret_cast<const unsigned char*>(kShuffles.t[size_t(r)].data()));
    const int64_t inRow = int64_t{rows.width} * C, outRow = inRow * A;
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * rows.stride;
        int64_t j = 0;  // source bytes done
        for (; j + 16 <= inRow && j * A + S::kRegisters * 16 <= outRow; j += S::kInBytes) {
            const __m128i v = load128(in + j);
            for (int r = 0; r < S::kRegisters; ++r)
                store128(out + j * A + int64_t{16} * r, _mm_shuffle_epi8(v, table[r]));
        }
        const PelExpandRows tail{in + j, 0, out + j * A, 0, rows.width - static_cast<int32_t>(j / C), 1};
        pelcExpandRow_C<C>(tail, A, 1);
        for (int32_t m = 1; m < b; ++m) std::memcpy(out + m * rows.stride, out, static_cast<size_t>(outRow));
    }
}

// The AVX2 form: groups of G source pixels whose G * C * A output bytes are
// whole 32-byte registers. Each lane of an output register picks its 16
// bytes with a byte shuffle from the 16 source bytes at its own offset
// (loaded into that lane), so no shuffle crosses lanes.
template <int C, int A>
struct ExpandShuffles256 {
    static constexpr int kPixels = 32 / (C * A % 32 == 0   ? 32
                                         : C * A % 16 == 0 ? 16
                                         : C * A % 8 == 0  ? 8
                                         : C * A % 4 == 0  ? 4
                                         : C * A % 2 == 0  ? 2
                                                           : 1);
    static constexpr int kInBytes = kPixels * C, kOutBytes = kInBytes * A, kRegisters = kOutBytes / 32;
    std::array<std::array<int, 2>, kRegisters> offset{};
    std::array<std::array<signed char, 32>, kRegisters> t{};
    int readSpan = kInBytes;  // source bytes a group reads or writes for (at least its own)
    constexpr ExpandShuffles256() {
        for (int r = 0; r < kRegisters; ++r)
            for (int lane = 0; lane < 2; ++lane) {
                const int o0 = r * 32 + lane * 16, first = o0 / C / A * C;
                offset[size_t(r)][size_t(lane)] = first;
                readSpan = std::max(readSpan, first + 16);
                for (int i = 0; i < 16; ++i) {
                    const int o = o0 + i;
                    t[size_t(r)][size_t(lane) * 16 + size_t(i)] = static_cast<signed char>(o / C / A * C + o % C -
                                                                                           first);
                }
            }
    }
};

template <int C, int A>
ZEMPELC_TARGET_AVX2 void expandRows_Avx2(const PelExpandRows& rows, int32_t, int32_t b) {
    using S = ExpandShuffles256<C, A>;
    static constexpr S kShuffles{};
    static_assert(S::kRegisters >= 1 && S::kOutBytes % 32 == 0, "whole registers a group");
    __m256i table[S::kRegisters];
    for (int r = 0; r < S::kRegisters; ++r)
        table[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kShuffles.t[size_t(r)].data()));
    const int64_t inRow = int64_t{rows.width} * C, outRow = inRow * A;
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * rows.stride;
        int64_t j = 0;  // source bytes done
        for (; j + kShuffles.readSpan <= inRow; j += S::kInBytes)
            for (int r = 0; r < S::kRegisters; ++r) {
                const __m256i v = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(load128(in + j + kShuffles.offset[size_t(r)][0])),
                    load128(in + j + kShuffles.offset[size_t(r)][1]), 1);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * A + int64_t{32} * r),
                                    _mm256_shuffle_epi8(v, table[r]));
            }
        const PelExpandRows tail{in + j, 0, out + j * A, 0, rows.width - static_cast<int32_t>(j / C), 1};
        pelcExpandRow_C<C>(tail, A, 1);
        for (int32_t m = 1; m < b; ++m) std::memcpy(out + m * rows.stride, out, static_cast<size_t>(outRow));
    }
}

// --- Spatial average ------------------------------------------------------

// The pair shuffle of a group for blocks A wide: 16-bit lane L of the
// multiply-add is the sum of the two pixels of a pair, channel by channel;
// for A = 4 lanes 4 to 7 hold the block's second pair. kGroup pixels a group
// (kGroup * C <= 16 bytes read), kOut destination pixels from two (A = 2) or
// four (A = 4) groups, whose kOut * C bytes the compaction puts first.
template <int C, int A>
struct AverageShuffles {
    static constexpr int kGroup = C == 2 ? 8 : 4, kInBytes = kGroup * C, kGroups = A == 2 ? 2 : 4;
    static constexpr int kOut = kGroups * kGroup / A;
    std::array<signed char, 16> pairs{}, compact{};
    constexpr AverageShuffles() {
        for (int lane = 0; lane < 8; ++lane) {
            int first = -1;
            if (A == 2) {
                const int k = lane / C, c = lane % C;
                if (k < kGroup / 2) first = 2 * k * C + c;
            } else {
                const int l = lane % 4, k = l / C, c = l % C;
                if (k < kGroup / 4) first = (4 * k + (lane < 4 ? 0 : 2)) * C + c;
            }
            pairs[static_cast<size_t>(lane) * 2] = static_cast<signed char>(first);
            pairs[static_cast<size_t>(lane) * 2 + 1] = static_cast<signed char>(first < 0 ? -1 : first + C);
        }
        // Packed bytes: 8 lanes a group pair for A = 2, 4 a group for A = 4,
        // of which the first (pixels per group * C) are pixels.
        const int span = A == 2 ? 8 : 4, valid = kGroup / A * C;
        int n = 0;
        for (int i = 0; i < 16; ++i)
            if (i % span < valid) compact[size_t(n++)] = static_cast<signed char>(i);
        for (; n < 16; ++n) compact[size_t(n)] = -1;
    }
};

// Sums divided: a shift, or a multiply-high and a shift (spatialavg_divide.h).
template <bool kMultiply>
ZEMPELC_TARGET_SSSE3 inline __m128i divided(__m128i sum, __m128i multiplier, __m128i shift) {
    return _mm_srl_epi16(kMultiply ? _mm_mulhi_epu16(sum, multiplier) : sum, shift);
}
template <bool kMultiply>
ZEMPELC_TARGET_AVX2 inline __m256i divided(__m256i sum, __m256i multiplier, __m128i shift) {
    return _mm256_srl_epi16(kMultiply ? _mm256_mulhi_epu16(sum, multiplier) : sum, shift);
}

// One block row's sum of the group at p: B rows (0: g.b rows).
template <int B>
ZEMPELC_TARGET_SSSE3 inline __m128i pairSums(const unsigned char* p, int64_t stride, int32_t b, __m128i pairs) {
    const __m128i ones = _mm_set1_epi8(1);
    __m128i s = _mm_setzero_si128();
    const int32_t rows = B == 0 ? b : B;
    for (int32_t r = 0; r < rows; ++r)
        s = _mm_add_epi16(s, _mm_maddubs_epi16(_mm_shuffle_epi8(load128(p + r * stride), pairs), ones));
    return s;
}
template <int B>
ZEMPELC_TARGET_AVX2 inline __m256i pairSums(const unsigned char* lo, const unsigned char* hi, int64_t stride,
                                            int32_t b, __m256i pairs) {
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i s = _mm256_setzero_si256();
    const int32_t rows = B == 0 ? b : B;
    for (int32_t r = 0; r < rows; ++r) {
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(load128(lo + r * stride)),
                                                  load128(hi + r * stride), 1);
        s = _mm256_add_epi16(s, _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, pairs), ones));
    }
    return s;
}

// The rows for blocks of A x B (B 0: any height), 128 bits at a time: each
// step reads kGroups groups and writes kOut pixels.
template <int C, int A, int B, bool kMultiply>
ZEMPELC_TARGET_SSSE3 void averageRowsOf_Ssse3(const PelSpatialAvgRows& g) {
    using S = AverageShuffles<C, A>;
    static constexpr S kShuffles{};
    const __m128i pairs = load128(reinterpret_cast<const unsigned char*>(kShuffles.pairs.data()));
    const __m128i compact = load128(reinterpret_cast<const unsigned char*>(kShuffles.compact.data()));
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(g.divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(g.divider.shift));
    const int64_t inRow = g.width * A * C, outRow = g.width * C;
    const int64_t readSpan = (S::kGroups - 1) * S::kInBytes + 16;
    for (int64_t i = 0; i < g.height; ++i) {
        const unsigned char* in = g.in + i * g.b * g.sourceStride;
        unsigned char* out = g.out + i * g.destinationStride;
        int64_t j = 0;  // destination pixels done
        for (; j * A * C + readSpan <= inRow && j * C + 16 <= outRow; j += S::kOut) {
            __m128i sums[S::kGroups];
            for (int k = 0; k < S::kGroups; ++k) {
                __m128i s = pairSums<B>(in + j * A * C + k * S::kInBytes, g.sourceStride, g.b, pairs);
                if (A == 4) s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
                sums[k] = divided<kMultiply>(s, multiplier, shift);
            }
            const __m128i packed = A == 2 ? _mm_packus_epi16(sums[0], sums[1])
                                          : _mm_packus_epi16(_mm_unpacklo_epi64(sums[0], sums[1]),
                                                             _mm_unpacklo_epi64(sums[2], sums[3]));
            store128(out + j * C, C == 3 ? _mm_shuffle_epi8(packed, compact) : packed);
        }
        pelSpatialAvgBlocks<uint32_t, int64_t, C>(in + j * A * C, g.sourceStride, out + j * C, 0, g.width - j, 1, g.a,
                                                  g.b);
    }
}

// The same, 256 bits at a time: the low lanes take the groups of one step,
// the high lanes those of the next; each lane packs, compacts and stores as
// above. Rows too short for a step of both halves go to the 128-bit rows.
template <int C, int A, int B, bool kMultiply>
ZEMPELC_TARGET_AVX2 void averageRowsOf_Avx2(const PelSpatialAvgRows& g) {
    using S = AverageShuffles<C, A>;
    static constexpr S kShuffles{};
    const __m128i pairs128 = load128(reinterpret_cast<const unsigned char*>(kShuffles.pairs.data()));
    const __m256i pairs = _mm256_broadcastsi128_si256(pairs128);
    const __m256i compact = _mm256_broadcastsi128_si256(
        load128(reinterpret_cast<const unsigned char*>(kShuffles.compact.data())));
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(g.divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(g.divider.shift));
    const int64_t inRow = g.width * A * C, outRow = g.width * C;
    const int64_t stepIn = S::kOut * A * C, outBytes = S::kOut * C;
    const int64_t readSpan = stepIn + (S::kGroups - 1) * S::kInBytes + 16;
    for (int64_t i = 0; i < g.height; ++i) {
        const unsigned char* in = g.in + i * g.b * g.sourceStride;
        unsigned char* out = g.out + i * g.destinationStride;
        int64_t j = 0;
        if (S::kInBytes == 16 && A == 2) {
            // Groups side by side in memory (2 and 4 channels): two groups
            // a 32-byte load, packed out of order and put back in order.
            for (; j * A * C + 64 <= inRow && j * C + 32 <= outRow; j += 2 * S::kOut) {
                const unsigned char* p = in + j * A * C;
                const int64_t ahead = std::min<int64_t>(512, inRow - j * A * C - 1);
                __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
                const int32_t rows = B == 0 ? g.b : B;
                for (int32_t r = 0; r < rows; ++r) {
                    const unsigned char* q = p + r * g.sourceStride;
                    // Each block row's lines a few steps ahead, within the row.
                    _mm_prefetch(reinterpret_cast<const char*>(q + ahead), _MM_HINT_T0);
                    const __m256i ones = _mm256_set1_epi8(1);
                    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
                    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
                    s0 = _mm256_add_epi16(s0, _mm256_maddubs_epi16(_mm256_shuffle_epi8(v0, pairs), ones));
                    s1 = _mm256_add_epi16(s1, _mm256_maddubs_epi16(_mm256_shuffle_epi8(v1, pairs), ones));
                }
                const __m256i packed = _mm256_packus_epi16(divided<kMultiply>(s0, multiplier, shift),
                                                           divided<kMultiply>(s1, multiplier, shift));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * C),
                                    _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
            }
        }
        for (; j * A * C + readSpan <= inRow && j * C + outBytes + 16 <= outRow; j += 2 * S::kOut) {
            __m256i sums[S::kGroups];
            for (int k = 0; k < S::kGroups; ++k) {
                const unsigned char* p = in + j * A * C + k * S::kInBytes;
                __m256i s = pairSums<B>(p, p + stepIn, g.sourceStride, g.b, pairs);
                if (A == 4) s = _mm256_add_epi16(s, _mm256_srli_si256(s, 8));
                sums[k] = divided<kMultiply>(s, multiplier, shift);
            }
            __m256i packed = A == 2 ? _mm256_packus_epi16(sums[0], sums[1])
                                    : _mm256_packus_epi16(_mm256_unpacklo_epi64(sums[0], sums[1]),
                                                          _mm256_unpacklo_epi64(sums[2], sums[3]));
            if (C == 3) packed = _mm256_shuffle_epi8(packed, compact);
            store128(out + j * C, _mm256_castsi256_si128(packed));
            store128(out + j * C + outBytes, _mm256_extracti128_si256(packed, 1));
        }
        PelSpatialAvgRows rest = g;
        rest.in = in + j * A * C;
        rest.out = out + j * C;
        rest.width = g.width - j;
        rest.height = 1;
        averageRowsOf_Ssse3<C, A, B, kMultiply>(rest);
    }
}

// Square blocks of power-of-two areas (2 x 2, 4 x 4) with the height and
// the shift fixed; any other height with the divider's multiply.
template <int C, int A>
ZEMPELC_TARGET_SSSE3 void averageRows_Ssse3(const PelSpatialAvgRows& g) {
    if (g.b == A && g.divider.multiplier == 0) return averageRowsOf_Ssse3<C, A, A, false>(g);
    if (g.divider.multiplier == 0) return averageRowsOf_Ssse3<C, A, 0, false>(g);
    averageRowsOf_Ssse3<C, A, 0, true>(g);
}
template <int C, int A>
ZEMPELC_TARGET_AVX2 void averageRows_Avx2(const PelSpatialAvgRows& g) {
    if (g.b == A && g.divider.multiplier == 0) return averageRowsOf_Avx2<C, A, A, false>(g);
    if (g.divider.multiplier == 0) return averageRowsOf_Avx2<C, A, 0, false>(g);
    averageRowsOf_Avx2<C, A, 0, true>(g);
}

// --- Transpose ------------------------------------------------------------

// 4-byte pixels: 16 x 16 tiles of 4 x 4 blocks; the edges of the region not
// covered by whole blocks go to the reference.
void transposeRgba_Sse2(int64_t width, int64_t height, int64_t ss, int64_t ds, const unsigned char* src,
                        unsigned char* dst) {
    const int64_t w4 = width / 4 * 4, h4 = height / 4 * 4;
    for (int64_t i0 = 0; i0 < h4; i0 += 16)
        for (int64_t j0 = 0; j0 < w4; j0 += 16)
            for (int64_t i = i0; i < i0 + 16 && i < h4; i += 4)
                for (int64_t j = j0; j < j0 + 16 && j < w4; j += 4) {
                    const unsigned char* s = src + i * ss + j * 4;
                    const __m128i r0 = load128(s), r1 = load128(s + ss), r2 = load128(s + 2 * ss),
                                  r3 = load128(s + 3 * ss);
                    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
                    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
                    unsigned char* d = dst + j * ds + i * 4;
                    store128(d, _mm_unpacklo_epi64(t0, t1));
                    store128(d + ds, _mm_unpackhi_epi64(t0, t1));
                    store128(d + 2 * ds, _mm_unpacklo_epi64(t2, t3));
                    store128(d + 3 * ds, _mm_unpackhi_epi64(t2, t3));
                }
    // The columns right of the blocks, then the rows below them.
    if (w4 < width) pelcTransposeRows_C<4>(width - w4, h4, ss, ds, src + w4 * 4, dst + w4 * ds);
    if (h4 < height) pelcTransposeRows_C<4>(width, height - h4, ss, ds, src + h4 * ss, dst + h4 * 4);
}

ZEMPELC_TARGET_SSSE3 inline __m128i load12(const unsigned char* p, __m128i spread) {
    uint64_t lo = 0;
    uint32_t hi = 0;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 4);
    return _mm_shuffle_epi8(
        _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(lo)), _mm_cvtsi32_si128(static_cast<int>(hi))),
        spread);
}

ZEMPELC_TARGET_SSSE3 inline void store12(unsigned char* p, __m128i v, __m128i pack) {
    const __m128i packed = _mm_shuffle_epi8(v, pack);
    const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(packed));
    const auto hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(p, &lo, 8);
    std::memcpy(p + 8, &hi, 4);
}

// 3-byte pixels: the same blocks, each row's 12 bytes spread to dwords by a
// byte shuffle, transposed as dwords and packed back; rows are moved as 8 +
// 4 bytes, so nothing beyond a block is read or written.
ZEMPELC_TARGET_SSSE3 void transposeRgb_Ssse3(int64_t width, int64_t height, int64_t ss, int64_t ds,
                                             const unsigned char* src, unsigned char* dst) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const int64_t w4 = width / 4 * 4, h4 = height / 4 * 4;
    for (int64_t i0 = 0; i0 < h4; i0 += 16)
        for (int64_t j0 = 0; j0 < w4; j0 += 16)
            for (int64_t i = i0; i < i0 + 16 && i < h4; i += 4)
                for (int64_t j = j0; j < j0 + 16 && j < w4; j += 4) {
                    const unsigned char* s = src + i * ss + j * 3;
                    const __m128i r0 = load12(s, spread), r1 = load12(s + ss, spread);
                    const __m128i r2 = load12(s + 2 * ss, spread), r3 = load12(s + 3 * ss, spread);
                    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
                    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
                    unsigned char* d = dst + j * ds + i * 3;
                    store12(d, _mm_unpacklo_epi64(t0, t1), pack);
                    store12(d + ds, _mm_unpackhi_epi64(t0, t1), pack);
                    store12(d + 2 * ds, _mm_unpacklo_epi64(t2, t3), pack);
                    store12(d + 3 * ds, _mm_unpackhi_epi64(t2, t3), pack);
                }
    if (w4 < width) pelcTransposeRows_C<3>(width - w4, h4, ss, ds, src + w4 * 3, dst + w4 * ds);
    if (h4 < height) pelcTransposeRows_C<3>(width, height - h4, ss, ds, src + h4 * ss, dst + h4 * 3);
}

// The 8 x 8 dword transpose of rows v[0..7] (each 8 dwords) in registers.
ZEMPELC_TARGET_AVX2 inline void transpose8x8(__m256i v[8]) {
    __m256i t[8], u[8];
    for (size_t k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_epi32(v[2 * k], v[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_epi32(v[2 * k], v[2 * k + 1]);
    }
    for (size_t k = 0; k < 2; ++k) {
        u[4 * k] = _mm256_unpacklo_epi64(t[4 * k], t[4 * k + 2]);
        u[4 * k + 1] = _mm256_unpackhi_epi64(t[4 * k], t[4 * k + 2]);
        u[4 * k + 2] = _mm256_unpacklo_epi64(t[4 * k + 1], t[4 * k + 3]);
        u[4 * k + 3] = _mm256_unpackhi_epi64(t[4 * k + 1], t[4 * k + 3]);
    }
    for (size_t k = 0; k < 4; ++k) {
        v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
        v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
    }
}

// The tiles of the AVX2 transposes: strips of kStripColumns source columns
// (as many destination rows, which stay in the TLB and the caches while a
// strip is walked down), cut into tiles of kTileRows source rows, so that
// each destination row of a tile gets kTileRows * C contiguous bytes (whole
// cache lines for 4-byte pixels) before the next destination row is begun.
// Measured at 1920 x 1080 and 4096 x 4096: strips of 256 took half the time
// of whole-width tiles at the first size.
constexpr int64_t kTileRows = 32, kStripColumns = 256;

// 8 x 8 blocks transposed in registers, the blocks of a tile taken down its
// columns; the edges not covered by whole blocks go to the reference.
// 4-byte pixels move as they are. 3-byte ones: each source row's 24 bytes
// read as two overlapping 16-byte loads (pixels 0-3 and 4-7 in the two
// lanes), spread to dwords by a byte shuffle, transposed as dwords, packed
// back to 24 bytes and stored as 16 + 8, so nothing beyond a block is read
// or written.
template <int C>
ZEMPELC_TARGET_AVX2 void transposeRows_Avx2(int64_t width, int64_t height, int64_t ss, int64_t ds,
                                            const unsigned char* src, unsigned char* dst) {
    static_assert(C == 3 || C == 4, "3- and 4-byte pixels");
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const int64_t w8 = width / 8 * 8, h8 = height / 8 * 8;
    for (int64_t j0 = 0; j0 < w8; j0 += kStripColumns)
        for (int64_t i0 = 0; i0 < h8; i0 += kTileRows) {
            const int64_t i1 = std::min(h8, i0 + kTileRows), j1 = std::min(w8, j0 + kStripColumns);
            for (int64_t j = j0; j < j1; j += 8)
                for (int64_t i = i0; i < i1; i += 8) {
                    const unsigned char* s = src + i * ss + j * C;
                    __m256i v[8];
                    for (int r = 0; r < 8; ++r) {
                        const unsigned char* p = s + r * ss;
                        if constexpr (C == 4)
                            v[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                        else
                            v[r] = _mm256_shuffle_epi8(
                                _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), load128(p + 8), 1),
                                spread);
                    }
                    transpose8x8(v);
                    unsigned char* d = dst + j * ds + i * C;
                    for (int r = 0; r < 8; ++r) {
                        unsigned char* q = d + r * ds;
                        if constexpr (C == 4) {
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v[r]);
                        } else {
                            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v[r], pack), join);
                            store128(q, _mm256_castsi256_si128(packed));
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(packed, 1));
                        }
                    }
                }
        }
    if (w8 < width) pelcTransposeRows_C<C>(width - w8, h8, ss, ds, src + w8 * C, dst + w8 * ds);
    if (h8 < height) pelcTransposeRows_C<C>(width, height - h8, ss, ds, src + h8 * ss, dst + h8 * C);
}

constexpr int32_t key(int32_t channels, int32_t factor) { return pelcKey(channels, factor); }

}  // namespace

const PelTierRow<PelSampleRowFn> kSampleRows[] = {
    {"SampleRgbaStep2_Avx2", PelTier::avx2, key(4, 2), key(4, 2), sampleRgbaStep2_Avx2},
    {"SampleRgbaStep2_Sse2", PelTier::sse2, key(4, 2), key(4, 2), sampleRgbaStep2_Sse2},
    {"SampleRgbaStep4_Avx2", PelTier::avx2, key(4, 4), key(4, 4), sampleRgbaStep4_Avx2},
    {"SampleRgbaStep4_Sse2", PelTier::sse2, key(4, 4), key(4, 4), sampleRgbaStep4_Sse2},
    {"SampleRgbStep2_Ssse3", PelTier::ssse3, key(3, 2), key(3, 2), sampleRgbStep2_Ssse3},
    {"SampleRgba16Step2_Sse2", PelTier::sse2, key(8, 2), key(8, 2), sampleRgba16_Sse2<2>},
    {"SampleRgba16Step4_Sse2", PelTier::sse2, key(8, 4), key(8, 4), sampleRgba16_Sse2<4>},
};
// Keys up to the 8-byte pixels' (16-bit RGBA), above those of the others.
const PelTierTable<PelSampleRowFn> kPelcSampleTiers{"ColourSample", "(pixel bytes-1)*8+step", 0, kPelcKeys - 1,
                                                    kSampleRows,    std::size(kSampleRows)};

#  define ZEMPELC_EXPAND_ROW(c, a, set, tier)                                                   \
    PelTierRow<PelExpandRowFn> {                                                                \
      "Expand" #c "By" #a "_" #set, PelTier::tier, key(c, a), key(c, a), expandRows_##set<c, a> \
    }
// A row for each channel count 2 to 4.
#  define ZEMPELC_BY_CHANNELS(row, a, set, tier) row(2, a, set, tier), row(3, a, set, tier), row(4, a, set, tier)
const PelTierRow<PelExpandRowFn> kExpandRows[] = {
    ZEMPELC_BY_CHANNELS(ZEMPELC_EXPAND_ROW, 2, Avx2, avx2),   ZEMPELC_BY_CHANNELS(ZEMPELC_EXPAND_ROW, 3, Avx2, avx2),
    ZEMPELC_BY_CHANNELS(ZEMPELC_EXPAND_ROW, 4, Avx2, avx2),   ZEMPELC_BY_CHANNELS(ZEMPELC_EXPAND_ROW, 2, Ssse3, ssse3),
    ZEMPELC_BY_CHANNELS(ZEMPELC_EXPAND_ROW, 3, Ssse3, ssse3), ZEMPELC_BY_CHANNELS(ZEMPELC_EXPAND_ROW, 4, Ssse3, ssse3),
};
#  undef ZEMPELC_EXPAND_ROW
const PelTierTable<PelExpandRowFn> kPelcExpandTiers{"ColourExpand", "(channels-1)*8+a",    0, 31,
                                                    kExpandRows,    std::size(kExpandRows)};

#  define ZEMPELC_AVERAGE_ROW(c, a, set, tier)                                                    \
    PelTierRow<PelSpatialAvgRowsFn> {                                                             \
      "Average" #c "By" #a "_" #set, PelTier::tier, key(c, a), key(c, a), averageRows_##set<c, a> \
    }
const PelTierRow<PelSpatialAvgRowsFn> kAverageRows[] = {
    ZEMPELC_BY_CHANNELS(ZEMPELC_AVERAGE_ROW, 2, Avx2, avx2),
    ZEMPELC_BY_CHANNELS(ZEMPELC_AVERAGE_ROW, 4, Avx2, avx2),
    ZEMPELC_BY_CHANNELS(ZEMPELC_AVERAGE_ROW, 2, Ssse3, ssse3),
    ZEMPELC_BY_CHANNELS(ZEMPELC_AVERAGE_ROW, 4, Ssse3, ssse3),
};
#  undef ZEMPELC_BY_CHANNELS
#  undef ZEMPELC_AVERAGE_ROW
const PelTierTable<PelSpatialAvgRowsFn> kPelcSpatialAvgTiers{"ColourSpatialAvg", "(channels-1)*8+a",     0, 31,
                                                             kAverageRows,       std::size(kAverageRows)};

const PelTierRow<PelcTransposeRowsFn> kTransposeRows[] = {
    {"TransposeRgba_Avx2", PelTier::avx2, key(4, 0), key(4, 0), transposeRows_Avx2<4>},
    {"TransposeRgba_Sse2", PelTier::sse2, key(4, 0), key(4, 0), transposeRgba_Sse2},
    {"TransposeRgb_Avx2", PelTier::avx2, key(3, 0), key(3, 0), transposeRows_Avx2<3>},
    {"TransposeRgb_Ssse3", PelTier::ssse3, key(3, 0), key(3, 0), transposeRgb_Ssse3},
};
const PelTierTable<PelcTransposeRowsFn> kPelcTransposeTiers{"ColourTranspose", "(channels-1)*8",         0, 31,
                                                            kTransposeRows,    std::size(kTransposeRows)};

namespace {

// `table`'s choices under `ceiling` for the keys its rows are made for.
template <class Fn>
void reportCovered(const PelTierTable<Fn>& table, PelTier ceiling, PelTierReport* report) {
    for (int32_t k = table.keyFirst; k <= table.keyLast && report->count < PelTierReport::kMaxLines; ++k) {
        if (std::none_of(table.begin(), table.end(),
                         [k](const PelTierRow<Fn>& r) { return r.keyMin <= k && k <= r.keyMax; }))
            continue;
        const PelTierRow<Fn>* row = pelTierChoose(table, k, ceiling);
        report->lines[report->count++] = PelTierLine{
            table.operation, table.key, k, false, row ? row->name : nullptr, row ? pelTierName(row->tier) : nullptr};
    }
}

template <class Fn>
Fn chosen(const PelTierTable<Fn>& table, int32_t k) {
    static_assert(sizeof(Fn) == sizeof(void*), "one choice per table");
    // Keys are below kPelcKeys by construction (pixels of up to 8 bytes,
    // factors below 8).
    const PelTierRow<Fn>* row = k >= 0 && k < kPelcKeys ? pelTierChoose(table, k, pelCpuTier()) : nullptr;
    return row ? row->fn : nullptr;
}

// This processor's choices, made once per table.
template <class Fn>
struct Choices {
    Fn fn[kPelcKeys];
    explicit Choices(const PelTierTable<Fn>& table) {
        for (int32_t k = 0; k < kPelcKeys; ++k) fn[k] = chosen(table, k);
    }
    Fn operator()(int32_t channels, int32_t factor) const {
        return factor >= 0 && factor < 8 ? fn[key(channels, factor)] : nullptr;
    }
};

}  // namespace

PelTierReport pelcTierReport() {
    PelTierReport report{};
    const PelTier tier = pelCpuTier();
    reportCovered(kPelcSampleTiers, tier, &report);
    reportCovered(kPelcExpandTiers, tier, &report);
    reportCovered(kPelcSpatialAvgTiers, tier, &report);
    reportCovered(kPelcTransposeTiers, tier, &report);
    return report;
}

template <int N>
int32_t pelcSampleAccel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    static const Choices<PelSampleRowFn> choices(kPelcSampleTiers);
    const PelSampleRowFn row = choices(N, xStep);
    if (!row) return QIP_E_NO_ACCEL;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);
    const int64_t oy = (yStep - 1) / 2;
    for (int64_t i = 0; i < destination->height; ++i)
        row(in + (oy + i * yStep) * source->stride * N, out + i * destination->stride * N, destination->width);
    return 0;
}

template <int N>
int32_t pelcExpandAccel(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b, PelExpandStores) {
    static const Choices<PelExpandRowFn> choices(kPelcExpandTiers);
    // The reference where no row fits, so that every piece of a region cut
    // at block edges (some of them narrower than a block) is taken alike.
    PelExpandRowFn row = choices(N, a);
    if (!row) row = pelcExpandRow_C<N>;
    const PelExpandRows rows{static_cast<const unsigned char*>(source->data),
                             int64_t{source->stride} * N,
                             static_cast<unsigned char*>(destination->data),
                             int64_t{destination->stride} * N,
                             source->width,
                             source->height};
    row(rows, a, b);
    return 0;
}

template <int N>
int32_t pelcTransposeAccel(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                           const unsigned char* src, unsigned char* dst) {
    static const Choices<PelcTransposeRowsFn> choices(kPelcTransposeTiers);
    const PelcTransposeRowsFn rows = choices(N, 0);
    if (!rows) return QIP_E_NO_ACCEL;
    rows(width, height, int64_t{srcStride} * N, int64_t{dstStride} * N, src, dst);
    return 0;
}

template <int C>
int32_t pelcSpatialAvgAccel(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    static const Choices<PelSpatialAvgRowsFn> choices(kPelcSpatialAvgTiers);
    const PelSpatialAvgRowsFn rows = choices(C, a);
    const uint32_t area = static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
    PelAreaDivider divider{};
    if (!rows || b > 256 || area > 256 || !pelAreaDividerFor(area, &divider)) return QIP_E_NO_ACCEL;
    const int64_t width = destination->width, height = destination->height;
    const int64_t ss = int64_t{source->stride} * C, ds = int64_t{destination->stride} * C;
    if (pelShareByte(pelByteRows(source->data, a * width * C, b * height, ss),
                     pelByteRows(destination->data, width * C, height, ds)))
        return QIP_E_NO_ACCEL;
    const PelSpatialAvgRows g{static_cast<const unsigned char*>(source->data),
                              ss,
                              static_cast<unsigned char*>(destination->data),
                              ds,
                              width,
                              height,
                              a,
                              b,
                              area,
                              divider};
    rows(g);
    return 0;
}

#else

PelTierReport pelcTierReport() { return PelTierReport{}; }

template <int N>
int32_t pelcExpandAccel(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores) {
    return QIP_E_NO_ACCEL;
}
template <int N>
int32_t pelcTransposeAccel(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*) {
    return QIP_E_NO_ACCEL;
}
template <int N>
int32_t pelcSampleAccel(const qimg_window*, qimg_window*, int32_t, int32_t) {
    return QIP_E_NO_ACCEL;
}
template <int C>
int32_t pelcSpatialAvgAccel(const qimg_window*, qimg_window*, int32_t, int32_t) {
    return QIP_E_NO_ACCEL;
}

#endif

template int32_t pelcExpandAccel<2>(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
template int32_t pelcExpandAccel<3>(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
template int32_t pelcExpandAccel<4>(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
template int32_t pelcTransposeAccel<2>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcTransposeAccel<3>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcTransposeAccel<4>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcSampleAccel<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleAccel<4>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleAccel<6>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleAccel<8>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgAccel<2>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgAccel<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgAccel<4>(const qimg_window*, qimg_window*, int32_t, int32_t);
