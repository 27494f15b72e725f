// Accelerated Sample kernels. Like the portable kernels they read only the
// sampled rows; each destination row comes from one row function (see
// sample_accel.h), chosen once per call from the processor's instruction sets:
// within a row, the representatives of 16 (8-bit) or 8 (16-bit) blocks come
// out of one pass over those blocks' bytes, with a mask and a pack for steps
// 2 and 4 (SSE2), a byte shuffle for step 3 (SSSE3), wider registers for
// steps 2 and 4 with AVX2 and AVX-512BW, and word permutations for step 3
// with AVX-512BW. A step of 1 copies rows. Every
// vector load stays within the blocks of the pixels it makes. Rows narrower
// than a group take overlapping groups of eight or four pixels (byte
// shuffles for 8-bit step 4 with AVX2); rows of fewer than four go to the
// reference rows. The rows of a call run in one loop compiled with the chosen
// row inlined, and with the width known for rows of 4 to 128 pixels, powers
// of two. Other steps,
// and processors without the instruction set a step needs, decline: the
// portable kernel is as fast there.
#include <zempelc/zempelc.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "../frame/compiler.h"
#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "../frame/tuning.h"
#include "sample.h"
#include "sample_accel.h"

#if ZEMPELC_X86_64
#  include <immintrin.h>
#endif

#if ZEMPELC_X86_64

namespace {

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Rows at least one group wide go in groups of n pixels from j = 0, the last
// group moved back to end at `count`: it rewrites a few pixels with the same
// values (Sample never runs on windows that share memory), rather than
// leaving the tail to the reference row (Tuning decisions S1,
// bench/RESULTS.md). Narrower rows go to the next narrower row function,
// and finally to the reference.
inline int64_t groupAt(int64_t j, int64_t n, int64_t count) { return j + n <= count ? j : count - n; }

inline void storeLow4(unsigned char* p, __m128i v) {
    const int32_t low = _mm_cvtsi128_si32(v);
    std::memcpy(p, &low, sizeof low);
}
inline void storeLow8(unsigned char* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i loadLow8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

// 8-bit, step 2: the even bytes. (Plain loops in these rows: lambdas would
// not take the functions' instruction sets.)
void pelSampleRow8Step2_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    if (count < 16) {
        // Rows of 4 to 15 pixels: eight from 16 bytes (four from 8) at the
        // start and moved back to end at the row's end.
        if (count >= 8) {
            for (int64_t g = 0; g < count; g += 8) {
                const int64_t j = groupAt(g, 8, count);
                const __m128i a = _mm_and_si128(load16(row + 2 * j), low);
                storeLow8(out + j, _mm_packus_epi16(a, a));
            }
        } else if (count >= 4) {
            for (int64_t g = 0; g < count; g += 4) {
                const int64_t j = groupAt(g, 4, count);
                const __m128i a = _mm_and_si128(loadLow8(row + 2 * j), low);
                storeLow4(out + j, _mm_packus_epi16(a, a));
            }
        } else {
            pelSampleRow8Step2_C(row, out, count);
        }
        return;
    }
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const __m128i a = _mm_and_si128(load16(row + 2 * j), low);
        const __m128i b = _mm_and_si128(load16(row + 2 * j + 16), low);
        store16(out + j, _mm_packus_epi16(a, b));
    }
}

ZEMPELC_TARGET_AVX2 void pelSampleRow8Step2_Avx2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    if (count < 32) return pelSampleRow8Step2_Sse2(row, out, count);
    for (int64_t g = 0; g < count; g += 32) {
        const int64_t j = groupAt(g, 32, count);
        const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * j)), low);
        const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * j + 32)),
                                           low);
        // The pack works per 128-bit lane; the permutation puts the four
        // quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), packed);
    }
}

// 8-bit, step 3: bytes 1, 4, 7, ...; 48 source bytes give 16.
ZEMPELC_TARGET_SSSE3 void pelSampleRow8Step3_Ssse3(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i s0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i s1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i s2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    if (count < 16) {
        // Rows of 4 to 15 pixels: eight from the 24 bytes of two overlapping
        // loads (bytes 0-15 and 8-23), or four from 12 (bytes 0-7 and 4-11).
        if (count >= 8) {
            const __m128i low = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m128i high = _mm_setr_epi8(-1, -1, -1, -1, -1, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1);
            for (int64_t g = 0; g < count; g += 8) {
                const int64_t j = groupAt(g, 8, count);
                const unsigned char* p = row + 3 * j;
                storeLow8(out + j,
                          _mm_or_si128(_mm_shuffle_epi8(load16(p), low), _mm_shuffle_epi8(load16(p + 8), high)));
            }
        } else if (count >= 4) {
            const __m128i pick = _mm_setr_epi8(1, 4, 7, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
            for (int64_t g = 0; g < count; g += 4) {
                const int64_t j = groupAt(g, 4, count);
                const unsigned char* p = row + 3 * j;
                storeLow4(out + j, _mm_shuffle_epi8(_mm_unpacklo_epi64(loadLow8(p), loadLow8(p + 4)), pick));
            }
        } else {
            pelSampleRow8Step3_C(row, out, count);
        }
        return;
    }
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const unsigned char* p = row + 3 * j;
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(load16(p), s0), _mm_shuffle_epi8(load16(p + 16), s1)),
            _mm_shuffle_epi8(load16(p + 32), s2));
        store16(out + j, v);
    }
}

