// Accelerated Expand kernel for x86-64. Writes exactly what the portable
// kernel writes. The block rows (the b destination rows of each source row)
// come from one row function (see expand_accel.h), chosen once per call: for
// factors 1 to 4 whole registers of replicated pixels, made by unpacks or by
// a dword permutation and a byte shuffle, each stored straight into the first
// four rows of the block row (no row is read back; with AVX2 or AVX-512 rows
// of 4 KiB and more only into the first); other factors up to 16 overlapping
// 8-byte stores, larger ones register-wide splats. The other rows are copies
// of the first, taken while it is in the caches.
// Destinations larger than the caches are written with streaming stores.
// Elsewhere it declines and the portable kernel runs.
#include <zempelc/zempelc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "../frame/compiler.h"
#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "../frame/tuning.h"
#include "expand.h"
#include "expand_accel.h"
#include "expand_accel_rows.h"

#if ZEMPELC_X86_64
#  include <emmintrin.h>
#  include <tmmintrin.h>

namespace {

// Rows by 1 narrower than a register: each source row copied to its b rows.
void copyRows(const PelExpandRows& rows, int32_t, int32_t b) {
    for (int64_t i = 0; i < rows.height; ++i)
        for (int64_t m = 0; m < b; ++m)
            pelExpandCopyBytes(rows.in + i * rows.inStride, rows.out + (i * b + m) * rows.stride, rows.width);
}

// 16 source pixels at a time, each group's registers stored into the first
// rows; a row whose width is not a multiple of 16 ends with the last 16
// pixels, which stores some bytes a second time with the same values.
// Narrower rows go to the word stores.
template <int A>
void rowsSse2(const PelExpandRows& rows, int32_t b) {
    const int64_t width = rows.width, stride = rows.stride;
    if (width < 16) return (A == 1 ? copyRows : pelExpandRow8Words_Sse2)(rows, A, b);
    const int32_t direct = std::min(b, kPelExpandDirectRows);
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * stride;
        for (int64_t j = 0; j < width; j += 16) {
            const int64_t at = j + 16 <= width ? j : width - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            __m128i r[A];
            if (A == 1) {
                r[0] = v;
            } else {
                const __m128i lo = _mm_unpacklo_epi8(v, v), hi = _mm_unpackhi_epi8(v, v);
                if (A == 2) {
                    r[0] = lo;
                    r[1] = hi;
                } else {
                    r[0] = _mm_unpacklo_epi16(lo, lo);
                    r[1] = _mm_unpackhi_epi16(lo, lo);
                    r[A / 2] = _mm_unpacklo_epi16(hi, hi);
                    r[A - 1] = _mm_unpackhi_epi16(hi, hi);
                }
            }
            unsigned char* o = out + A * at;
            for (int32_t m = 0; m < direct; ++m)
                for (int k = 0; k < A; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + m * stride + int64_t{16} * k), r[k]);
        }
        if (b > direct) pelExpandCopyDown(out, stride, A * width, direct, b);
    }
}

}  // namespace

void pelExpandRow8Copy_Sse2(const PelExpandRows& rows, int32_t, int32_t b) { rowsSse2<1>(rows, b); }

void pelExpandRow8By2_Sse2(const PelExpandRows& rows, int32_t, int32_t b) { rowsSse2<2>(rows, b); }

void pelExpandRow8By4_Sse2(const PelExpandRows& rows, int32_t, int32_t b) { rowsSse2<4>(rows, b); }

ZEMPELC_TARGET_SSSE3 void pelExpandRow8By3_Ssse3(const PelExpandRows& rows, int32_t a, int32_t b) {
    const int64_t width = rows.width, stride = rows.stride;
    if (width < 16) return pelExpandRow8Words_Sse2(rows, a, b);
    // 16 source bytes give 48: three shuffles of the same register.
    const __m128i s0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i s1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i s2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const int32_t direct = std::min(b, kPelExpandDirectRows);
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * stride;
        for (int64_t j = 0; j < width; j += 16) {
            const int64_t at = j + 16 <= width ? j : width - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            const __m128i r0 = _mm_shuffle_epi8(v, s0), r1 = _mm_shuffle_epi8(v, s1), r2 = _mm_shuffle_epi8(v, s2);
            unsigned char* o = out + 3 * at;
            for (int32_t m = 0; m < direct; ++m) {
                auto* row = reinterpret_cast<__m128i*>(o + m * stride);
                _mm_storeu_si128(row + 0, r0);
                _mm_storeu_si128(row + 1, r1);
                _mm_storeu_si128(row + 2, r2);
            }
        }
        if (b > direct) pelExpandCopyDown(out, stride, 3 * width, direct, b);
    }
}

