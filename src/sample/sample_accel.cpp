// Accelerated Sample kernels. Like the portable kernels they read only the
// sampled rows; each destination row comes from one row function (see
// sample_accel.h), chosen once per call from the processor's instruction sets:
// within a row, the representatives of 16 (8-bit) or 8 (16-bit) blocks come
// out of one pass over those blocks' bytes, with a mask and a pack for steps
// 2 and 4 (SSE2), a byte shuffle for step 3 (SSSE3), wider registers for
// steps 2 and 4 with AVX2. A step of 1 copies rows. Every vector load stays
// within the blocks of the pixels it makes. Other steps, and processors
// without the instruction set a step needs, decline: the portable kernel is
// as fast there.
#include <zempelc/zempelc.h>

#include <algorithm>
#include <cstring>

#include "../frame/compiler.h"
#include "../frame/cpu.h"
#include "sample.h"
#include "sample_accel.h"

#if ZEMPELC_X86_64
#  include <immintrin.h>
#endif

namespace {

// 16-bit pixels, moved as bytes: the rows need no particular alignment.
inline uint16_t get16(const unsigned char* p, int64_t pixel) {
    uint16_t v;
    std::memcpy(&v, p + 2 * pixel, 2);
    return v;
}

inline void put16(unsigned char* p, int64_t pixel, uint16_t v) { std::memcpy(p + 2 * pixel, &v, 2); }

}  // namespace

// The reference rows: pixel (step - 1) / 2 of every block.
void pelSampleRow8Step2_C(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t j = 0; j < count; ++j) out[j] = row[2 * j];
}

void pelSampleRow8Step3_C(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t j = 0; j < count; ++j) out[j] = row[3 * j + 1];
}

void pelSampleRow8Step4_C(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t j = 0; j < count; ++j) out[j] = row[4 * j + 1];
}

void pelSampleRow16Step2_C(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t j = 0; j < count; ++j) put16(out, j, get16(row, 2 * j));
}

void pelSampleRow16Step3_C(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t j = 0; j < count; ++j) put16(out, j, get16(row, 3 * j + 1));
}

void pelSampleRow16Step4_C(const unsigned char* row, unsigned char* out, int64_t count) {
    for (int64_t j = 0; j < count; ++j) put16(out, j, get16(row, 4 * j + 1));
}

#if ZEMPELC_X86_64

namespace {

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Rows at least one group wide go in groups of n pixels from j = 0, the last
// group moved back to end at `count`: it rewrites a few pixels with the same
// values (Sample never runs on windows that share memory). Measured on 21
// rows of 21 pixels (step 3 of a 64 x 64 source) that took 76 ns, leaving
// the last 5 pixels of each row to the reference row 142 ns. Narrower rows
// go to the next narrower row function, and finally to the reference.
inline int64_t groupAt(int64_t j, int64_t n, int64_t count) { return j + n <= count ? j : count - n; }

}  // namespace

// 8-bit, step 2: the even bytes. (Plain loops in these rows: lambdas would
// not take the functions' instruction sets.)
void pelSampleRow8Step2_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    if (count < 16) return pelSampleRow8Step2_C(row, out, count);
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
    if (count < 16) return pelSampleRow8Step3_C(row, out, count);
    for (int64_t g = 0; g < count; g += 16) {
        const int64_t j = groupAt(g, 16, count);
        const unsigned char* p = row + 3 * j;
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(load16(p), s0), _mm_shuffle_epi8(load16(p + 16), s1)),
            _mm_shuffle_epi8(load16(p + 32), s2));
        store16(out + j, v);
    }
}

// 8-bit, step 4: byte 1 of every 32-bit word.
void pelSampleRow8Step4_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i low = _mm_set1_epi32(0xFF);
    if (count < 16) return pelSampleRow8Step4_C(row, out, count);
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
    if (count < 32) return pelSampleRow8Step4_Sse2(row, out, count);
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

// 16-bit, step 2: the even words. The shifts sign-extend each kept word, so
// the signed pack gives it back unchanged.
void pelSampleRow16Step2_Sse2(const unsigned char* row, unsigned char* out, int64_t count) {
    int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i a = _mm_srai_epi32(_mm_slli_epi32(load16(row + 4 * j), 16), 16);
        const __m128i b = _mm_srai_epi32(_mm_slli_epi32(load16(row + 4 * j + 16), 16), 16);
        store16(out + 2 * j, _mm_packs_epi32(a, b));
    }
    pelSampleRow16Step2_C(row + 4 * j, out + 2 * j, count - j);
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

