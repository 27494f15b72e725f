// The report of what each operation's tier table chose on this processor
// (see tiers.h): for tests and tools that link the library's objects. The
// colour add-on's tables have their own report, pelcTierReport()
// (colour/colour_accel.h), so that this library does not depend on it.
#include "../expand/expand_accel.h"
#include "../sample/sample_accel.h"
#include "../spatialavg/spatialavg_accel.h"
#include "../transpose/transpose_accel.h"
#include "tiers.h"

PelTierReport pelTierReport() {
    PelTierReport report{};
#if ZEMPELC_X86_64
    const PelTier tier = pelCpuTier();
    pelTierReportTable(kPelExpandRowTiers, tier, &report);
    pelTierReportTable(kPelExpandStreamTiers, tier, &report);
    pelTierReportTable(kPelSample8Tiers, tier, &report);
    pelTierReportTable(kPelSample16Tiers, tier, &report);
    pelTierReportTable(kPelSpatialAvgTiers, tier, &report);
    pelTierReportTable(kPelTransposeTiers, tier, &report);
#endif
    return report;
}