// The same without SSSE3: each 64-bit lane takes 24 source bytes, as three
// words u (bytes 0-7), v (8-15) and w (16-23), whose bytes 1, 4, 7 (of u),
// 10, 13 (of v) and 16, 19, 22 (of w) are moved to their places by 64-bit
// shifts and masks; the low lane holds the first eight pixels, the high
// lane the next eight.
void pelSampleRow8Step3_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    if (count < 16) return pelSampleRow8Step3_C(row, out, count);
    const auto byteMask = [](int k) { return _mm_sll_epi64(_mm_set1_epi64x(0xFF), _mm_cvtsi32_si128(8 * k)); };
    const __m128i m0 = byteMask(0), m1 = byteMask(1), m2 = byteMask(2), m3 = byteMask(3), m4 = byteMask(4),
                  m5 = byteMask(5), m6 = byteMask(6), m7 = byteMask(7);
    const auto pair = [](const unsigned char* p) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 24)));
    };
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const unsigned char* p = row + 3 * j;
        const __m128i u = pair(p), v = pair(p + 8), w = pair(p + 16);
        __m128i r = _mm_and_si128(_mm_srli_epi64(u, 8), m0);
        r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi64(u, 24), m1));
        r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi64(u, 40), m2));
        r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(v, 8), m3));
        r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi64(v, 8), m4));
        r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(w, 40), m5));
        r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(w, 24), m6));
        r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(w, 8), m7));
        store16(out + j, r);
    }
}

// 8-bit, step 4: byte 1 of every 32-bit word.
void pelSampleRow8Step4_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i low = _mm_set1_epi32(0xFF);
    if (count < 16) {
        // Rows of 4 to 15 pixels as in step 2: eight from 32 bytes, or four
        // from 16.
        const auto kept = [low](const unsigned char* p) { return _mm_and_si128(_mm_srli_epi32(load16(p), 8), low); };
        if (count >= 8) {
            for (int64_t g = 0; g < count; g += 8) {
                const int64_t j = groupAt(g, 8, count);
                const __m128i words = _mm_packs_epi32(kept(row + 4 * j), kept(row + 4 * j + 16));
                storeLow8(out + j, _mm_packus_epi16(words, words));
            }
        } else if (count >= 4) {
            for (int64_t g = 0; g < count; g += 4) {
                const int64_t j = groupAt(g, 4, count);
                const __m128i words = _mm_packs_epi32(kept(row + 4 * j), kept(row + 4 * j));
                storeLow4(out + j, _mm_packus_epi16(words, words));
            }
        } else {
            pelSampleRow8Step4_C(row, out, count);
        }
        return;
    }
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const unsigned char* p = row + 4 * j;
        __m128i w[4];
        for (int k = 0; k < 4; ++k) w[k] = _mm_and_si128(_mm_srli_epi32(load16(p + 16 * int64_t{k}), 8), low);
        // Words of at most 255 pack without saturating.
        store16(out + j, _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3])));
    }
}

ZEMPELC_TARGET_AVX2 void pelSampleRow8Step4_Avx2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    // The packs work per 128-bit lane; this puts the eight 4-byte pieces
    // back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    if (count < 32) {
        if (count < 16) return pelSampleRow8Step4_Sse2(row, out, count);
        // Rows of 16 to 31 pixels: sixteen from 64 bytes, at the start and
        // moved back. A byte shuffle keeps each lane's four pixels, in dword
        // 0 of the lane from the first 32 bytes and dword 1 from the next;
        // the lanes' dwords then go in order 0, 4, 1, 5.
        const __m256i first = _mm256_setr_epi8(1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 5, 9,
                                               13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i second = _mm256_setr_epi8(-1, -1, -1, -1, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        for (int64_t g = 0; g < count; g += 16) {
            const int64_t j = groupAt(g, 16, count);
            const unsigned char* p = row + 4 * j;
            const __m256i v = _mm256_or_si256(
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), first),
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), second));
            store16(out + j, _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, order)));
        }
        return;
    }
    for (int64_t g = 0; g < count; g += 32) {
        const int64_t j = groupAt(g, 32, count);
        const unsigned char* p = row + 4 * j;
        __m256i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm256_and_si256(
                _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * int64_t{k})), 8), low);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(w[0], w[1]), _mm256_packs_epi32(w[2], w[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permutevar8x32_epi32(packed, order));
    }
}

