// Every row of every colour tier table writes its reference's bytes: on row
// lengths around each register group, heights of 1 to 3 (block heights of
// 1 to 5 for Spatial average), unaligned starts and byte strides that are
// not multiples of anything, with guard bytes after the last byte each
// reads (AddressSanitizer's guard, asan preset) and around what each
// writes. Tiers the processor lacks are skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "colour/colour_accel.h"
#include "spatialavg/spatialavg_divide.h"
#include "support/testing.h"

namespace {

#if ZEMPELC_X86_64

using zt::Rng;
using zt::uniform;
using Bytes = std::vector<unsigned char>;

std::string missing(PelTier tier) {
    switch (tier) {
        case PelTier::sse2: return "";
        case PelTier::ssse3: return pelCpuHasSsse3() ? "" : "this processor has no SSSE3";
        case PelTier::avx2: return pelCpuHasAvx2() ? "" : "this processor has no AVX2";
        case PelTier::avx512bw: return pelCpuHasAvx512bw() ? "" : "this processor has no AVX-512BW";
    }
    return "";
}

Bytes randomBytes(Rng& rng, size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<unsigned char>(uniform(rng, 0, 255));
    return b;
}

// A row of a table, its channel count and factor, and how to run it and
// its reference on the same random input.
struct ColourRow {
    std::string name;
    PelTier tier;
    int32_t channels, factor;
    // Runs `fast` or the reference over `in` into `out` for a case.
    std::function<void(bool fast, const Bytes& in, Bytes& out, int64_t width, int64_t height, int64_t lead)> run;
    std::function<size_t(int64_t width, int64_t height)> inBytes, outBytes;
};

void PrintTo(const ColourRow& r, std::ostream* os) { *os << r.name; }

constexpr int64_t kPad = 7;  // extra bytes of stride per row

template <class Fn>
void forEachKey(const PelTierTable<Fn>& table, const std::function<void(const PelTierRow<Fn>&, int32_t)>& each) {
    for (const auto& r : table)
        for (int32_t k = r.keyMin; k <= r.keyMax; ++k) each(r, k);
}

std::vector<ColourRow> allRows() {
    std::vector<ColourRow> rows;
    forEachKey<PelSampleRowFn>(kPelcSampleTiers, [&](const PelTierRow<PelSampleRowFn>& r, int32_t k) {
        const int32_t c = k / 8 + 1, step = k % 8;
        const PelSampleRowFn fn = r.fn;
        ColourRow row{r.name, r.tier, c, step, {}, {}, {}};
        row.inBytes = [=](int64_t w, int64_t) { return size_t(w * step * c); };
        row.outBytes = [=](int64_t w, int64_t) { return size_t(w * c); };
        row.run = [=](bool fast, const Bytes& in, Bytes& out, int64_t w, int64_t, int64_t lead) {
            if (fast) {
                fn(in.data() + lead, out.data() + lead, w);
            } else {
                (c == 3   ? pelSampleRowOf<3>
                 : c == 4 ? pelSampleRowOf<4>
                          : pelSampleRowOf<8>)(in.data() + lead, out.data() + lead, w, step);
            }
        };
        rows.push_back(row);
    });
    forEachKey<PelExpandRowFn>(kPelcExpandTiers, [&](const PelTierRow<PelExpandRowFn>& r, int32_t k) {
        const int32_t c = k / 8 + 1, a = k % 8;
        const PelExpandRowFn fn = r.fn;
        const PelExpandRowFn reference = c == 2   ? pelcExpandRow_C<2>
                                         : c == 3 ? pelcExpandRow_C<3>
                                                  : pelcExpandRow_C<4>;
        for (int32_t b : {1, 3}) {
            ColourRow row{std::string(r.name) + "_b" + std::to_string(b), r.tier, c, a, {}, {}, {}};
            row.inBytes = [=](int64_t w, int64_t h) { return size_t(h * (w * c + kPad) - kPad); };
            row.outBytes = [=](int64_t w, int64_t h) { return size_t(h * b * (w * a * c + kPad)); };
            row.run = [=](bool fast, const Bytes& in, Bytes& out, int64_t w, int64_t h, int64_t lead) {
                const PelExpandRows rows{in.data() + lead,        w * c + kPad,
                                         out.data() + lead,       w * a * c + kPad,
                                         static_cast<int32_t>(w), static_cast<int32_t>(h)};
                (fast ? fn : reference)(rows, a, b);
            };
            rows.push_back(row);
        }
    });
    forEachKey<PelSpatialAvgRowsFn>(kPelcSpatialAvgTiers, [&](const PelTierRow<PelSpatialAvgRowsFn>& r, int32_t k) {
        const int32_t c = k / 8 + 1, a = k % 8;
        const PelSpatialAvgRowsFn fn = r.fn;
        const PelSpatialAvgRowsFn reference = c == 2   ? pelcSpatialAvgRows_C<2>
                                              : c == 3 ? pelcSpatialAvgRows_C<3>
                                                       : pelcSpatialAvgRows_C<4>;
        for (int32_t b : {1, 2, 3, 4, 5}) {
            ColourRow row{std::string(r.name) + "_b" + std::to_string(b), r.tier, c, a, {}, {}, {}};
            row.inBytes = [=](int64_t w, int64_t h) { return size_t(h * b * (w * a * c + kPad) - kPad); };
            row.outBytes = [=](int64_t w, int64_t h) { return size_t(h * (w * c + kPad)); };
            row.run = [=](bool fast, const Bytes& in, Bytes& out, int64_t w, int64_t h, int64_t lead) {
                const auto area = static_cast<uint32_t>(a * b);
                PelAreaDivider divider{};
                ASSERT_TRUE(pelAreaDividerFor(area, &divider));
                const PelSpatialAvgRows g{
                    in.data() + lead, w * a * c + kPad, out.data() + lead, w * c + kPad, w, h, a, b, area, divider};
                (fast ? fn : reference)(g);
            };
            rows.push_back(row);
        }
    });
    forEachKey<PelcTransposeRowsFn>(kPelcTransposeTiers, [&](const PelTierRow<PelcTransposeRowsFn>& r, int32_t k) {
        const int32_t c = k / 8 + 1;
        const PelcTransposeRowsFn fn = r.fn;
        const PelcTransposeRowsFn reference = c == 2   ? pelcTransposeRows_C<2>
                                              : c == 3 ? pelcTransposeRows_C<3>
                                                       : pelcTransposeRows_C<4>;
        ColourRow row{r.name, r.tier, c, 0, {}, {}, {}};
        row.inBytes = [=](int64_t w, int64_t h) { return size_t(h * (w * c + kPad) - kPad); };
        row.outBytes = [=](int64_t w, int64_t h) { return size_t(w * (h * c + kPad)); };
        row.run = [=](bool fast, const Bytes& in, Bytes& out, int64_t w, int64_t h, int64_t lead) {
            const int64_t ss = w * c + kPad, ds = h * c + kPad;
            (fast ? fn : reference)(w, h, ss, ds, in.data() + lead, out.data() + lead);
        };
        rows.push_back(row);
    });
    return rows;
}

class ColourRows : public testing::TestWithParam<ColourRow> {};

TEST_P(ColourRows, WriteTheReferenceBytes) {
    const ColourRow& r = GetParam();
    if (!missing(r.tier).empty()) GTEST_SKIP() << missing(r.tier);
    Rng rng(static_cast<uint32_t>(r.channels * 100 + r.factor));
    const auto check = [&](int64_t width, int64_t height) {
        const int64_t lead = uniform(rng, 0, 15);
        // The input ends at the allocation's end, so a read past it is
        // caught.
        Bytes in = randomBytes(rng, size_t(lead) + r.inBytes(width, height));
        if (width % 7 == 3) in.assign(in.size(), 255);  // block sums at their top
        const size_t outSize = size_t(lead) + r.outBytes(width, height) + zt::Plane::kGuard;
        Bytes fast(outSize, 0xA5), reference(outSize, 0xA5);
        r.run(true, in, fast, width, height, lead);
        r.run(false, in, reference, width, height, lead);
        ASSERT_EQ(fast, reference) << "width " << width << " height " << height << " lead " << lead;
    };
    for (int64_t width = 0; width <= 70; ++width)
        for (int64_t height : {1, 2, 3, 17}) {
            if (height == 17 && width % 9 != 0) continue;  // a few tall cases for Transpose's tiles
            check(width, height);
            if (HasFatalFailure()) return;
        }
    // Transpose's tiles of 32 rows in strips of 256 columns: regions that
    // end inside a tile and inside a strip, past a whole one.
    if (r.factor == 0)
        for (const auto& [width, height] : {std::pair<int64_t, int64_t>{263, 41}, {517, 75}, {256, 32}}) {
            check(width, height);
            if (HasFatalFailure()) return;
        }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, ColourRows, testing::ValuesIn(allRows()), zt::ParamName());

#endif

}  // namespace
