// Accelerated Transpose kernel for x86-64. 16 x 16 byte tiles are
// transposed in registers (SSE2; two tiles side by side in 256-bit registers
// when the processor has AVX2), by the tiled functions of transpose_accel.h.
// Small regions go tile by tile straight from source to destination. Larger
// ones go by blocks of up to 384 source rows x 64 columns: the block's source
// lines are first copied whole into a buffer on the stack, its tiles
// transposed into a second buffer, and each destination row piece then
// written out in one run. Every line is so read
// and written whole, whatever the strides (power-of-two strides otherwise
// make the tile's sixteen lines fight over one cache set), and far fewer
// pages are touched per pixel. Regions larger than the caches are written
// with streaming stores, which do not first read the destination lines.
// With AVX-512BW and a destination stride of whole lines, those go by
// super-tiles of 512 x 512 pixels in blocks of 256 rows x 128 columns, and
// 64 x 16 tiles are transposed in registers into 16 whole destination lines
// each, stored straight from the registers, faster than the AVX2 blocks
// there (Tuning decisions T1, bench/RESULTS.md).
//
// Every tile, block and row piece that would reach past the region's edge is
// moved back to end at it and rewrites a few pixels with the same values; a
// region narrower or lower than one tile goes to the reference, one byte at
// a time; the reference on the edge strips would be slower (Tuning
// decisions T2). The entry picks the AVX-512BW, AVX2 or SSE2 tiles once per call and
// declines on other processors and when a byte would be both read and
// written: there only the portable kernel's order defines the result.
#include <zempelc/zempelc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "../frame/compiler.h"
#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "../frame/tuning.h"
#include "../frame/memory.h"
#include "transpose.h"
#include "transpose_accel.h"

#if ZEMPELC_X86_64
#  include <immintrin.h>

// The kernels are built from small inline pieces; each instantiation root is
// flattened, so that everything inside it is compiled for its instruction
// set and the tiles' registers never go through memory.
#  define ZEMPELC_INLINE inline
#  define ZEMPELC_AVX2_INLINE inline ZEMPELC_TARGET_AVX2
#  define ZEMPELC_AVX512_INLINE inline ZEMPELC_TARGET_AVX512BW