namespace {

// Rows of 4 to 7 pixels of 16 bits: four at the start and four moved back
// to end at the row's end, each group's 8 bytes made by Four from its
// blocks at p (8 * kStep bytes). Compiled for the instruction set of the row
// it is inlined into.
template <int64_t kStep, __m128i (*Four)(const unsigned char*)>
inline void fours16(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t g = 0; g < count; g += 4) {
        const int64_t j = groupAt(g, 4, count);
        storeLow8(out + 2 * j, Four(row + 2 * kStep * j));
    }
}

template <__m128i (*Kept)(const unsigned char*)>
inline __m128i keptFour(const unsigned char* p) {
    const __m128i a = Kept(p);
    return _mm_packs_epi32(a, a);
}

// 16-bit SSE2 rows: Kept gives four pixels as sign-extended words in dwords
// (so that the signed pack gives them back unchanged) from their blocks at
// p; rows of 8 pixels and more go in groups of eight, the last moved back,
// rows of 4 to 7 in groups of four, narrower rows to the reference.
template <int64_t kStep, __m128i (*Kept)(const unsigned char*)>
inline void rows16Sse2(const unsigned char* row, unsigned char* out, int64_t count, PelSampleRowFn reference) {
    if (count < 4) return reference(row, out, count);
    if (count < 8) return fours16<kStep, keptFour<Kept>>(row, out, count);
    for (int64_t g = 0; g < count; g += 8) {
        const int64_t j = groupAt(g, 8, count);
        const unsigned char* p = row + 2 * kStep * j;
        store16(out + 2 * j, _mm_packs_epi32(Kept(p), Kept(p + 8 * kStep)));
    }
}

// 16-bit, step 2: the even words, sign-extended by the shifts.
inline __m128i kept16Step2(const unsigned char* p) { return _mm_srai_epi32(_mm_slli_epi32(load16(p), 16), 16); }

}  // namespace

void pelSampleRow16Step2_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    rows16Sse2<2, kept16Step2>(row, out, count, pelSampleRow16Step2_C);
}

ZEMPELC_TARGET_AVX2 void pelSampleRow16Step2_Avx2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    if (count < 16) return pelSampleRow16Step2_Sse2(row, out, count);
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * j)), low);
        const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * j + 32)),
                                           low);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), packed);
    }
}

// 16-bit, step 3: words 1, 4, 7, ...; 48 source bytes give 8 words; four
// (words 1, 4, 7, 10) from the 24 bytes of two overlapping loads, bytes 0-15
// and 8-23.
namespace {
ZEMPELC_TARGET_SSSE3 inline __m128i four16Step3(const unsigned char* p) {
    const __m128i low = _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i high = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm_or_si128(_mm_shuffle_epi8(load16(p), low), _mm_shuffle_epi8(load16(p + 8), high));
}
}  // namespace

ZEMPELC_TARGET_SSSE3 void pelSampleRow16Step3_Ssse3(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i s0 = _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i s1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 5, 10, 11, -1, -1, -1, -1, -1, -1);
    const __m128i s2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7, 12, 13);
    if (count < 8) {
        if (count < 4) return pelSampleRow16Step3_C(row, out, count);
        return fours16<3, four16Step3>(row, out, count);
    }
    for (int64_t g = 0; g < count; g += 8) {
        const int64_t j = groupAt(g, 8, count);
        const unsigned char* p = row + 6 * j;
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(load16(p), s0), _mm_shuffle_epi8(load16(p + 16), s1)),
            _mm_shuffle_epi8(load16(p + 32), s2));
        store16(out + 2 * j, v);
    }
}

// 16-bit, step 4: word 1 of every 64-bit quarter; four from 32 bytes.
namespace {
ZEMPELC_TARGET_SSSE3 inline __m128i four16Step4(const unsigned char* p) {
    const __m128i pick = _mm_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm_unpacklo_epi32(_mm_shuffle_epi8(load16(p), pick), _mm_shuffle_epi8(load16(p + 16), pick));
}
}  // namespace