namespace {

// Block rows of fewer than 8 bytes (a tile of a pixel or two): each made in a
// word, pixel by pixel, and stored into each of its b rows as 4, 2 and 1
// bytes, so that nothing beyond the row is written and no row is copied.
void narrowRows(const PelExpandRows& rows, int32_t a, int32_t b, uint32_t rowBytes) {
    const uint64_t splat = 0x0101010101010101ull >> (64 - 8 * a);
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        uint64_t word = 0;
        for (int32_t j = 0; j < rows.width; ++j) word |= (in[j] * splat) << (8 * j * a);
        const auto low32 = static_cast<uint32_t>(word), high32 = static_cast<uint32_t>(word >> 32);
        for (int32_t m = 0; m < b; ++m) {
            unsigned char* out = rows.out + (i * b + m) * rows.stride;
            uint32_t rest = low32;
            if (rowBytes & 4) {
                std::memcpy(out, &low32, 4);
                out += 4;
                rest = high32;
            }
            if (rowBytes & 2) {
                const auto half = static_cast<uint16_t>(rest);
                std::memcpy(out, &half, 2);
                out += 2;
                rest >>= 16;
            }
            if (rowBytes & 1) *out = static_cast<unsigned char>(rest);
        }
    }
}

}  // namespace

// One 8-byte store per pixel (two overlapping ones above 8), each
// overwriting the spill of the one before; the last pixels, whose 8 bytes
// would leave the row, go to the reference. The other rows are copies.
// Rows of fewer than 8 bytes are made in a word instead.
void pelExpandRow8Words_Sse2(const PelExpandRows& rows, int32_t a, int32_t b) {
    const int64_t width = rows.width, rowBytes = int64_t{a} * width;
    if (rowBytes < 8) {
        if (rowBytes > 0) narrowRows(rows, a, b, static_cast<uint32_t>(rowBytes));
        return;
    }
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * rows.stride;
        int64_t j = 0;
        for (; j < width && j * a + 8 <= rowBytes; ++j) {
            const uint64_t word = in[j] * 0x0101010101010101ull;
            std::memcpy(out + j * a, &word, 8);
            if (a > 8) std::memcpy(out + j * a + a - 8, &word, 8);
        }
        if (j < width) pelExpandRow8_C({in + j, 0, out + j * a, 0, static_cast<int32_t>(width - j), 1}, a, 1);
        pelExpandCopyDown(out, rows.stride, rowBytes, 1, b);
    }
}

// 16-byte splats, the last one of each block overlapping the one before.
void pelExpandRow8Wide_Sse2(const PelExpandRows& rows, int32_t a, int32_t b) {
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* in = rows.in + i * rows.inStride;
        unsigned char* out = rows.out + i * b * rows.stride;
        for (int64_t j = 0; j < rows.width; ++j) {
            const __m128i v = _mm_set1_epi8(static_cast<char>(in[j]));
            unsigned char* block = out + j * a;
            int32_t k = 0;
            for (; k + 16 <= a; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + k), v);
            if (k < a) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + a - 16), v);
        }
        pelExpandCopyDown(out, rows.stride, int64_t{a} * rows.width, 1, b);
    }
}

