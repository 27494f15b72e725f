// Expand's AVX2 and AVX-512BW rows (see expand_accel.h): a group of one
// register's width of source pixels gives A registers, each made by a dword
// permutation and a byte shuffle within lanes (for A = 1 the loaded register
// itself), each stored into the first rows of the block row. A row whose
// width is not a multiple of the group ends with the last whole group, which
// stores some bytes a second time with the same values; narrower rows go to
// the narrower registers' rows.
#include <algorithm>
#include <cstdint>

#include "../frame/compiler.h"
#include "../frame/cpu.h"
#include "expand_accel.h"
#include "expand_accel_rows.h"

#if ZEMPELC_X86_64
#  include <immintrin.h>

namespace {

// Replicates 1-byte pixels A times across and b times down by two routes. The row functions take
// rows.height source rows and pass narrow ones down from AVX-512BW to AVX2 and then to the 16-byte
// or C rows; the stream functions take a single source row and write only its whole groups of 64
// pixels. Both load their shuffle patterns from these compile-time tables, one per factor and
// register width. The wrappers below fix A for the templates, and pelExpandStreamFor8 picks a
// stream function by factor and processor. No mutable state is shared between calls.
template <int A, int V>
constexpr PelExpandLanes<A, V> kLanes = pelExpandLanes<A, V>();

// A byte shuffle cannot reach outside its own lane, so a table that needs more than 16 source
// bytes for a lane must stop the build. The tightest case is the end of a register: for A = 3 and
// V = 32 the last lane covers output bytes 80 to 95, its first dword is held at 4, and it picks
// bytes 10 to 15 of that lane. A = 1 is left out because it never shuffles.
static_assert(kLanes<2, 32>.fits && kLanes<3, 32>.fits && kLanes<4, 32>.fits, "AVX2 lanes");
static_assert(kLanes<2, 64>.fits && kLanes<3, 64>.fits && kLanes<4, 64>.fits, "AVX-512 lanes");

template <int A>
ZEMPELC_TARGET_AVX2 void rowsAvx2(const PelExpandRows& rows, int32_t b, PelExpandRowFn narrower) {
    constexpr int V = 32;
    const int64_t width = rows.width, stride = rows.stride;
    if (width < V) return narrower(rows, A, b);
    __m256i dwords[A], bytes[A];
    for (int k = 0; k < A; ++k) {
        dwords[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes<A, V>.dwords[k]));
        bytes[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes<A, V>.bytes[k]));
    }
    const int32_t direct = A * width >= kPelExpandCopiedRowBytes ? 1 : std::min(b, kPelExpandDirectRows);
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * stride;
        for (int64_t j = 0; j < width; j += V) {
            const int64_t at = j + V <= width ? j : width - V;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
            unsigned char* o = out + A * at;
            for (int k = 0; k < A; ++k) {
                const __m256i r = A == 1 ? v
                                         : _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, dwords[k]), bytes[k]);
                for (int32_t m = 0; m < direct; ++m)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + m * stride + int64_t{V} * k), r);
            }
        }
        if (b > direct) pelExpandCopyDown(out, stride, A * width, direct, b);
    }
}

// The same scheme as rowsAvx2 with 64-pixel groups. Its `narrower` is an AVX2 row that tests the
// width again, so 40 pixels are done there in groups at 0 and 8, and 20 pixels fall through once
// more.
template <int A>
ZEMPELC_TARGET_AVX512BW void rowsAvx512(const PelExpandRows& rows, int32_t b, PelExpandRowFn narrower) {
    constexpr int V = 64;
    const int64_t width = rows.width, stride = rows.stride;
    // Keeps width - V below from going negative.
    if (width < V) return narrower(rows, A, b);
    __m512i dwords[A], bytes[A];
    for (int k = 0; k < A; ++k) {
        dwords[k] = _mm512_loadu_si512(kLanes<A, V>.dwords[k]);
        bytes[k] = _mm512_loadu_si512(kLanes<A, V>.bytes[k]);
    }
    const int32_t direct = A * width >= kPelExpandCopiedRowBytes ? 1 : std::min(b, kPelExpandDirectRows);
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * stride;
        for (int64_t j = 0; j < width; j += V) {
            // With width 100 the second group starts at 36 instead of 64, writing the output of
            // pixels 36 to 63 twice.
            const int64_t at = j + V <= width ? j : width - V;
            const __m512i v = _mm512_loadu_si512(in + at);
            unsigned char* o = out + A * at;
            // The 512-bit permutation takes the indices before the data, the reverse of the AVX2
            // intrinsic's order; swapping them would still compile, as both are __m512i.
            for (int k = 0; k < A; ++k) {
                // (The zero-masking form with every lane kept: the plain one
                // starts from an undefined register, which GCC 12 takes for an
                // uninitialised read.)
                const __m512i r = A == 1 ? v
                                         : _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, dwords[k], v),
                                                               bytes[k]);
                for (int32_t m = 0; m < direct; ++m) _mm512_storeu_si512(o + m * stride + int64_t{V} * k, r);
            }
        }
        if (b > direct) pelExpandCopyDown(out, stride, A * width, direct, b);
    }
}