ZEMPELC_TARGET_SSSE3 void pelSampleRow16Step4_Ssse3(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i pick = _mm_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    if (count < 8) {
        if (count < 4) return pelSampleRow16Step4_C(row, out, count);
        return fours16<4, four16Step4>(row, out, count);
    }
    for (int64_t g = 0; g < count; g += 8) {
        const int64_t j = groupAt(g, 8, count);
        const unsigned char* p = row + 8 * j;
        const __m128i a = _mm_unpacklo_epi32(_mm_shuffle_epi8(load16(p), pick),
                                             _mm_shuffle_epi8(load16(p + 16), pick));
        const __m128i b = _mm_unpacklo_epi32(_mm_shuffle_epi8(load16(p + 32), pick),
                                             _mm_shuffle_epi8(load16(p + 48), pick));
        store16(out + 2 * j, _mm_unpacklo_epi64(a, b));
    }
}

// The same without SSSE3: the dword shuffle brings dwords 0 and 2 of each 16
// bytes, whose high words are the kept ones, to the low half; the
// arithmetic shift sign-extends those words, so the signed pack gives them
// back unchanged.
namespace {
inline __m128i kept16Step4(const unsigned char* p) {
    return _mm_srai_epi32(_mm_unpacklo_epi64(_mm_shuffle_epi32(load16(p), _MM_SHUFFLE(3, 1, 2, 0)),
                                             _mm_shuffle_epi32(load16(p + 16), _MM_SHUFFLE(3, 1, 2, 0))),
                          16);
}
}  // namespace

void pelSampleRow16Step4_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    rows16Sse2<4, kept16Step4>(row, out, count, pelSampleRow16Step4_C);
}

// 16-bit, step 3, without SSSE3: words 1, 4, 7 and 10 (the middle word of
// each block) of the 24 bytes at p, read as words 0-7 and 4-11. Words 1 and
// 7 are the high halves of the first load's dwords 0 and 3, sign-extended by
// the arithmetic shift; words 4 and 10 the low halves of the second load's
// dwords 0 and 3, sign-extended by the shift pair; two dword shuffles and an
// interleave put them in order.
namespace {
inline __m128i kept16Step3(const unsigned char* p) {
    const __m128i high = _mm_srai_epi32(load16(p), 16);                          // words 1, 3, 5, 7
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(load16(p + 8), 16), 16);   // words 4, 6, 8, 10
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 3, 0)),  // 1, 7
                              _mm_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 3, 0)));  // 4, 10
}
}  // namespace

void pelSampleRow16Step3_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    rows16Sse2<3, kept16Step3>(row, out, count, pelSampleRow16Step3_C);
}

ZEMPELC_TARGET_AVX2 void pelSampleRow16Step4_Avx2(const unsigned char* row, unsigned char* out, int64_t count) {
    // Per 128-bit lane as in the SSSE3 row: the two kept words of each lane
    // into its low dword; the unpacks gather four loads' dwords per lane and
    // the permutation puts them in order.
    const __m256i pick = _mm256_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 10, 11,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    if (count < 16) return pelSampleRow16Step4_Ssse3(row, out, count);
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const unsigned char* p = row + 8 * j;
        __m256i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * int64_t{k})),
                                       pick);
        const __m256i v = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(w[0], w[1]), _mm256_unpacklo_epi32(w[2], w[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), _mm256_permutevar8x32_epi32(v, order));
    }
}

namespace {

// Every element: the zero-masking forms with a full mask are the plain
// instructions, without the plain intrinsics' undefined first operand (which
// GCC 12 warns about).
constexpr __mmask32 kAll32 = 0xFFFFFFFFu;
constexpr __mmask16 kAll16 = 0xFFFF;
constexpr __mmask8 kAll8 = 0xFF;

ZEMPELC_TARGET_AVX512BW inline __m512i load64(const unsigned char* p) { return _mm512_loadu_si512(p); }

// The packs work per 128-bit lane; these put the pieces back in order:
// qwords after one pack of two registers, dwords after two packs of four.
ZEMPELC_TARGET_AVX512BW inline __m512i orderQwords(__m512i v) {
    return _mm512_maskz_permutexvar_epi64(kAll8, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), v);
}
ZEMPELC_TARGET_AVX512BW inline __m512i orderDwords(__m512i v) {
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_maskz_permutexvar_epi32(kAll16, order, v);
}

// 64 pixels of 8-bit step 2 from 128 bytes at p: the low bytes of the words.
ZEMPELC_TARGET_AVX512BW inline __m512i pixels8Step2(const unsigned char* p) {
    const __m512i low = _mm512_set1_epi16(0x00FF);
    return orderQwords(_mm512_packus_epi16(_mm512_and_si512(load64(p), low), _mm512_and_si512(load64(p + 64), low)));
}

