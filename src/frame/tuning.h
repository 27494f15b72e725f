// The thresholds that choose between the kernels' paths, in one place, each
// with the measurement that set it (the row of "Tuning decisions" in
// bench/RESULTS.md that gives the runs). Sizes that only shape a path
// (register groups, tile sides, staging buffers) stay with the code that
// uses them. Figures are single-threaded, through the window operation,
// "limit" the ratio to a memcpy moving the same bytes.
#pragma once

#include <cstdint>

// --- Expand ---------------------------------------------------------------

// Destinations of this many bytes and more are written with streaming
// stores (E3): at 1920 x 1080, 3 x 3 (17.8 MiB) limit 0.98 with ordinary
// stores against 0.76 streamed, 4 x 4 (31.6 MiB) 708 us against 753 us; the
// last-level cache of the machine measured on is 32 MiB.
constexpr int64_t kPelTuneExpandStreamBytes = int64_t{32} << 20;

// From this many bytes a row the AVX2 and AVX-512 rows store only the first
// row of a block row from registers and copy the others (E1): 1920 x 1080,
// 3 x 4 and 4 x 3, 400 us copied against 530 us stored four rows at a time.
constexpr int64_t kPelTuneExpandCopiedRowBytes = 4096;

// Rows of a block row stored straight from the registers, the others copied
// from the first while it is in the caches (E1: more rows open at once, a
// page apart on wide planes, measured slower).
constexpr int32_t kPelTuneExpandDirectRows = 4;

// --- Sample ---------------------------------------------------------------

// No prefetch when the sampled rows span fewer bytes than this (S3): such a
// source stays in the caches from call to call; 256 x 256 step 4 230 ns a
// call with prefetch against 176 ns without, step 2 382 against 335 ns.
constexpr int64_t kPelTuneSamplePrefetchSpan = int64_t{256} * 1024;

// --- Spatial average ------------------------------------------------------

// Sources of at least this many bytes have the next block row fetched early
// by the AVX2 rows (A3, A6: from the caches fetching ahead measured slower).
constexpr int64_t kPelTuneAverageFetchAheadBytes = 256 << 10;

// Sources beyond the caches from this size (A4, A6): 3-wide blocks take the
// AVX2 rows there (8192 x 8192, 3 x 3: limit 0.83 AVX2 against 0.71
// AVX-512BW; from the caches, 1920 x 1080, AVX-512BW 24 us against 30 us),
// and blocks of eight rows and more fetch ahead.
constexpr int64_t kPelTuneAverageBeyondCachesBytes = int64_t{8} << 20;

// Blocks of eight rows and more fetch each row this far along, not the next
// block row (A3): 8 x 8 blocks of 8192 x 8192, limit 0.90-0.99 against 0.75.
constexpr int64_t kPelTuneAverageFetchAlongBytes = 1024;

// The AVX-512BW rows stream their destination only from sources below this
// size (A5): from 8192 x 8192, 2 x 2, 3.2 ms streamed against 2.5 ms stored.
constexpr int64_t kPelTuneAverageStreamSourceBytes = int64_t{32} << 20;

// ... and only destinations of at least this many pixels (A5).
constexpr int64_t kPelTuneAverageStreamBytes = int64_t{2} << 20;

// --- Transpose ------------------------------------------------------------

// Regions up to this many pixels go tile by tile straight from source to
// destination (T2; staging through the stack buffers pays only once the
// tiles' lines no longer stay in the level-1 cache).
constexpr int64_t kPelTuneTransposeDirectPixels = int64_t{256} * 256;

// From this many pixels the destination, more than the caches keep, is
// streamed (T1, T3: 8192 x 8192 SSE2 and AVX2 tiles 8.8 and 7.3 ms streamed).
constexpr int64_t kPelTuneTransposeStreamPixels = int64_t{4} << 20;

// Line super-tiles of this many source rows and columns with AVX-512BW (T4):
// 8192 x 8192 7.06 ms against 7.33 ms with bands across the whole width,
// 4096 x 4096 0.89 against 1.34 ms.
constexpr int64_t kPelTuneTransposeLineTileSide = 512;