namespace {

// Positions are signed byte offsets from the starts; an address is formed
// only for the bytes an access covers.
ZEMPELC_INLINE __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
ZEMPELC_INLINE void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Each round pairs register k with k + 8 and writes the interleaved halves
// to 2k and 2k + 1. On the eight bits (register index, byte position) a
// round is a rotation by one, so after four rounds, one per element width,
// register j holds column j with the rows in bit-reversed order; the
// loaders therefore put row kRowOf[k] into register k.
constexpr int kRowOf[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

#  define ZEMPELC_ROUND(T, lo, hi, a, b)                  \
    ZEMPELC_UNROLL(8) for (ptrdiff_t k = 0; k < 8; ++k) { \
      const T x = (a)[k], y = (a)[k + 8];                 \
      (b)[2 * k] = lo(x, y);                              \
      (b)[2 * k + 1] = hi(x, y);                          \
    }

ZEMPELC_INLINE void transpose16x16(__m128i r[16]) {
    __m128i t[16];
    ZEMPELC_ROUND(__m128i, _mm_unpacklo_epi8, _mm_unpackhi_epi8, r, t)
    ZEMPELC_ROUND(__m128i, _mm_unpacklo_epi16, _mm_unpackhi_epi16, t, r)
    ZEMPELC_ROUND(__m128i, _mm_unpacklo_epi32, _mm_unpackhi_epi32, r, t)
    ZEMPELC_ROUND(__m128i, _mm_unpacklo_epi64, _mm_unpackhi_epi64, t, r)
}

ZEMPELC_AVX2_INLINE void transpose16x16x2(__m256i r[16]) {
    __m256i t[16];
    ZEMPELC_ROUND(__m256i, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8, r, t)
    ZEMPELC_ROUND(__m256i, _mm256_unpacklo_epi16, _mm256_unpackhi_epi16, t, r)
    ZEMPELC_ROUND(__m256i, _mm256_unpacklo_epi32, _mm256_unpackhi_epi32, r, t)
    ZEMPELC_ROUND(__m256i, _mm256_unpacklo_epi64, _mm256_unpackhi_epi64, t, r)
}

// The 32- and 64-bit interleaves in their masked form with every lane
// kept: the same instruction, without the unmasked form's undefined
// pass-through operand, which some compilers warn about.
ZEMPELC_AVX512_INLINE __m512i unpackLo32(__m512i x, __m512i y) { return _mm512_maskz_unpacklo_epi32(0xFFFF, x, y); }
ZEMPELC_AVX512_INLINE __m512i unpackHi32(__m512i x, __m512i y) { return _mm512_maskz_unpackhi_epi32(0xFFFF, x, y); }
ZEMPELC_AVX512_INLINE __m512i unpackLo64(__m512i x, __m512i y) { return _mm512_maskz_unpacklo_epi64(0xFF, x, y); }
ZEMPELC_AVX512_INLINE __m512i unpackHi64(__m512i x, __m512i y) { return _mm512_maskz_unpackhi_epi64(0xFF, x, y); }

ZEMPELC_AVX512_INLINE void transpose16x16x4(__m512i r[16]) {
    __m512i t[16];
    ZEMPELC_ROUND(__m512i, _mm512_unpacklo_epi8, _mm512_unpackhi_epi8, r, t)
    ZEMPELC_ROUND(__m512i, _mm512_unpacklo_epi16, _mm512_unpackhi_epi16, t, r)
    ZEMPELC_ROUND(__m512i, unpackLo32, unpackHi32, r, t)
    ZEMPELC_ROUND(__m512i, unpackLo64, unpackHi64, t, r)
}

#  undef ZEMPELC_ROUND

// The instruction sets as policies: a tile of 16 rows and kCols columns
// (read from `in`, rows inStride apart) becomes kCols rows of 16 bytes at
// `out`; rows are copied in pieces of kVector bytes, and with streaming
// stores where the destination is aligned.
struct Sse2 {
    static constexpr int64_t kCols = 16;
    static constexpr int64_t kVector = 16;

    static ZEMPELC_INLINE void tile(const unsigned char* in, int64_t inStride, unsigned char* out, int64_t outStride) {
        __m128i r[16];
        ZEMPELC_UNROLL(16) for (int i = 0; i < 16; ++i) r[i] = load16(in + kRowOf[i] * inStride);
        transpose16x16(r);
        ZEMPELC_UNROLL(16) for (int j = 0; j < 16; ++j) store16(out + j * outStride, r[j]);
    }
    static ZEMPELC_INLINE void copy(const unsigned char* from, unsigned char* to) { store16(to, load16(from)); }
    static ZEMPELC_INLINE void stream(const unsigned char* from, unsigned char* to) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), load16(from));
    }
};

struct Avx2 {
    static constexpr int64_t kCols = 32;
    static constexpr int64_t kVector = 32;

    static ZEMPELC_AVX2_INLINE void tile(const unsigned char* in, int64_t inStride, unsigned char* out,
                                         int64_t outStride) {
        __m256i r[16];
        ZEMPELC_UNROLL(16)
        for (int i = 0; i < 16; ++i)
            r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kRowOf[i] * inStride));
        transpose16x16x2(r);
        ZEMPELC_UNROLL(16) for (int j = 0; j < 16; ++j) {
            store16(out + j * outStride, _mm256_castsi256_si128(r[j]));
            store16(out + (16 + j) * outStride, _mm256_extracti128_si256(r[j], 1));
        }
    }
    static ZEMPELC_AVX2_INLINE void copy(const unsigned char* from, unsigned char* to) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    }
    static ZEMPELC_AVX2_INLINE void stream(const unsigned char* from, unsigned char* to) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    }
};