// 64 pixels of 8-bit step 4 from 256 bytes at p: byte 1 of the dwords.
ZEMPELC_TARGET_AVX512BW inline __m512i pixels8Step4(const unsigned char* p) {
    const __m512i low = _mm512_set1_epi32(0xFF);
    __m512i w[4];
    for (int k = 0; k < 4; ++k)
        w[k] = _mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, load64(p + int64_t{64} * k), 8), low);
    return orderDwords(_mm512_packus_epi16(_mm512_packs_epi32(w[0], w[1]), _mm512_packs_epi32(w[2], w[3])));
}

// 32 pixels of 16-bit step 2 from 128 bytes at p: the low words of the
// dwords.
ZEMPELC_TARGET_AVX512BW inline __m512i pixels16Step2(const unsigned char* p) {
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    return orderQwords(_mm512_packus_epi32(_mm512_and_si512(load64(p), low), _mm512_and_si512(load64(p + 64), low)));
}

// 32 pixels of 16-bit step 4 from 256 bytes at p: word 1 of the qwords,
// moved to the low dword of its qword (a word at most 65535 packs
// unchanged), then packed twice.
ZEMPELC_TARGET_AVX512BW inline __m512i pixels16Step4(const unsigned char* p) {
    const __m512i low = _mm512_set1_epi64(0xFFFF);
    __m512i w[4];
    for (int k = 0; k < 4; ++k)
        w[k] = _mm512_and_si512(_mm512_maskz_srli_epi64(kAll8, load64(p + int64_t{64} * k), 16), low);
    return orderDwords(_mm512_packus_epi32(_mm512_packus_epi32(w[0], w[1]), _mm512_packus_epi32(w[2], w[3])));
}

// 32 pixels of 16-bit step 3 from 192 bytes at p: words 1, 4, ..., 94 of
// three registers, the first 21 from the first two, the rest from the last
// two (a word permutation reads two registers).
ZEMPELC_TARGET_AVX512BW inline __m512i pixels16Step3(const unsigned char* p) {
    alignas(64) static const uint16_t kFirst[32] = {1,  4,  7,  10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46,
                                                    49, 52, 55, 58, 61, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    alignas(64) static const uint16_t kLast[32] = {0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                   0, 0, 0, 0, 0, 32, 35, 38, 41, 44, 47, 50, 53, 56, 59, 62};
    const __m512i b = load64(p + 64);
    const __m512i first = _mm512_permutex2var_epi16(load64(p), _mm512_load_si512(kFirst), b);
    const __m512i last = _mm512_permutex2var_epi16(b, _mm512_load_si512(kLast), load64(p + 128));
    return _mm512_mask_blend_epi16(0xFFE00000u, first, last);
}

// 64 pixels of 8-bit step 3 from 192 bytes at p. Pixel 2m is the high byte
// of word 3m, pixel 2m + 1 the low byte of word 3m + 2: two word gathers
// as for 16-bit pixels, then one word of two pixels from each pair.
ZEMPELC_TARGET_AVX512BW inline __m512i pixels8Step3(const unsigned char* p) {
    alignas(64) static const uint16_t kIndex[4][32] = {
        {0,  3,  6,  9,  12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45,
         48, 51, 54, 57, 60, 63, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 34, 37, 40, 43, 46, 49, 52, 55, 58, 61},
        {2,  5,  8,  11, 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, 44, 47,
         50, 53, 56, 59, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 33, 36, 39, 42, 45, 48, 51, 54, 57, 60, 63}};
    const __m512i a = load64(p), b = load64(p + 64), c = load64(p + 128);
    const __m512i high = _mm512_mask_blend_epi16(0xFFC00000u,
                                                 _mm512_permutex2var_epi16(a, _mm512_load_si512(kIndex[0]), b),
                                                 _mm512_permutex2var_epi16(b, _mm512_load_si512(kIndex[1]), c));
    const __m512i low = _mm512_mask_blend_epi16(0xFFE00000u,
                                                _mm512_permutex2var_epi16(a, _mm512_load_si512(kIndex[2]), b),
                                                _mm512_permutex2var_epi16(b, _mm512_load_si512(kIndex[3]), c));
    return _mm512_or_si512(_mm512_maskz_srli_epi16(kAll32, high, 8), _mm512_maskz_slli_epi16(kAll32, low, 8));
}

// Rows narrower than a group of those take groups of the pixels of one
// source register, kept with one truncating move (vpmov*), and store 16 or
// 32 bytes: the low bytes of 32 words, byte 1 of 16 dwords, the low words of
// 16 dwords, word 1 of 8 qwords.
ZEMPELC_TARGET_AVX512BW inline void narrow8Step2(const unsigned char* p, unsigned char* o) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm512_maskz_cvtepi16_epi8(kAll32, load64(p)));
}
ZEMPELC_TARGET_AVX512BW inline void narrow8Step4(const unsigned char* p, unsigned char* o) {
    store16(o, _mm512_maskz_cvtepi32_epi8(kAll16, _mm512_maskz_srli_epi32(kAll16, load64(p), 8)));
}
ZEMPELC_TARGET_AVX512BW inline void narrow16Step2(const unsigned char* p, unsigned char* o) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm512_maskz_cvtepi32_epi16(kAll16, load64(p)));
}
ZEMPELC_TARGET_AVX512BW inline void narrow16Step4(const unsigned char* p, unsigned char* o) {
    store16(o, _mm512_maskz_cvtepi64_epi16(kAll8, _mm512_maskz_srli_epi64(kAll8, load64(p), 16)));
}