// 16-bit, step 3: words 1, 4, 7, ...; 48 source bytes give 8 words.
ZEMPELC_TARGET_SSSE3 void pelSampleRow16Step3_Ssse3(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i s0 = _mm_setr_epi8(2, 3, 8, 9, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i s1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 5, 10, 11, -1, -1, -1, -1, -1, -1);
    const __m128i s2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7, 12, 13);
    if (count < 8) return pelSampleRow16Step3_C(row, out, count);
    for (int64_t g = 0; g < count; g += 8) {
        const int64_t j = groupAt(g, 8, count);
        const unsigned char* p = row + 6 * j;
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(load16(p), s0), _mm_shuffle_epi8(load16(p + 16), s1)),
            _mm_shuffle_epi8(load16(p + 32), s2));
        store16(out + 2 * j, v);
    }
}

// 16-bit, step 4: word 1 of every 64-bit quarter.
ZEMPELC_TARGET_SSSE3 void pelSampleRow16Step4_Ssse3(const unsigned char* row, unsigned char* out, int64_t count) {
    const __m128i pick = _mm_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    if (count < 8) return pelSampleRow16Step4_C(row, out, count);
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

PelSampleRowFn pelSampleRowFor8(int32_t xStep) {
    switch (xStep) {
        case 2: return pelCpuHasAvx2() ? pelSampleRow8Step2_Avx2 : pelSampleRow8Step2_Sse2;
        case 3: return pelCpuHasSsse3() ? pelSampleRow8Step3_Ssse3 : nullptr;
        case 4: return pelCpuHasAvx2() ? pelSampleRow8Step4_Avx2 : pelSampleRow8Step4_Sse2;
        default: return nullptr;
    }
}

PelSampleRowFn pelSampleRowFor16(int32_t xStep) {
    switch (xStep) {
        case 2: return pelCpuHasAvx2() ? pelSampleRow16Step2_Avx2 : pelSampleRow16Step2_Sse2;
        case 3: return pelCpuHasSsse3() ? pelSampleRow16Step3_Ssse3 : nullptr;
        case 4: return pelCpuHasSsse3() ? pelSampleRow16Step4_Ssse3 : nullptr;
        default: return nullptr;
    }
}

namespace {

constexpr int64_t kPrefetchBytes = 512;

// The rows of the portable kernel, with `row` making each one; xStep 1
// copies. Strides are in pixels of kSize bytes.
template <int64_t kSize>
int32_t sampleRows(PelSampleRowFn row, const qimg_window* source, qimg_window* destination, int32_t xStep,
                   int32_t yStep) {
    const int64_t width = destination->width;
    const int32_t height = destination->height;
    const int64_t oy = (yStep - 1) / 2;
    const int64_t sourceStride = source->stride;
    const int64_t destinationStride = destination->stride;
    const auto* in = static_cast<const unsigned char*>(source->data);
    auto* out = static_cast<unsigned char*>(destination->data);
    // Each sampled row starts a new sequential run, usually on another page,
    // where the hardware prefetcher starts cold: the first lines of the next
    // sampled row are asked for while this one is done.
    const int64_t rowBytes = int64_t{xStep} * width * kSize;
    const int64_t early = std::min<int64_t>(rowBytes, kPrefetchBytes);
    for (int32_t i = 0; i < height; ++i) {
        const unsigned char* from = in + (oy + int64_t{i} * yStep) * sourceStride * kSize;
        unsigned char* to = out + int64_t{i} * destinationStride * kSize;
        if (i + 1 < height) {
            const unsigned char* next = in + (oy + (int64_t{i} + 1) * yStep) * sourceStride * kSize;
            for (int64_t c = 0; c < early; c += 64) _mm_prefetch(reinterpret_cast<const char*>(next + c), _MM_HINT_T0);
        }
        if (xStep == 1) {
            std::memcpy(to, from, static_cast<size_t>(width * kSize));
        } else {
            row(from, to, width);
        }
    }
    return 0;
}

}  // namespace

int32_t pelSampleAccel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    const PelSampleRowFn row = pelSampleRowFor8(xStep);
    if (xStep != 1 && !row) return QIP_E_NO_ACCEL;
    return sampleRows<1>(row, source, destination, xStep, yStep);
}

int32_t pelSampleAccel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep) {
    const PelSampleRowFn row = pelSampleRowFor16(xStep);
    if (xStep != 1 && !row) return QIP_E_NO_ACCEL;
    return sampleRows<2>(row, source, destination, xStep, yStep);
}

#else

PelSampleRowFn pelSampleRowFor8(int32_t) { return nullptr; }
PelSampleRowFn pelSampleRowFor16(int32_t) { return nullptr; }

int32_t pelSampleAccel8(const qimg_window*, qimg_window*, int32_t, int32_t) { return QIP_E_NO_ACCEL; }
int32_t pelSampleAccel16(const qimg_window*, qimg_window*, int32_t, int32_t) { return QIP_E_NO_ACCEL; }

#endif