// Only line tiles (and the row copies that stage them): a tile of 64 rows
// and 16 columns becomes 16 rows of 64 bytes, with streaming stores when
// `Stream` (`out` then starts a cache line and outStride is whole lines).
// Rows 0, 16, 32, 48 apart go in the four lanes, so that each register ends
// as one whole line. The same lines built from 16- or 32-byte pieces by
// SSE2 or AVX2 tiles are slower than their streamed strategy: only
// whole-line streaming stores pay, so only this instruction set has the
// lines strategy (Tuning decisions T3, bench/RESULTS.md).
struct Avx512 {
    static constexpr int64_t kVector = 64;

    static ZEMPELC_AVX512_INLINE void copy(const unsigned char* from, unsigned char* to) {
        _mm512_storeu_si512(to, _mm512_loadu_si512(from));
    }
    template <bool Stream>
    static ZEMPELC_AVX512_INLINE void lineTile(const unsigned char* in, int64_t inStride, unsigned char* out,
                                               int64_t outStride) {
        __m512i r[16];
        ZEMPELC_UNROLL(16) for (int i = 0; i < 16; ++i) {
            const unsigned char* p = in + kRowOf[i] * inStride;
            __m512i v = _mm512_zextsi128_si512(load16(p));
            v = _mm512_inserti32x4(v, load16(p + 16 * inStride), 1);
            v = _mm512_inserti32x4(v, load16(p + 32 * inStride), 2);
            r[i] = _mm512_inserti32x4(v, load16(p + 48 * inStride), 3);
        }
        transpose16x16x4(r);
        ZEMPELC_UNROLL(16) for (int j = 0; j < 16; ++j) {
            unsigned char* at = out + j * outStride;
            if (Stream) {
                _mm512_stream_si512(reinterpret_cast<__m512i*>(at), r[j]);
            } else {
                _mm512_storeu_si512(at, r[j]);
            }
        }
    }
};

constexpr int64_t kTileRows = 16;
constexpr int64_t kBlockCols = 64;  // source columns per block: one cache line
constexpr int64_t kBlockRows = 64;  // source rows per block in cache
// ... and when streaming. Each band writes a piece of every destination
// row, each piece on a page of its own: bands of 384 rows (six lines a
// piece) take a third fewer translation misses than 256, while a band's
// source pages still fit the second-level translation buffer; with the
// columns below, 36 KiB of stack (Tuning decisions T6).
constexpr int64_t kStreamBlockRows = 384;
constexpr int64_t kGroup = 32;  // destination rows transposed and written together
// Source lines are fetched this many rows ahead: far enough to hide the
// memory's latency, near enough that with a power-of-two stride the lines
// fetched but not yet used (which then share a few cache sets) stay in cache.
constexpr int64_t kPrefetchRows = 64;
// Regions up to kDirectPixels go tile by tile, and so do regions below
// kStreamPixels whose strides spread a tile's rows over enough cache sets;
// from kStreamPixels on, the destination (more than the caches keep) is
// streamed.
// (The sizes are in frame/tuning.h.)
constexpr int64_t kDirectPixels = kPelTuneTransposeDirectPixels;
constexpr int64_t kStreamPixels = kPelTuneTransposeStreamPixels;
// The lines strategy: super-tiles of kLineTileRows x kLineTileCols, in
// them bands of kLineBandRows source rows and blocks of kLineBlockCols
// columns staged on the stack (32 KiB, the level-1 cache), and line tiles of
// kLineRows x kLineCols.
constexpr int64_t kLineBandRows = 256;
constexpr int64_t kLineBlockCols = 128;
constexpr int64_t kLineTileRows = kPelTuneTransposeLineTileSide;
constexpr int64_t kLineTileCols = kPelTuneTransposeLineTileSide;
constexpr int64_t kLineRows = 64;
constexpr int64_t kLineCols = 16;

// Start of the piece of `length` that begins at `at` within an extent of
// `extent` >= length: moved back to end at the extent's end if needed.
ZEMPELC_INLINE int64_t clampStart(int64_t at, int64_t length, int64_t extent) { return std::min(at, extent - length); }