// Streaming stores, `groups` groups of 64 source pixels: each group's A
// registers of 64 bytes (two of 32 for AVX2) fill A whole cache lines in
// each row, which must start on a line. Four rows at a time from the same
// registers, rows beyond from the source again (still in the caches, where
// a streamed row is not).
template <int A>
ZEMPELC_TARGET_AVX512BW void streamAvx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups,
                                          int32_t b) {
    constexpr int V = 64;
    __m512i dwords[A], bytes[A];
    for (int k = 0; k < A; ++k) {
        dwords[k] = _mm512_loadu_si512(kLanes<A, V>.dwords[k]);
        bytes[k] = _mm512_loadu_si512(kLanes<A, V>.bytes[k]);
    }
    for (int32_t first = 0; first < b; first += kPelExpandDirectRows) {
        const int32_t rows = std::min(b - first, kPelExpandDirectRows);
        unsigned char* to = out + first * stride;
        for (int64_t g = 0; g < groups; ++g) {
            const __m512i v = _mm512_loadu_si512(in + V * g);
            unsigned char* o = to + int64_t{A} * V * g;
            for (int k = 0; k < A; ++k) {
                const __m512i r = A == 1 ? v
                                         : _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, dwords[k], v),
                                                               bytes[k]);
                for (int32_t m = 0; m < rows; ++m)
                    _mm512_stream_si512(reinterpret_cast<__m512i*>(o + m * stride + int64_t{V} * k), r);
            }
        }
    }
}

template <int A>
ZEMPELC_TARGET_AVX2 void streamAvx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups,
                                    int32_t b) {
    constexpr int V = 32;
    __m256i dwords[A], bytes[A];
    for (int k = 0; k < A; ++k) {
        dwords[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes<A, V>.dwords[k]));
        bytes[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes<A, V>.bytes[k]));
    }
    for (int32_t first = 0; first < b; first += kPelExpandDirectRows) {
        const int32_t rows = std::min(b - first, kPelExpandDirectRows);
        unsigned char* to = out + first * stride;
        for (int64_t g = 0; g < 2 * groups; ++g) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + V * g));
            unsigned char* o = to + int64_t{A} * V * g;
            for (int k = 0; k < A; ++k) {
                const __m256i r = A == 1 ? v
                                         : _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, dwords[k]), bytes[k]);
                for (int32_t m = 0; m < rows; ++m)
                    _mm256_stream_si256(reinterpret_cast<__m256i*>(o + m * stride + int64_t{V} * k), r);
            }
        }
    }
}

// Rows narrower than 32 pixels by 3: the SSSE3 shuffle row (every processor
// that runs the AVX2 rows has SSSE3).
void by3Narrow(const PelExpandRows& rows, int32_t a, int32_t b) { pelExpandRow8By3_Ssse3(rows, a, b); }

}  // namespace

// The across factor is unnamed here and in the other fixed-factor wrappers because the template
// argument replaces it; passing a different factor would have no effect.
void pelExpandRow8Copy_Avx2(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx2<1>(rows, b, pelExpandRow8Copy_Sse2);
}

void pelExpandRow8By2_Avx2(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx2<2>(rows, b, pelExpandRow8By2_Sse2);
}

void pelExpandRow8By3_Avx2(const PelExpandRows& rows, int32_t, int32_t b) { rowsAvx2<3>(rows, b, by3Narrow); }

void pelExpandRow8By4_Avx2(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx2<4>(rows, b, pelExpandRow8By4_Sse2);
}

// 32-byte splats, the last one of each block overlapping the one before;
// a below 32 goes to the 16-byte splats.
ZEMPELC_TARGET_AVX2 void pelExpandRow8Wide_Avx2(const PelExpandRows& rows, int32_t a, int32_t b) {
    // Below 32 the tail store at block + a - 32 would begin before the block and overwrite its
    // left neighbour.
    if (a < 32) return pelExpandRow8Wide_Sse2(rows, a, b);
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * rows.stride;
        for (int64_t j = 0; j < rows.width; ++j) {
            const __m256i v = _mm256_set1_epi8(static_cast<char>(in[j]));
            unsigned char* block = out + j * a;
            int32_t k = 0;
            for (; k + 32 <= a; k += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + k), v);
            // For a = 70 the loop stores at 0 and 32, and this store at 38 finishes the block; for
            // a = 64 the loop already ends at a and it is skipped.
            if (k < a) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + a - 32), v);
        }
        // Only the first row is splatted, so copying starts at row 1; with b = 1 there is nothing
        // to copy.
        pelExpandCopyDown(out, rows.stride, int64_t{a} * rows.width, 1, b);
    }
}

void pelExpandRow8Copy_Avx512(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx512<1>(rows, b, pelExpandRow8Copy_Avx2);
}

void pelExpandRow8By2_Avx512(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx512<2>(rows, b, pelExpandRow8By2_Avx2);
}

void pelExpandRow8By3_Avx512(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx512<3>(rows, b, pelExpandRow8By3_Avx2);
}

void pelExpandRow8By4_Avx512(const PelExpandRows& rows, int32_t, int32_t b) {
    rowsAvx512<4>(rows, b, pelExpandRow8By4_Avx2);
}

void pelExpandStream8Copy_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                               int32_t b) {
    streamAvx2<1>(in, out, stride, groups, b);
}

void pelExpandStream8By2_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                              int32_t b) {
    streamAvx2<2>(in, out, stride, groups, b);
}

void pelExpandStream8By3_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                              int32_t b) {
    streamAvx2<3>(in, out, stride, groups, b);
}

void pelExpandStream8By4_Avx2(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                              int32_t b) {
    streamAvx2<4>(in, out, stride, groups, b);
}

void pelExpandStream8Copy_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                                 int32_t b) {
    streamAvx512<1>(in, out, stride, groups, b);
}

void pelExpandStream8By2_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                                int32_t b) {
    streamAvx512<2>(in, out, stride, groups, b);
}

void pelExpandStream8By3_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                                int32_t b) {
    streamAvx512<3>(in, out, stride, groups, b);
}

void pelExpandStream8By4_Avx512(const unsigned char* in, unsigned char* out, int64_t stride, int64_t groups, int32_t,
                                int32_t b) {
    streamAvx512<4>(in, out, stride, groups, b);
}

#endif