namespace {

// In order of preference: for factors 1 to 4 the widest registers' rows
// (on processors without SSSE3 a factor of 3 takes the word stores), the
// word stores up to 16, the splats above.
const PelTierRow<PelExpandRowFn> kRows[] = {
    {"Row8Copy_Avx512", PelTier::avx512bw, 1, 1, pelExpandRow8Copy_Avx512},
    {"Row8By2_Avx512", PelTier::avx512bw, 2, 2, pelExpandRow8By2_Avx512},
    {"Row8By3_Avx512", PelTier::avx512bw, 3, 3, pelExpandRow8By3_Avx512},
    {"Row8By4_Avx512", PelTier::avx512bw, 4, 4, pelExpandRow8By4_Avx512},
    {"Row8Copy_Avx2", PelTier::avx2, 1, 1, pelExpandRow8Copy_Avx2},
    {"Row8By2_Avx2", PelTier::avx2, 2, 2, pelExpandRow8By2_Avx2},
    {"Row8By3_Avx2", PelTier::avx2, 3, 3, pelExpandRow8By3_Avx2},
    {"Row8By4_Avx2", PelTier::avx2, 4, 4, pelExpandRow8By4_Avx2},
    {"Row8By3_Ssse3", PelTier::ssse3, 3, 3, pelExpandRow8By3_Ssse3},
    {"Row8Copy_Sse2", PelTier::sse2, 1, 1, pelExpandRow8Copy_Sse2},
    {"Row8By2_Sse2", PelTier::sse2, 2, 2, pelExpandRow8By2_Sse2},
    {"Row8By4_Sse2", PelTier::sse2, 4, 4, pelExpandRow8By4_Sse2},
    {"Row8Words_Sse2", PelTier::sse2, 1, 16, pelExpandRow8Words_Sse2},
    {"Row8Wide_Avx2", PelTier::avx2, 16, kPelTierKeysUp, pelExpandRow8Wide_Avx2},
    {"Row8Wide_Sse2", PelTier::sse2, 16, kPelTierKeysUp, pelExpandRow8Wide_Sse2},
};

const PelTierRow<PelExpandStreamFn> kStreams[] = {
    {"Stream8Copy_Avx512", PelTier::avx512bw, 1, 1, pelExpandStream8Copy_Avx512},
    {"Stream8By2_Avx512", PelTier::avx512bw, 2, 2, pelExpandStream8By2_Avx512},
    {"Stream8By3_Avx512", PelTier::avx512bw, 3, 3, pelExpandStream8By3_Avx512},
    {"Stream8By4_Avx512", PelTier::avx512bw, 4, 4, pelExpandStream8By4_Avx512},
    {"Stream8Copy_Avx2", PelTier::avx2, 1, 1, pelExpandStream8Copy_Avx2},
    {"Stream8By2_Avx2", PelTier::avx2, 2, 2, pelExpandStream8By2_Avx2},
    {"Stream8By3_Avx2", PelTier::avx2, 3, 3, pelExpandStream8By3_Avx2},
    {"Stream8By4_Avx2", PelTier::avx2, 4, 4, pelExpandStream8By4_Avx2},
};

}  // namespace

const PelTierTable<PelExpandRowFn> kPelExpandRowTiers{"Expand", "factor", 1, 17, kRows, std::size(kRows)};
const PelTierTable<PelExpandStreamFn> kPelExpandStreamTiers{"Expand streamed", "factor",           1, 5,
                                                            kStreams,          std::size(kStreams)};

PelExpandRowFn pelExpandRowFor8(int32_t a) {
    static const PelTierChoices<PelExpandRowFn> choices(kPelExpandRowTiers, pelCpuTier());
    return choices(a);
}

PelExpandStreamFn pelExpandStreamFor8(int32_t a) {
    static const PelTierChoices<PelExpandStreamFn> choices(kPelExpandStreamTiers, pelCpuTier());
    return choices(a);
}

namespace {

// A destination this large does not stay in the caches: its rows are
// written with streaming stores, which do not first read the lines they
// fill. Where the rows allow, straight from the registers (see
// expand_accel.h); otherwise each row is replicated piece by piece into a
// buffer on the stack and each piece streamed to the b rows; a piece is a
// multiple of 64 source pixels, so that its replicated bytes keep the row's
// alignment to cache lines.
// The size is in frame/tuning.h (Tuning decisions E3).
constexpr int64_t kStreamBytes = kPelTuneExpandStreamBytes;
constexpr int64_t kBuffer = 8 << 10;

// n bytes, byte-exact, with ordinary stores.
void copyBytes(const unsigned char* from, unsigned char* to, int64_t n) {
    if (n > 0) std::memcpy(to, from, static_cast<size_t>(n));
}

// n bytes to `to`: whole cache lines with streaming stores, the partial
// lines at either end with ordinary ones (a line written both ways is slow).
void streamBytes(const unsigned char* from, unsigned char* to, int64_t n) {
    const auto head = static_cast<int64_t>((64 - reinterpret_cast<uintptr_t>(to) % 64) % 64);
    if (n < head + 64) return copyBytes(from, to, n);
    copyBytes(from, to, head);
    int64_t c = head;
    for (; c + 64 <= n; c += 64)
        for (int64_t k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + c + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c + k)));
    copyBytes(from + c, to + c, n - c);
}

// The first source pixel whose a copies start a cache line in a row that
// starts at `out`; -1 if none does.
int64_t lineStart(const unsigned char* out, int32_t a) {
    const auto offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(out) % 64);
    for (int64_t h = 0; h < 64; ++h)
        if ((offset + a * h) % 64 == 0) return h;
    return -1;
}