template <class V>
ZEMPELC_INLINE void transposeDirect(int64_t width, int64_t height, int64_t ss, int64_t ds, const unsigned char* src,
                                    unsigned char* dst) {
    for (int64_t i = 0; i < height; i += kTileRows) {
        const int64_t i0 = clampStart(i, kTileRows, height);
        for (int64_t j = 0; j < width; j += V::kCols) {
            const int64_t j0 = clampStart(j, V::kCols, width);
            V::tile(src + i0 * ss + j0, ss, dst + j0 * ds + i0, ds);
        }
    }
}

// n >= 16 bytes from `from` to `to`, the last piece moved back to end at n
// (which also keeps the compiler from turning the loop into a call).
template <class V>
ZEMPELC_INLINE void copyRow(const unsigned char* from, unsigned char* to, int64_t n) {
    if (V::kVector > Sse2::kVector && n < V::kVector) return copyRow<Sse2>(from, to, n);
    for (int64_t c = 0; c < n; c += V::kVector) {
        const int64_t c0 = clampStart(c, V::kVector, n);
        V::copy(from + c0, to + c0);
    }
}

// Fewer than 64 bytes, byte-exact.
ZEMPELC_INLINE void copyShort(const unsigned char* from, unsigned char* to, int64_t n) {
    if (n >= 16) {
        copyRow<Sse2>(from, to, n);
    } else {
        for (int64_t c = 0; c < n; ++c) to[c] = from[c];
    }
}

// The same with streaming stores for the whole cache lines; the partial
// lines at either end get ordinary stores (a line written both ways is slow).
template <class V>
ZEMPELC_INLINE void streamRow(const unsigned char* from, unsigned char* to, int64_t n) {
    const auto head = static_cast<int64_t>((64 - reinterpret_cast<uintptr_t>(to) % 64) % 64);
    if (n < head + 64) return copyRow<V>(from, to, n);
    copyShort(from, to, head);
    int64_t c = head;
    for (; c + 64 <= n; c += 64)
        for (int64_t k = 0; k < 64; k += V::kVector) V::stream(from + c + k, to + c + k);
    copyShort(from + c, to + c, n - c);
}

// The block a kernel stages next: source row and column of its first
// byte, and its rows (0: none).
struct NextBlock {
    int64_t row, col, rows;
};

// Copies source rows i0 .. i0+rows-1, columns j0 .. j0+cols-1 (cols >= 16)
// to `lines`, rows lineStride apart, fetching the lines kPrefetchRows rows
// on, or in the next block's first rows (as many columns).
template <class V>
ZEMPELC_INLINE void stageLines(const unsigned char* src, int64_t ss, int64_t i0, int64_t rows, int64_t j0,
                               int64_t cols, NextBlock next, unsigned char* lines, int64_t lineStride) {
    for (int64_t i = 0; i < rows; ++i) {
        const unsigned char* row = src + (i0 + i) * ss + j0;
        const unsigned char* ahead = nullptr;
        if (i + kPrefetchRows < rows) {
            ahead = row + kPrefetchRows * ss;
        } else if (i + kPrefetchRows - rows < next.rows) {
            ahead = src + (next.row + i + kPrefetchRows - rows) * ss + next.col;
        }
        if (ahead) {
            for (int64_t c = 0; c < cols; c += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + c), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + cols - 1), _MM_HINT_T0);
        }
        copyRow<V>(row, lines + i * lineStride, cols);
    }
}

// Bands of source rows start where the first destination row reaches a
// cache line, so that with a stride of whole lines every row piece written
// starts a line: f(i0, rows) for bands of up to bandRows rows; the rows
// before the first line (fewer than 64) make a band of their own, and a
// band lower than minRows is widened to minRows (moved back to end at the
// region's edge if need be, rewriting rows with their own values).
template <class F>
ZEMPELC_INLINE void forEachBand(int64_t height, const unsigned char* dst, int64_t bandRows, int64_t minRows, F f) {
    const auto lead = static_cast<int64_t>((64 - reinterpret_cast<uintptr_t>(dst) % 64) % 64);
    for (int64_t b0 = 0, b1 = lead != 0 ? lead : bandRows; b0 < height; b0 = b1, b1 += bandRows) {
        int64_t i0 = b0, i1 = std::min(b1, height);
        if (i1 - i0 < minRows) {
            if (i0 + minRows <= height) {
                i1 = i0 + minRows;
            } else {
                i0 = height - minRows;
            }
        }
        f(i0, i1 - i0);
    }
}