// A row of pixels of kSize bytes, the source kStep pixels per pixel: groups
// of kGroup pixels (one register), else groups of kNarrow, the last group
// moved back (no such groups where kNarrow is kGroup); rows narrower than
// kNarrow go to `Narrower`.
template <__m512i (*Pixels)(const unsigned char*), int64_t kGroup,
          void (*Narrow)(const unsigned char*, unsigned char*), int64_t kNarrow, int64_t kSize, int64_t kStep,
          PelSampleRowFn Narrower>
ZEMPELC_TARGET_AVX512BW inline void rowAvx512(const unsigned char* row, unsigned char* out, int64_t count) {
    if (count >= kGroup) {
        for (int64_t g = 0; g < count; g += kGroup) {
            const int64_t j = groupAt(g, kGroup, count);
            _mm512_storeu_si512(out + kSize * j, Pixels(row + kSize * kStep * j));
        }
        return;
    }
    if constexpr (kNarrow < kGroup) {
        if (count >= kNarrow) {
            for (int64_t g = 0; g < count; g += kNarrow) {
                const int64_t j = groupAt(g, kNarrow, count);
                Narrow(row + kSize * kStep * j, out + kSize * j);
            }
            return;
        }
    }
    Narrower(row, out, count);
}

}  // namespace

// The AVX-512 rows make one register of pixels (64 bytes) per group from
// two or four source registers with ands, packs and one permutation, and
// move their last group back like the others (truncating moves are slower
// on long rows); rows narrower than their groups go to the AVX2 rows
// (masked loads and stores are slower still). Tuning decisions S2,
// bench/RESULTS.md.
ZEMPELC_TARGET_AVX512BW void pelSampleRow8Step2_Avx512(const unsigned char* row, unsigned char* out, int64_t count) {
    rowAvx512<pixels8Step2, 64, narrow8Step2, 32, 1, 2, pelSampleRow8Step2_Avx2>(row, out, count);
}

ZEMPELC_TARGET_AVX512BW void pelSampleRow8Step3_Avx512(const unsigned char* row, unsigned char* out, int64_t count) {
    rowAvx512<pixels8Step3, 64, nullptr, 64, 1, 3, pelSampleRow8Step3_Ssse3>(row, out, count);
}

ZEMPELC_TARGET_AVX512BW void pelSampleRow8Step4_Avx512(const unsigned char* row, unsigned char* out, int64_t count) {
    rowAvx512<pixels8Step4, 64, narrow8Step4, 16, 1, 4, pelSampleRow8Step4_Avx2>(row, out, count);
}

ZEMPELC_TARGET_AVX512BW void pelSampleRow16Step2_Avx512(const unsigned char* row, unsigned char* out, int64_t count) {
    rowAvx512<pixels16Step2, 32, narrow16Step2, 16, 2, 2, pelSampleRow16Step2_Avx2>(row, out, count);
}

ZEMPELC_TARGET_AVX512BW void pelSampleRow16Step3_Avx512(const unsigned char* row, unsigned char* out, int64_t count) {
    rowAvx512<pixels16Step3, 32, nullptr, 32, 2, 3, pelSampleRow16Step3_Ssse3>(row, out, count);
}

ZEMPELC_TARGET_AVX512BW void pelSampleRow16Step4_Avx512(const unsigned char* row, unsigned char* out, int64_t count) {
    rowAvx512<pixels16Step4, 32, narrow16Step4, 8, 2, 4, pelSampleRow16Step4_Avx2>(row, out, count);
}

// A call's rows, worked out once: byte offsets from one sampled source row
// and one destination row to the next, and how much of the next sampled row
// to ask for early.
struct PelSampleRowsPlan {
    const unsigned char* in;
    unsigned char* out;
    int64_t inAdvance, outAdvance, width, early;
    int32_t height;
};

