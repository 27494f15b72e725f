// Truncating division of a block sum by the block area without a divide
// instruction, as the accelerated kernel does it in 16-bit lanes: a shift for
// areas that are powers of two up to 256, otherwise the high half of a
// 16 x 16-bit product followed by a shift. Exact for every sum a block of
// 8-bit pixels can have (0 .. 255 * area) for the areas it accepts: powers
// of two up to 256 and all others up to 129.
#pragma once

#include <cstdint>

struct PelAreaDivider {
    uint32_t multiplier;  // 0: shift only
    uint32_t shift;
};

// The divider for `area`, or false when the area is not covered. For an
// area d that is not a power of two, with s = floor(log2 d) and
// m = ceil(2^(16+s) / d) (below 2^16 because 2^s < d), floor(x * m / 2^(16+s))
// equals floor(x / d) as long as x * (m * d - 2^(16+s)) < 2^(16+s); since
// m * d - 2^(16+s) < d, sums up to 255 d satisfy this when 255 d (d - 1) <
// 2^(16+s), which holds for every d up to 129.
constexpr bool pelAreaDividerFor(uint32_t area, PelAreaDivider* out) {
    if (area == 0 || area > 256) return false;
    uint32_t s = 0;
    while ((2u << s) <= area) ++s;  // s = floor(log2 area)
    if ((1u << s) == area) {
        *out = PelAreaDivider{0, s};
        return true;
    }
    if (area > 129) return false;
    const uint32_t power = 1u << (16 + s);
    *out = PelAreaDivider{(power + area - 1) / area, s};
    return true;
}

// sum / area, truncated, for 0 <= sum <= 255 * area.
constexpr uint32_t pelAreaDivide(uint32_t sum, PelAreaDivider d) {
    return d.multiplier == 0 ? sum >> d.shift : ((sum * d.multiplier) >> 16) >> d.shift;
}