// Streamed straight from the registers: in each block row the pixels before
// the first cache line and after the last whole group with ordinary stores,
// the groups between streamed; no line is written both ways. Every row
// starts at the same offset in its line.
void streamFromRegisters(const PelExpandRows& rows, int32_t a, int32_t b, int64_t head, PelExpandRowFn row,
                         PelExpandStreamFn stream) {
    const int64_t width = rows.width;
    const int64_t h = std::min(head, width), groups = (width - h) / 64, rest = h + 64 * groups;
    if (h > 0) row({rows.in, rows.inStride, rows.out, rows.stride, static_cast<int32_t>(h), rows.height}, a, b);
    if (rest < width)
        row({rows.in + rest, rows.inStride, rows.out + a * rest, rows.stride, static_cast<int32_t>(width - rest),
             rows.height},
            a, b);
    if (groups > 0)
        for (int64_t i = 0; i < rows.height; ++i)
            stream(rows.in + i * rows.inStride + h, rows.out + i * b * rows.stride + a * h, rows.stride, groups, a, b);
}

// Through the buffer, for rows at any offset.
void streamThroughBuffer(const PelExpandRows& rows, int32_t a, int32_t b, PelExpandRowFn row) {
    alignas(64) unsigned char replicated[kBuffer];
    const int64_t piece = kBuffer / a / 64 * 64;  // source pixels
    for (int64_t i = 0; i < rows.height; ++i) {
        const unsigned char* from = rows.in + i * rows.inStride;
        unsigned char* first = rows.out + i * b * rows.stride;
        if (a == 1) {
            // Nothing to replicate: the source row goes straight to its b rows.
            for (int32_t m = 0; m < b; ++m) streamBytes(from, first + m * rows.stride, rows.width);
            continue;
        }
        for (int64_t c = 0; c < rows.width; c += piece) {
            const int64_t n = std::min<int64_t>(piece, rows.width - c);
            row({from + c, 0, replicated, 0, static_cast<int32_t>(n), 1}, a, 1);
            for (int32_t m = 0; m < b; ++m) streamBytes(replicated, first + m * rows.stride + a * c, a * n);
        }
    }
}

}  // namespace

PelExpandStores pelExpandStoresFor8(int32_t width, int32_t height, int32_t a, int32_t b) {
    const double bytes = static_cast<double>(a) * width * b * height;
    return bytes >= static_cast<double>(kStreamBytes) ? PelExpandStores::streaming : PelExpandStores::cached;
}

int32_t pelExpandAccelUsing8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             PelExpandStores stores) {
    const PelExpandRows rows{static_cast<const unsigned char*>(source->data),
                             source->stride,
                             static_cast<unsigned char*>(destination->data),
                             destination->stride,
                             source->width,
                             source->height};
    if (a == 1 && b == 1 && rows.inStride == rows.width && rows.stride == rows.width) {
        // Rows that follow one another in both windows make one copy, with
        // the stores the C library picks for its size (the windows share no
        // byte).
        copyBytes(rows.in, rows.out, int64_t{rows.width} * rows.height);
        return 0;
    }
    // Rows narrower than any register go to the word stores at once, not
    // down the chain of narrower rows (a tile of a few pixels: a few
    // nanoseconds).
    const PelExpandRowFn row = rows.width >= 16 || a > 4 ? pelExpandRowFor8(a)
                               : a == 1                  ? copyRows
                                                         : pelExpandRow8Words_Sse2;
    if (stores == PelExpandStores::bySize) stores = pelExpandStoresFor8(rows.width, rows.height, a, b);
    if (stores != PelExpandStores::streaming) {
        row(rows, a, b);
        return 0;
    }
    const PelExpandStreamFn stream = pelExpandStreamFor8(a);
    const int64_t head = stream && rows.stride % 64 == 0 ? lineStart(rows.out, a) : -1;
    if (head >= 0) {
        streamFromRegisters(rows, a, b, head, row, stream);
    } else if (a <= kBuffer / 64) {
        streamThroughBuffer(rows, a, b, row);
    } else {
        row(rows, a, b);
    }
    _mm_sfence();
    return 0;
}

int32_t pelExpandAccel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) {
    return pelExpandAccelUsing8(source, destination, a, b, PelExpandStores::bySize);
}

#else

PelExpandStores pelExpandStoresFor8(int32_t, int32_t, int32_t, int32_t) { return PelExpandStores::cached; }

PelExpandRowFn pelExpandRowFor8(int32_t) { return nullptr; }

int32_t pelExpandAccelUsing8(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores) {
    return QIP_E_NO_ACCEL;
}

int32_t pelExpandAccel8(const qimg_window*, qimg_window*, int32_t, int32_t) { return QIP_E_NO_ACCEL; }

#endif