namespace {

using RowsPlan = PelSampleRowsPlan;
using RowsFn = PelSampleRowsFn;
using Choice = PelSampleChoice;

constexpr int64_t kPrefetchBytes = 512;
// Below this many bytes between the first and the last sampled row nothing
// is prefetched (frame/tuning.h, Tuning decisions S3).
constexpr int64_t kPrefetchSpan = kPelTuneSamplePrefetchSpan;

// Each sampled row starts a new sequential run, usually on another page,
// where the hardware prefetcher starts cold: the first lines of the next
// sampled row are asked for while this one is done.
template <PelSampleRowFn Row>
inline void rowsOfWidth(const RowsPlan& p, int64_t width) {
    for (int32_t i = 0; i < p.height; ++i) {
        const unsigned char* from = p.in + int64_t{i} * p.inAdvance;
        if (i + 1 < p.height)
            for (int64_t c = 0; c < p.early; c += 64)
                _mm_prefetch(reinterpret_cast<const char*>(from + p.inAdvance + c), _MM_HINT_T0);
        Row(from, p.out + int64_t{i} * p.outAdvance, width);
    }
}

// Rows of 4 to 128 pixels, powers of two (tiles of 16 to 256 pixels sampled
// by 2 or 4), run with the width known when compiled, so that the row's
// choice of path by width is made once, not once a row (rows of 256 measured
// no faster so).
template <PelSampleRowFn Row>
inline void eachRow(const RowsPlan& plan) {
    // Locals: the rows' byte stores could otherwise change the plan, as far
    // as the compiler knows, and it would read it again for every row.
    const RowsPlan p = plan;
    switch (p.width) {
        case 4: return rowsOfWidth<Row>(p, 4);
        case 8: return rowsOfWidth<Row>(p, 8);
        case 16: return rowsOfWidth<Row>(p, 16);
        case 32: return rowsOfWidth<Row>(p, 32);
        case 64: return rowsOfWidth<Row>(p, 64);
        case 128: return rowsOfWidth<Row>(p, 128);
        default: return rowsOfWidth<Row>(p, p.width);
    }
}

// One loop over the rows per row function, compiled for the row's
// instruction set with the row inlined, so that a row costs no call through
// a pointer (at 64 x 64 the rows are a few nanoseconds each).
template <PelSampleRowFn Row>
ZEMPELC_FLATTEN void rowsSse2(const RowsPlan& p) {
    eachRow<Row>(p);
}
template <PelSampleRowFn Row>
ZEMPELC_TARGET_SSSE3 ZEMPELC_FLATTEN void rowsSsse3(const RowsPlan& p) {
    eachRow<Row>(p);
}
template <PelSampleRowFn Row>
ZEMPELC_TARGET_AVX2 ZEMPELC_FLATTEN void rowsAvx2(const RowsPlan& p) {
    eachRow<Row>(p);
}
template <PelSampleRowFn Row>
ZEMPELC_TARGET_AVX512BW ZEMPELC_FLATTEN void rowsAvx512(const RowsPlan& p) {
    eachRow<Row>(p);
}

template <PelSampleRowFn Row>
constexpr Choice sse2() {
    return {Row, rowsSse2<Row>};
}
template <PelSampleRowFn Row>
constexpr Choice ssse3() {
    return {Row, rowsSsse3<Row>};
}
template <PelSampleRowFn Row>
constexpr Choice avx2() {
    return {Row, rowsAvx2<Row>};
}
template <PelSampleRowFn Row>
constexpr Choice avx512() {
    return {Row, rowsAvx512<Row>};
}

// In order of preference for each step.
const PelTierRow<Choice> kRows8[] = {
    {"Row8Step2_Avx512", PelTier::avx512bw, 2, 2, avx512<pelSampleRow8Step2_Avx512>()},
    {"Row8Step3_Avx512", PelTier::avx512bw, 3, 3, avx512<pelSampleRow8Step3_Avx512>()},
    {"Row8Step4_Avx512", PelTier::avx512bw, 4, 4, avx512<pelSampleRow8Step4_Avx512>()},
    {"Row8Step2_Avx2", PelTier::avx2, 2, 2, avx2<pelSampleRow8Step2_Avx2>()},
    {"Row8Step4_Avx2", PelTier::avx2, 4, 4, avx2<pelSampleRow8Step4_Avx2>()},
    {"Row8Step3_Ssse3", PelTier::ssse3, 3, 3, ssse3<pelSampleRow8Step3_Ssse3>()},
    {"Row8Step3_Sse2", PelTier::sse2, 3, 3, sse2<pelSampleRow8Step3_Sse2>()},
    {"Row8Step2_Sse2", PelTier::sse2, 2, 2, sse2<pelSampleRow8Step2_Sse2>()},
    {"Row8Step4_Sse2", PelTier::sse2, 4, 4, sse2<pelSampleRow8Step4_Sse2>()},
};

const PelTierRow<Choice> kRows16[] = {
    {"Row16Step2_Avx512", PelTier::avx512bw, 2, 2, avx512<pelSampleRow16Step2_Avx512>()},
    {"Row16Step3_Avx512", PelTier::avx512bw, 3, 3, avx512<pelSampleRow16Step3_Avx512>()},
    {"Row16Step4_Avx512", PelTier::avx512bw, 4, 4, avx512<pelSampleRow16Step4_Avx512>()},
    {"Row16Step2_Avx2", PelTier::avx2, 2, 2, avx2<pelSampleRow16Step2_Avx2>()},
    {"Row16Step4_Avx2", PelTier::avx2, 4, 4, avx2<pelSampleRow16Step4_Avx2>()},
    {"Row16Step3_Ssse3", PelTier::ssse3, 3, 3, ssse3<pelSampleRow16Step3_Ssse3>()},
    {"Row16Step4_Ssse3", PelTier::ssse3, 4, 4, ssse3<pelSampleRow16Step4_Ssse3>()},
    {"Row16Step4_Sse2", PelTier::sse2, 4, 4, sse2<pelSampleRow16Step4_Sse2>()},
    {"Row16Step3_Sse2", PelTier::sse2, 3, 3, sse2<pelSampleRow16Step3_Sse2>()},
    {"Row16Step2_Sse2", PelTier::sse2, 2, 2, sse2<pelSampleRow16Step2_Sse2>()},
};

}  // namespace