// Blocks of up to blockCols columns across a band, the last moved back to
// end at the region's edge: f(j0, cols, next), next the following block in
// the same rows, or -1.
template <class F>
ZEMPELC_INLINE void forEachBlock(int64_t width, int64_t blockCols, F f) {
    const int64_t cols = std::min(blockCols, width);
    for (int64_t j = 0; j < width; j += blockCols) {
        const int64_t j0 = clampStart(j, cols, width);
        f(j0, cols, j0 + cols < width ? clampStart(j0 + cols, cols, width) : -1);
    }
}

// The block of source rows i0 .. i0+rows-1 (16 <= rows <= kRows) and
// columns j0 .. j0+cols-1 (V::kCols <= cols <= kBlockCols).
template <class V, bool Stream, int64_t kRows>
ZEMPELC_INLINE void transposeBlock(const unsigned char* src, int64_t ss, unsigned char* dst, int64_t ds, int64_t i0,
                                   int64_t rows, int64_t j0, int64_t cols, int64_t next, unsigned char* lines,
                                   unsigned char* columns) {
    stageLines<V>(src, ss, i0, rows, j0, cols, NextBlock{i0, next, next >= 0 ? rows : 0}, lines, kBlockCols);
    for (int64_t g = 0; g < cols; g += kGroup) {
        const int64_t g0 = clampStart(g, std::min(kGroup, cols), cols);
        const int64_t g1 = std::min(g0 + kGroup, cols);
        for (int64_t j = g0; j < g1; j += V::kCols) {
            const int64_t jt = clampStart(j, V::kCols, g1);
            for (int64_t i = 0; i < rows; i += kTileRows) {
                const int64_t it = clampStart(i, kTileRows, rows);
                V::tile(lines + it * kBlockCols + jt, kBlockCols, columns + (jt - g0) * kRows + it, kRows);
            }
        }
        for (int64_t j = g0; j < g1; ++j)
            if (Stream) {
                streamRow<V>(columns + (j - g0) * kRows, dst + (j0 + j) * ds + i0, rows);
            } else {
                copyRow<V>(columns + (j - g0) * kRows, dst + (j0 + j) * ds + i0, rows);
            }
    }
}

template <class V, bool Stream>
ZEMPELC_INLINE void transposeStaged(int64_t width, int64_t height, int64_t ss, int64_t ds, const unsigned char* src,
                                    unsigned char* dst) {
    constexpr int64_t kRows = Stream ? kStreamBlockRows : kBlockRows;
    alignas(64) unsigned char lines[kRows * kBlockCols];
    alignas(64) unsigned char columns[kGroup * kRows];
    forEachBand(height, dst, kRows, kTileRows, [&](int64_t i0, int64_t rows) {
        forEachBlock(width, kBlockCols, [&](int64_t j0, int64_t cols, int64_t next) {
            transposeBlock<V, Stream, kRows>(src, ss, dst, ds, i0, rows, j0, cols, next, lines, columns);
        });
    });
    if (Stream) _mm_sfence();
}

