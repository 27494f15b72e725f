// Spatial average's rows functions: the destination rows of one call, each
// pixel the truncated mean of its a x b block. A plain C++ reference and the
// AVX2 rows, all with one signature and writing the reference's bytes, so
// that tests can hold each against the reference whatever processor the
// accelerated entry would pick on.
#pragma once

#include <cstdint>

#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "../frame/tuning.h"
#include "spatialavg_divide.h"
#include "spatialavg_reference.h"

// Destinations of at least this many pixels (from sources below 32 MiB) are
// written around the caches by the rows that can (the AVX-512BW rows).
constexpr int64_t kPelSpatialAvgStreamBytes = kPelTuneAverageStreamBytes;

#if ZEMPELC_X86_64
// The rows of one tier for blocks of one width, by block height (one
// instantiation per common height, one for any other).
using PelSpatialAvgRowsForFn = PelSpatialAvgRowsFn (*)(int32_t b);

// The tier table (see frame/tiers.h), keyed by the block width a: the AVX2
// rows, 16 pixels a group, and the AVX-512BW rows, 32 pixels a group and 64
// a store (their rows narrower than 64 pixels go to the AVX2 rows), each for
// block widths 1, 2, 3, 4 and 8.
extern const PelTierTable<PelSpatialAvgRowsForFn> kPelSpatialAvgTiers;

// The rows for a x b blocks from a table row's function, or null where they
// are not exact: blocks of more than 256 pixels and areas the divider does
// not cover. Where rows are given, *divider (when given) is the area's.
PelSpatialAvgRowsFn pelSpatialAvgRowsFor8(PelSpatialAvgRowsForFn rowsFor, int32_t a, int32_t b,
                                          PelAreaDivider* divider = nullptr);
#endif