const PelTierTable<PelSampleChoice> kPelSample8Tiers{"Sample", "step", 2, 5, kRows8, std::size(kRows8)};
const PelTierTable<PelSampleChoice> kPelSample16Tiers{"Sample16", "step", 2, 5, kRows16, std::size(kRows16)};

namespace {

// Null members where the accelerated entries decline.
Choice choiceFor(int32_t pelSize, int32_t xStep) {
    static const PelTierChoices<Choice> c8(kPelSample8Tiers, pelCpuTier());
    static const PelTierChoices<Choice> c16(kPelSample16Tiers, pelCpuTier());
    return pelSize == 1 ? c8(xStep) : c16(xStep);
}

// xStep 1: `count` bytes of the row as they are.
void copyRow(const unsigned char* row, unsigned char* out, int64_t count) {
    std::memcpy(out, row, static_cast<size_t>(count));
}

// The rows of the portable kernel; xStep 1 copies.
template <int64_t kSize>
int32_t sampleRows(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    RowsFn rows = rowsSse2<copyRow>;
    if (xStep != 1) {
        rows = choiceFor(kSize, xStep).rows;
        if (!rows) return QIP_E_NO_ACCEL;
    }
    RowsPlan p;
    p.height = destination->height;
    p.width = destination->width;
    p.inAdvance = int64_t{yStep} * source->stride * kSize;
    p.outAdvance = int64_t{destination->stride} * kSize;
    p.in = static_cast<const unsigned char*>(source->data) + int64_t{(yStep - 1) / 2} * source->stride * kSize;
    p.out = static_cast<unsigned char*>(destination->data);
    const int64_t span = (p.height - int64_t{1}) * (p.inAdvance < 0 ? -p.inAdvance : p.inAdvance);
    p.early = span < kPrefetchSpan ? 0 : std::min<int64_t>(int64_t{xStep} * p.width * kSize, kPrefetchBytes);
    if (xStep == 1) p.width *= kSize;
    rows(p);
    return 0;
}

}  // namespace

PelSampleRowFn pelSampleRowFor8(int32_t xStep) { return choiceFor(1, xStep).row; }
PelSampleRowFn pelSampleRowFor16(int32_t xStep) { return choiceFor(2, xStep).row; }

int32_t pelSampleAccel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleRows<1>(source, destination, xStep, yStep);
}

int32_t pelSampleAccel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    return sampleRows<2>(source, destination, xStep, yStep);
}

#else

PelSampleRowFn pelSampleRowFor8(int32_t) { return nullptr; }
PelSampleRowFn pelSampleRowFor16(int32_t) { return nullptr; }

int32_t pelSampleAccel8(const qimg_window*, qimg_window*, int32_t, int32_t) { return QIP_E_NO_ACCEL; }
int32_t pelSampleAccel16(const qimg_window*, qimg_window*, int32_t, int32_t) { return QIP_E_NO_ACCEL; }

#endif