// The block of source rows i0 .. i0+rows-1 (kLineRows <= rows <=
// kLineBandRows) and columns j0 .. j0+cols-1 (kLineCols <= cols <=
// kLineBlockCols): its source lines copied whole into `lines` (fetched
// ahead as in transposeBlock), then each 16 columns by each 64 rows
// transposed in registers and written as 16 whole destination lines.
// Destination pieces off the line grid (only at the region's edges) get
// ordinary stores.
template <class V>
ZEMPELC_INLINE void transposeLineBlock(const unsigned char* src, int64_t ss, unsigned char* dst, int64_t ds,
                                       int64_t i0, int64_t rows, int64_t j0, int64_t cols, NextBlock next,
                                       unsigned char* lines) {
    stageLines<V>(src, ss, i0, rows, j0, cols, next, lines, kLineBlockCols);
    for (int64_t g = 0; g < cols; g += kLineCols) {
        const int64_t g0 = clampStart(g, kLineCols, cols);
        for (int64_t k = 0; k < rows; k += kLineRows) {
            const int64_t k0 = clampStart(k, kLineRows, rows);
            const unsigned char* in = lines + k0 * kLineBlockCols + g0;
            unsigned char* out = dst + (j0 + g0) * ds + i0 + k0;
            if (reinterpret_cast<uintptr_t>(out) % 64 == 0) {
                V::template lineTile<true>(in, kLineBlockCols, out, ds);
            } else {
                V::template lineTile<false>(in, kLineBlockCols, out, ds);
            }
        }
    }
}

// The destination stride is whole lines, width >= kLineCols and height >=
// kLineRows. Super-tiles of kLineTileRows x kLineTileCols source pixels
// (bands as forEachBand's, so that every destination piece written but the
// edges' starts a line), within each bands of kLineBandRows rows (at least
// kLineRows, moved back if need be) and in each band blocks of
// kLineBlockCols columns. A super-tile's destination rows (2 pages each at
// most) stay in the translation buffer from one band to the next (Tuning
// decisions T4, bench/RESULTS.md).
template <class V>
ZEMPELC_INLINE void transposeLines(int64_t width, int64_t height, int64_t ss, int64_t ds, const unsigned char* src,
                                   unsigned char* dst) {
    alignas(64) unsigned char lines[kLineBandRows * kLineBlockCols];
    const int64_t cols = std::min(kLineBlockCols, width);
    forEachBand(height, dst, kLineTileRows, kLineRows, [&](int64_t t0, int64_t tileRows) {
        // Band b of the super-tile: its first row and rows.
        const auto band = [&](int64_t b, int64_t* rows) {
            *rows = std::min(kLineBandRows, tileRows - b);
            if (*rows >= kLineRows) return t0 + b;
            *rows = kLineRows;
            return t0 + tileRows - kLineRows;
        };
        for (int64_t J = 0; J < width; J += kLineTileCols) {
            const int64_t tileEnd = std::min(J + kLineTileCols, width);
            for (int64_t b = 0; b < tileRows; b += kLineBandRows) {
                int64_t rows = 0;
                const int64_t i0 = band(b, &rows);
                for (int64_t j = J; j < tileEnd; j += kLineBlockCols) {
                    const int64_t j0 = clampStart(j, cols, width);
                    // The next block in this band of the super-tile, else
                    // the first of its next band (none after the last).
                    NextBlock next{i0, 0, 0};
                    if (j + kLineBlockCols < tileEnd) {
                        next.col = clampStart(j + kLineBlockCols, cols, width);
                        next.rows = rows;
                    } else if (b + kLineBandRows < tileRows) {
                        next.row = band(b + kLineBandRows, &next.rows);
                        next.col = clampStart(J, cols, width);
                    }
                    transposeLineBlock<V>(src, ss, dst, ds, i0, rows, j0, cols, next, lines);
                }
            }
        }
    });
    _mm_sfence();
}

bool linesFit(int64_t width, int64_t height, int64_t ds) {
    return width >= kLineCols && height >= kLineRows && ds % 64 == 0;
}

// How many of the 64 sets of a 32 KiB, 8-way level-1 cache the first
// bytes of `rows` rows `stride` bytes apart fall in.
int64_t cacheSetsTouched(int64_t stride, int64_t rows) {
    uint64_t seen = 0;
    for (int64_t k = 0; k < rows; ++k) {
        const auto offset = static_cast<uint64_t>(k * stride);  // wraps for negative strides, as wanted
        seen |= uint64_t{1} << ((offset / 64) % 64);
    }
    return pelPopcount64(seen);
}

