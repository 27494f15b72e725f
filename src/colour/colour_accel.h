// The colour members' row functions by instruction set, in tier tables (see
// frame/tiers.h) keyed by pelcKey(channels, factor): Sample's by step,
// Expand's and Spatial average's by the factor across (any factor down),
// Transpose's by the channel count alone (factor 0). Each writes what its
// reference in colour_reference.h writes, so the tests hold every row of
// every table against it. Tables exist on x86-64 only.
#pragma once

#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "colour_reference.h"

#if ZEMPELC_X86_64
extern const PelTierTable<PelSampleRowFn> kPelcSampleTiers;
extern const PelTierTable<PelExpandRowFn> kPelcExpandTiers;
extern const PelTierTable<PelSpatialAvgRowsFn> kPelcSpatialAvgTiers;
extern const PelTierTable<PelcTransposeRowsFn> kPelcTransposeTiers;
#endif

// What the four colour tables chose on this processor, one line for each key
// some row of a table is made for (the keys of the pixels and factors that
// have rows); no line where there are no tables. The main library's
// pelTierReport() lists its own tables only: it does not depend on this one.
PelTierReport pelcTierReport();