// The strategy for a region: tile by tile, staged through the cache, or
// staged with streaming stores (as whole lines with AVX-512BW tiles). A tile keeps 16 source rows and tileCols
// destination rows in use at once; when they crowd into too few cache sets,
// lines are evicted before the neighbouring tiles use them.
PelTransposeStrategy strategyFor(int64_t width, int64_t height, int64_t ss, int64_t ds, int64_t tileCols,
                                 bool lineTiles) {
    const int64_t pixels = width * height;
    if (pixels <= kDirectPixels) return PelTransposeStrategy::direct;
    if (pixels >= kStreamPixels)
        return lineTiles && linesFit(width, height, ds) ? PelTransposeStrategy::lines : PelTransposeStrategy::streamed;
    const bool spread = cacheSetsTouched(ss, kTileRows) >= kTileRows / 2 &&
                        cacheSetsTouched(ds, tileCols) >= tileCols / 2;
    return spread ? PelTransposeStrategy::direct : PelTransposeStrategy::staged;
}

template <class V>
ZEMPELC_INLINE void transposeTiles(PelTransposeStrategy strategy, int64_t width, int64_t height, int64_t ss,
                                   int64_t ds, const unsigned char* src, unsigned char* dst) {
    switch (strategy) {
        case PelTransposeStrategy::direct: return transposeDirect<V>(width, height, ss, ds, src, dst);
        case PelTransposeStrategy::staged: return transposeStaged<V, false>(width, height, ss, ds, src, dst);
        // Lines have their own tiles only with AVX-512BW; the other sets
        // stream their staged blocks instead.
        case PelTransposeStrategy::streamed:
        case PelTransposeStrategy::lines: return transposeStaged<V, true>(width, height, ss, ds, src, dst);
    }
}

}  // namespace

// The instantiations, each compiled for its instruction set. Each hands
// regions too narrow or too low for its tiles on.
ZEMPELC_TARGET_AVX512BW ZEMPELC_FLATTEN void pelTransposeTiles8_Avx512(PelTransposeStrategy strategy, int64_t width,
                                                                       int64_t height, int64_t ss, int64_t ds,
                                                                       const unsigned char* src, unsigned char* dst) {
    if (strategy != PelTransposeStrategy::lines || !linesFit(width, height, ds))
        return pelTransposeTiles8_Avx2(strategy, width, height, ss, ds, src, dst);
    transposeLines<Avx512>(width, height, ss, ds, src, dst);
}

ZEMPELC_TARGET_AVX2 ZEMPELC_FLATTEN void pelTransposeTiles8_Avx2(PelTransposeStrategy strategy, int64_t width,
                                                                 int64_t height, int64_t ss, int64_t ds,
                                                                 const unsigned char* src, unsigned char* dst) {
    if (height < kTileRows || width < Avx2::kCols)
        return pelTransposeTiles8_Sse2(strategy, width, height, ss, ds, src, dst);
    transposeTiles<Avx2>(strategy, width, height, ss, ds, src, dst);
}

ZEMPELC_FLATTEN void pelTransposeTiles8_Sse2(PelTransposeStrategy strategy, int64_t width, int64_t height, int64_t ss,
                                             int64_t ds, const unsigned char* src, unsigned char* dst) {
    if (height < kTileRows || width < Sse2::kCols)
        return pelTransposeTiles8_C(strategy, width, height, ss, ds, src, dst);
    transposeTiles<Sse2>(strategy, width, height, ss, ds, src, dst);
}

namespace {

// In order of preference: the AVX-512BW tiles only for the lines strategy.
const PelTierRow<PelTransposeTilesFn> kRows[] = {
    {"Tiles8_Avx512", PelTier::avx512bw, static_cast<int32_t>(PelTransposeStrategy::lines),
     static_cast<int32_t>(PelTransposeStrategy::lines), pelTransposeTiles8_Avx512},
    {"Tiles8_Avx2", PelTier::avx2, static_cast<int32_t>(PelTransposeStrategy::direct),
     static_cast<int32_t>(PelTransposeStrategy::lines), pelTransposeTiles8_Avx2},
    {"Tiles8_Sse2", PelTier::sse2, static_cast<int32_t>(PelTransposeStrategy::direct),
     static_cast<int32_t>(PelTransposeStrategy::lines), pelTransposeTiles8_Sse2},
};

}  // namespace

const PelTierTable<PelTransposeTilesFn> kPelTransposeTiers{
    "Transpose", "strategy", 0, static_cast<int32_t>(PelTransposeStrategy::lines), kRows, std::size(kRows)};

namespace {

// The table's row for each tier ceiling and strategy, and this processor's
// tier, looked up once.
struct Choices {
    const PelTierRow<PelTransposeTilesFn>* rows[4][4];
    PelTier cpu;
};

Choices makeChoices() {
    Choices c{};
    for (int tier = 0; tier < 4; ++tier)
        for (int32_t key = 0; key < 4; ++key)
            c.rows[tier][key] = pelTierChoose(kPelTransposeTiers, key, static_cast<PelTier>(tier));
    c.cpu = pelCpuTier();
    return c;
}

const Choices& choices() {
    static const Choices c = makeChoices();
    return c;
}

}  // namespace

namespace {

// pelTransposeAccelUsing8 with the choices looked up by the caller.
inline int32_t accelWith(const Choices& c, PelTransposeStrategy strategy, PelTier tier, int32_t width, int32_t height,
                         int32_t srcStride, int32_t dstStride, const unsigned char* src, unsigned char* dst) {
    if (width <= 0 || height <= 0) return 0;
    if (pelShareByte(pelByteRows(src, width, height, srcStride), pelByteRows(dst, height, width, dstStride)))
        return QIP_E_NO_ACCEL;
    // Each tiled function only where its tiles fit, and only on processors
    // that have its instructions: compiled for them, it may use them anywhere.
    const auto key = static_cast<int32_t>(strategy);
    if (tier == PelTier::avx512bw && !linesFit(width, height, dstStride)) tier = PelTier::avx2;
    const PelTierRow<PelTransposeTilesFn>* row = c.rows[static_cast<int>(tier)][key];
    if (row->tier == PelTier::avx2 && (width < Avx2::kCols || height < kTileRows))
        row = c.rows[static_cast<int>(PelTier::ssse3)][key];
    if (row->tier > c.cpu) return QIP_E_NO_ACCEL;
    row->fn(strategy, width, height, srcStride, dstStride, src, dst);
    return 0;
}

}  // namespace

int32_t pelTransposeAccelUsing8(PelTransposeStrategy strategy, PelTier tier, int32_t width, int32_t height,
                                int32_t srcStride, int32_t dstStride, const unsigned char* src, unsigned char* dst) {
    return accelWith(choices(), strategy, tier, width, height, srcStride, dstStride, src, dst);
}

PelTransposeStrategy pelTransposeStrategyFor8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride) {
    const PelTier tier = choices().cpu;
    const bool avx2 = tier >= PelTier::avx2 && width >= Avx2::kCols;
    return strategyFor(width, height, srcStride, dstStride, avx2 ? Avx2::kCols : Sse2::kCols,
                       tier == PelTier::avx512bw);
}

int32_t pelTransposeAccel8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                           const unsigned char* src, unsigned char* dst) {
    const PelTransposeStrategy strategy = pelTransposeStrategyFor8(width, height, srcStride, dstStride);
    const Choices& c = choices();
    return accelWith(c, strategy, c.cpu, width, height, srcStride, dstStride, src, dst);
}

#else

PelTransposeStrategy pelTransposeStrategyFor8(int32_t, int32_t, int32_t, int32_t) {
    return PelTransposeStrategy::direct;
}

int32_t pelTransposeAccelUsing8(PelTransposeStrategy, PelTier, int32_t, int32_t, int32_t, int32_t,
                                const unsigned char*, unsigned char*) {
    return QIP_E_NO_ACCEL;
}

int32_t pelTransposeAccel8(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*) {
    return QIP_E_NO_ACCEL;
}

#endif
