// Every instruction set's row functions write the bytes of their operation's
// reference row, on every row length around their groups, from unaligned
// starts, and nothing beside the row; tiers the processor lacks are skipped
// with a message. And the tier the entries pick is the one the processor
// offers, which the emulated runs of this suite check against the model they
// emulate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expand/expand_accel.h"
#include "frame/cpu.h"
#include "sample/sample_accel.h"
#include "spatialavg/spatialavg.h"
#include "spatialavg/spatialavg_accel.h"
#include "support/testing.h"
#include "transpose/transpose_accel.h"

namespace {

using zt::Rng;
using zt::uniform;
using Bytes = std::vector<unsigned char>;

enum class Tier { sse2, ssse3, avx2, avx512bw };

// Empty when the processor runs the tier, otherwise why the test skips.
std::string missing(Tier tier) {
    switch (tier) {
        case Tier::sse2: return ZEMPELC_X86_64 ? "" : "not an x86-64 processor";
        case Tier::ssse3: return pelCpuHasSsse3() ? "" : "this processor has no SSSE3";
        case Tier::avx2: return pelCpuHasAvx2() ? "" : "this processor has no AVX2";
        case Tier::avx512bw: return pelCpuHasAvx512bw() ? "" : "this processor has no AVX-512BW";
    }
    return "";
}

// n random bytes, the last one at the end of the allocation: a row function
// that reads past its last block runs into AddressSanitizer's guard (asan
// preset). `lead` bytes before the first give unaligned starts.
Bytes sourceBytes(size_t lead, size_t n, Rng& rng) {
    Bytes b(lead + n);
    for (auto& v : b) v = static_cast<unsigned char>(uniform(rng, 0, 255));
    return b;
}

// Block sums at the ends of their range now and then: all bytes 255, or 0.
void extremes(Bytes& b, int mode) {
    if (mode == 1) b.assign(b.size(), 255);
    if (mode == 2) b.assign(b.size(), 0);
}

// A destination of n bytes starting `lead` bytes into guard bytes.
Bytes destinationBytes(size_t lead, size_t n) { return Bytes(lead + n + zt::Plane::kGuard, 0xA5); }

#if ZEMPELC_X86_64

// --- Sample ---------------------------------------------------------------

struct SampleRow {
    const char* name;
    Tier tier;
    int32_t step, pelSize;
    PelSampleRowFn row, reference;
};

const SampleRow kSampleRows[] = {
    {"Row8Step2_Sse2", Tier::sse2, 2, 1, pelSampleRow8Step2_Sse2, pelSampleRow8Step2_C},
    {"Row8Step2_Avx2", Tier::avx2, 2, 1, pelSampleRow8Step2_Avx2, pelSampleRow8Step2_C},
    {"Row8Step3_Ssse3", Tier::ssse3, 3, 1, pelSampleRow8Step3_Ssse3, pelSampleRow8Step3_C},
    {"Row8Step4_Sse2", Tier::sse2, 4, 1, pelSampleRow8Step4_Sse2, pelSampleRow8Step4_C},
    {"Row8Step4_Avx2", Tier::avx2, 4, 1, pelSampleRow8Step4_Avx2, pelSampleRow8Step4_C},
    {"Row16Step2_Sse2", Tier::sse2, 2, 2, pelSampleRow16Step2_Sse2, pelSampleRow16Step2_C},
    {"Row16Step2_Avx2", Tier::avx2, 2, 2, pelSampleRow16Step2_Avx2, pelSampleRow16Step2_C},
    {"Row16Step3_Ssse3", Tier::ssse3, 3, 2, pelSampleRow16Step3_Ssse3, pelSampleRow16Step3_C},
    {"Row16Step4_Ssse3", Tier::ssse3, 4, 2, pelSampleRow16Step4_Ssse3, pelSampleRow16Step4_C},
    {"Row16Step4_Avx2", Tier::avx2, 4, 2, pelSampleRow16Step4_Avx2, pelSampleRow16Step4_C},
    {"Row8Step2_Avx512", Tier::avx512bw, 2, 1, pelSampleRow8Step2_Avx512, pelSampleRow8Step2_C},
    {"Row8Step3_Avx512", Tier::avx512bw, 3, 1, pelSampleRow8Step3_Avx512, pelSampleRow8Step3_C},
    {"Row8Step4_Avx512", Tier::avx512bw, 4, 1, pelSampleRow8Step4_Avx512, pelSampleRow8Step4_C},
    {"Row16Step2_Avx512", Tier::avx512bw, 2, 2, pelSampleRow16Step2_Avx512, pelSampleRow16Step2_C},
    {"Row16Step3_Avx512", Tier::avx512bw, 3, 2, pelSampleRow16Step3_Avx512, pelSampleRow16Step3_C},
    {"Row16Step4_Avx512", Tier::avx512bw, 4, 2, pelSampleRow16Step4_Avx512, pelSampleRow16Step4_C},
};

class SampleRows : public testing::TestWithParam<SampleRow> {};

// Row lengths 0 to 100 give every tail length of groups of 8, 16 and 32
// pixels several times over.
TEST_P(SampleRows, WriteTheReferenceBytes) {
    const SampleRow& r = GetParam();
    if (!missing(r.tier).empty()) GTEST_SKIP() << missing(r.tier);
    Rng rng(17 * r.step + r.pelSize);
    for (int64_t count = 0; count <= 100; ++count)
        for (size_t lead = 0; lead < 16; ++lead) {
            const Bytes in = sourceBytes(lead, static_cast<size_t>(count * r.step * r.pelSize), rng);
            const size_t outLead = lead % 5, outBytes = static_cast<size_t>(count * r.pelSize);
            Bytes fast = destinationBytes(outLead, outBytes), reference = fast;
            r.row(in.data() + lead, fast.data() + outLead, count);
            r.reference(in.data() + lead, reference.data() + outLead, count);
            ASSERT_EQ(fast, reference) << "count " << count << " lead " << lead;
        }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, SampleRows, testing::ValuesIn(kSampleRows),
                         [](const testing::TestParamInfo<SampleRow>& info) { return std::string(info.param.name); });

// --- Expand ---------------------------------------------------------------

struct ExpandRow {
    const char* name;
    Tier tier;
    int32_t aMin, aMax;  // the factors the row is made for
    PelExpandRowFn row;
};

const ExpandRow kExpandRows[] = {
    {"Row8Copy_Sse2", Tier::sse2, 1, 1, pelExpandRow8Copy_Sse2},
    {"Row8By2_Sse2", Tier::sse2, 2, 2, pelExpandRow8By2_Sse2},
    {"Row8By3_Ssse3", Tier::ssse3, 3, 3, pelExpandRow8By3_Ssse3},
    {"Row8By4_Sse2", Tier::sse2, 4, 4, pelExpandRow8By4_Sse2},
    {"Row8Words_Sse2", Tier::sse2, 1, 16, pelExpandRow8Words_Sse2},
    {"Row8Wide_Sse2", Tier::sse2, 16, 40, pelExpandRow8Wide_Sse2},
    {"Row8Copy_Avx2", Tier::avx2, 1, 1, pelExpandRow8Copy_Avx2},
    {"Row8By2_Avx2", Tier::avx2, 2, 2, pelExpandRow8By2_Avx2},
    {"Row8By3_Avx2", Tier::avx2, 3, 3, pelExpandRow8By3_Avx2},
    {"Row8By4_Avx2", Tier::avx2, 4, 4, pelExpandRow8By4_Avx2},
    {"Row8Wide_Avx2", Tier::avx2, 16, 70, pelExpandRow8Wide_Avx2},
    {"Row8Copy_Avx512", Tier::avx512bw, 1, 1, pelExpandRow8Copy_Avx512},
    {"Row8By2_Avx512", Tier::avx512bw, 2, 2, pelExpandRow8By2_Avx512},
    {"Row8By3_Avx512", Tier::avx512bw, 3, 3, pelExpandRow8By3_Avx512},
    {"Row8By4_Avx512", Tier::avx512bw, 4, 4, pelExpandRow8By4_Avx512},
};

class ExpandRows : public testing::TestWithParam<ExpandRow> {};

// Widths 0 to 140 (every tail of groups of 16, 32 and 64 pixels, and of
// 8-byte words), copies around the 256 bytes where the copy of a row hands
// over to memcpy, and rows of more than 4 KiB, whose other rows are copies of
// the first; one to six rows per block row, so that rows stored
// from registers and rows copied from the first both occur; one to three
// source rows; a few bytes between rows that must stay as they were.
TEST_P(ExpandRows, WriteTheReferenceBytes) {
    const ExpandRow& r = GetParam();
    if (!missing(r.tier).empty()) GTEST_SKIP() << missing(r.tier);
    Rng rng(29 + r.aMin);
    std::vector<int32_t> widths;
    for (int32_t w = 0; w <= 140; ++w) widths.push_back(w);
    for (int32_t w : {255, 256, 257, 300, 1100, 4100}) widths.push_back(w);
    for (int32_t a = r.aMin; a <= r.aMax; ++a)
        for (int32_t width : widths)
            for (size_t lead = 0; lead < 16; lead += (width > 70 ? 5 : 1)) {
                const int32_t b = 1 + static_cast<int32_t>((lead + static_cast<size_t>(width)) % 6);
                const int32_t height = 1 + static_cast<int32_t>(lead % 3);
                const int64_t inStride = width + static_cast<int64_t>(lead % 4);
                const int64_t stride = int64_t{a} * width + static_cast<int64_t>(lead % 3);
                const Bytes in = sourceBytes(lead, static_cast<size_t>(inStride * (height - 1) + width), rng);
                const size_t outLead = (lead * 7) % 16;
                Bytes fast = destinationBytes(outLead, static_cast<size_t>(stride * b * height)), reference = fast;
                r.row({in.data() + lead, inStride, fast.data() + outLead, stride, width, height}, a, b);
                pelExpandRow8_C({in.data() + lead, inStride, reference.data() + outLead, stride, width, height}, a, b);
                ASSERT_EQ(fast, reference)
                    << "a " << a << " b " << b << " width " << width << " height " << height << " lead " << lead;
            }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, ExpandRows, testing::ValuesIn(kExpandRows),
                         [](const testing::TestParamInfo<ExpandRow>& info) { return std::string(info.param.name); });

struct ExpandStreamRow {
    const char* name;
    Tier tier;
    int32_t a;
    PelExpandStreamFn row;
};

const ExpandStreamRow kExpandStreamRows[] = {
    {"Stream8Copy_Avx2", Tier::avx2, 1, pelExpandStream8Copy_Avx2},
    {"Stream8By2_Avx2", Tier::avx2, 2, pelExpandStream8By2_Avx2},
    {"Stream8By3_Avx2", Tier::avx2, 3, pelExpandStream8By3_Avx2},
    {"Stream8By4_Avx2", Tier::avx2, 4, pelExpandStream8By4_Avx2},
    {"Stream8Copy_Avx512", Tier::avx512bw, 1, pelExpandStream8Copy_Avx512},
    {"Stream8By2_Avx512", Tier::avx512bw, 2, pelExpandStream8By2_Avx512},
    {"Stream8By3_Avx512", Tier::avx512bw, 3, pelExpandStream8By3_Avx512},
    {"Stream8By4_Avx512", Tier::avx512bw, 4, pelExpandStream8By4_Avx512},
};

class ExpandStreamRows : public testing::TestWithParam<ExpandStreamRow> {};

// Zero to four groups, one to nine rows (four at a time from the same
// registers, then again), rows starting on cache lines with whole lines
// between them, unaligned sources.
TEST_P(ExpandStreamRows, WriteTheReferenceBytes) {
    const ExpandStreamRow& r = GetParam();
    if (!missing(r.tier).empty()) GTEST_SKIP() << missing(r.tier);
    Rng rng(31 + r.a);
    for (int64_t groups = 0; groups <= 4; ++groups)
        for (int32_t b = 1; b <= 9; ++b)
            for (size_t lead = 0; lead < 16; lead += 3) {
                const auto width = static_cast<int32_t>(64 * groups);
                const Bytes in = sourceBytes(lead, static_cast<size_t>(width), rng);
                const int64_t stride = r.a * int64_t{width} + 64 * static_cast<int64_t>(lead % 2);
                Bytes fast = destinationBytes(64 + 63, static_cast<size_t>(stride * b)), reference = fast;
                const auto misaligned = reinterpret_cast<uintptr_t>(fast.data()) % 64;
                const size_t outLead = 64 + (64 - misaligned) % 64;  // the first row on a cache line
                r.row(in.data() + lead, fast.data() + outLead, stride, groups, r.a, b);
                pelExpandRow8_C({in.data() + lead, 0, reference.data() + outLead, stride, width, 1}, r.a, b);
                ASSERT_EQ(fast, reference) << "groups " << groups << " b " << b << " lead " << lead;
            }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, ExpandStreamRows, testing::ValuesIn(kExpandStreamRows),
                         [](const testing::TestParamInfo<ExpandStreamRow>& info) {
                             return std::string(info.param.name);
                         });

// --- Spatial average ------------------------------------------------------

struct BlockSize {
    int32_t a, b;
};

// Every block width the rows have, with the heights they have their own rows
// for and one they take at run time (5), and the tallest blocks of a width,
// where partial sums come closest to 16 bits (3 x 43, 4 x 64, 8 x 32).
const BlockSize kBlockSizes[] = {{1, 1}, {1, 2}, {1, 3},  {1, 5},  {2, 1},  {2, 2},  {2, 3},  {2, 4},
                                 {2, 5}, {3, 1}, {3, 2},  {3, 3},  {3, 5},  {3, 8},  {4, 1},  {4, 2},
                                 {4, 4}, {4, 5}, {8, 1},  {8, 2},  {8, 3},  {8, 8},  {8, 16}, {1, 8},
                                 {2, 8}, {4, 8}, {4, 32}, {3, 43}, {4, 64}, {8, 32}, {2, 128}};

struct SpatialAvgTier {
    const char* name;
    Tier tier;
    PelSpatialAvgRowsFn (*rowsFor)(int32_t a, int32_t b);
};

const SpatialAvgTier kSpatialAvgTiers[] = {
    {"Avx2", Tier::avx2, pelSpatialAvgRowsFor8_Avx2},
    {"Avx512", Tier::avx512bw, pelSpatialAvgRowsFor8_Avx512},
};

void PrintTo(const SpatialAvgTier& t, std::ostream* os) { *os << t.name; }

class SpatialAvgRows : public testing::TestWithParam<SpatialAvgTier> {};

// Widths 0 to 140 (every tail of groups of 8, 16, 32 and 64 pixels), heights
// of one to three block rows, unaligned starts, random and extreme pixels.
TEST_P(SpatialAvgRows, WriteTheReferenceBytes) {
    const SpatialAvgTier& t = GetParam();
    if (!missing(t.tier).empty()) GTEST_SKIP() << missing(t.tier);
    Rng rng(606);
    for (const BlockSize& f : kBlockSizes) {
        const PelSpatialAvgRowsFn rows = t.rowsFor(f.a, f.b);
        ASSERT_NE(rows, nullptr) << "a " << f.a << " b " << f.b;
        for (int64_t width = 0; width <= 140; ++width)
            for (int iteration = 0; iteration < 4; ++iteration) {
                const int64_t height = uniform(rng, 1, 3), extra = uniform(rng, 0, 7);
                const int64_t stride = f.a * width + extra;
                const size_t lead = static_cast<size_t>(uniform(rng, 0, 15));
                const size_t n = width == 0 ? 0 : static_cast<size_t>((f.b * height - 1) * stride + f.a * width);
                Bytes in = sourceBytes(lead, n, rng);
                extremes(in, iteration);
                const int64_t outStride = width + uniform(rng, 0, 3);
                Bytes fast = destinationBytes(3, static_cast<size_t>(outStride * height)), reference = fast;
                PelSpatialAvgRows g{in.data() + lead,
                                    stride,
                                    fast.data() + 3,
                                    outStride,
                                    width,
                                    height,
                                    f.a,
                                    f.b,
                                    static_cast<uint32_t>(f.a * f.b),
                                    PelAreaDivider{}};
                ASSERT_TRUE(pelAreaDividerFor(g.area, &g.divider));
                rows(g);
                g.out = reference.data() + 3;
                pelSpatialAvgRows8_C(g);
                ASSERT_EQ(fast, reference)
                    << "a " << f.a << " b " << f.b << " width " << width << " height " << height << " lead " << lead;
            }
    }
}

// Destinations large enough to be written around the caches: rows a whole
// number of lines apart starting off a line boundary, or an odd number of
// bytes apart, and ending off a line boundary.
TEST_P(SpatialAvgRows, WriteTheReferenceBytesOnLargeDestinations) {
    const SpatialAvgTier& t = GetParam();
    if (!missing(t.tier).empty()) GTEST_SKIP() << missing(t.tier);
    const BlockSize sizes[] = {{1, 2}, {2, 2}, {3, 1}, {4, 1}, {8, 1}};
    Rng rng(607);
    for (const BlockSize& f : sizes)
        for (const bool wholeLines : {true, false}) {
            const int64_t width = 1000 + uniform(rng, 0, 63);
            const int64_t outStride = wholeLines ? (width + 63) / 64 * 64 : width + 2 * uniform(rng, 0, 20) + 1;
            const int64_t height = kPelSpatialAvgStreamBytes / width + 1;
            const int64_t stride = f.a * width + uniform(rng, 0, 7);
            const size_t n = static_cast<size_t>((f.b * height - 1) * stride + f.a * width);
            const Bytes in = sourceBytes(static_cast<size_t>(uniform(rng, 0, 15)), n, rng);
            // The first row on a line boundary, or 5 bytes past one.
            Bytes fast = destinationBytes(64 + 5, static_cast<size_t>(outStride * height)), reference = fast;
            const auto misalignment = static_cast<size_t>(reinterpret_cast<uintptr_t>(fast.data() + 64 + 5) % 64);
            const size_t lead = uniform(rng, 0, 1) == 0 ? 64 + 5 - misalignment : 64 + 5;
            PelSpatialAvgRows g{in.data() + (in.size() - n),
                                stride,
                                fast.data() + lead,
                                outStride,
                                width,
                                height,
                                f.a,
                                f.b,
                                static_cast<uint32_t>(f.a * f.b),
                                PelAreaDivider{}};
            ASSERT_TRUE(pelAreaDividerFor(g.area, &g.divider));
            t.rowsFor(f.a, f.b)(g);
            g.out = reference.data() + lead;
            pelSpatialAvgRows8_C(g);
            ASSERT_TRUE(fast == reference)
                << "a " << f.a << " b " << f.b << " width " << width << " stride " << outStride;
        }
}

// The rows exist exactly for the block widths they are written for and the
// areas the divider covers.
TEST_P(SpatialAvgRows, OnlyWhereTheyAreExact) {
    const SpatialAvgTier& t = GetParam();
    EXPECT_EQ(t.rowsFor(5, 1), nullptr);
    EXPECT_EQ(t.rowsFor(16, 2), nullptr);
    EXPECT_EQ(t.rowsFor(8, 17), nullptr);  // 136: not covered
    EXPECT_EQ(t.rowsFor(1, 0), nullptr);
    EXPECT_NE(t.rowsFor(8, 32), nullptr);  // 256: a shift
}

INSTANTIATE_TEST_SUITE_P(EveryTier, SpatialAvgRows, testing::ValuesIn(kSpatialAvgTiers),
                         [](const testing::TestParamInfo<SpatialAvgTier>& info) {
                             return std::string(info.param.name);
                         });

// --- Transpose ------------------------------------------------------------

struct TransposeTiles {
    const char* name;
    Tier tier;
    PelTransposeStrategy strategy;
    PelTransposeTilesFn tiles;
};

const TransposeTiles kTransposeTiles[] = {
    {"Direct_Sse2", Tier::sse2, PelTransposeStrategy::direct, pelTransposeTiles8_Sse2},
    {"Staged_Sse2", Tier::sse2, PelTransposeStrategy::staged, pelTransposeTiles8_Sse2},
    {"Streamed_Sse2", Tier::sse2, PelTransposeStrategy::streamed, pelTransposeTiles8_Sse2},
    {"Direct_Avx2", Tier::avx2, PelTransposeStrategy::direct, pelTransposeTiles8_Avx2},
    {"Staged_Avx2", Tier::avx2, PelTransposeStrategy::staged, pelTransposeTiles8_Avx2},
    {"Streamed_Avx2", Tier::avx2, PelTransposeStrategy::streamed, pelTransposeTiles8_Avx2},
    {"Lines_Avx512", Tier::avx512bw, PelTransposeStrategy::lines, pelTransposeTiles8_Avx512},
};

class TransposeTileRows : public testing::TestWithParam<TransposeTiles> {};

// Every width and height from 1 to 40 (all tails of tiles of 16 and 32
// columns), and extents around the 64-column blocks and the staged bands,
// the 64-row line tiles, 128-column line blocks and 256-row line bands.
// Destination strides are whole lines half the time (the lines strategy's
// condition), destination starts at every offset to a line.
TEST_P(TransposeTileRows, WriteTheReferenceBytes) {
    const TransposeTiles& t = GetParam();
    if (!missing(t.tier).empty()) GTEST_SKIP() << missing(t.tier);
    Rng rng(77 + static_cast<int>(t.strategy));
    std::vector<int64_t> extents;
    for (int64_t e = 1; e <= 40; ++e) extents.push_back(e);
    for (int64_t e : {47, 63, 64, 65, 97, 130, 200, 257, 300}) extents.push_back(e);
    for (int64_t width : extents)
        for (int64_t height : extents) {
            if (width > 40 && height > 40 && uniform(rng, 0, 3) != 0) continue;
            const bool upward = uniform(rng, 0, 2) == 0;
            const int64_t ss = width + uniform(rng, 0, 9);
            const int64_t ds = uniform(rng, 0, 1) == 0 ? (height + 63) / 64 * 64 : height + uniform(rng, 0, 9);
            const size_t lead = static_cast<size_t>(uniform(rng, 0, 15));
            const Bytes in = sourceBytes(lead, static_cast<size_t>((height - 1) * ss + width), rng);
            const size_t outLead = static_cast<size_t>(uniform(rng, 0, 63));
            Bytes fast = destinationBytes(outLead, static_cast<size_t>((width - 1) * ds + height)), reference = fast;
            // Upward: the first source row is the last in memory.
            const unsigned char* src = in.data() + lead + (upward ? (height - 1) * ss : 0);
            const int64_t srcStride = upward ? -ss : ss;
            t.tiles(t.strategy, width, height, srcStride, ds, src, fast.data() + outLead);
            pelTransposeTiles8_C(t.strategy, width, height, srcStride, ds, src, reference.data() + outLead);
            ASSERT_EQ(fast, reference) << "width " << width << " height " << height << (upward ? " upward" : "");
        }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, TransposeTileRows, testing::ValuesIn(kTransposeTiles),
                         [](const testing::TestParamInfo<TransposeTiles>& info) {
                             return std::string(info.param.name);
                         });

#endif  // ZEMPELC_X86_64

// --- The tier picked ------------------------------------------------------

// The library's processor detection (CPUID) agrees with the compiler's
// (where there is one), and under an emulated processor model the entries
// pick that model's tier: the emulated runs name it in
// ZEMPELC_TEST_EXPECT_TIER.
TEST(TierChoice, EntriesPickWhatTheProcessorOffers) {
#if ZEMPELC_X86_64 && defined(__GNUC__)
    __builtin_cpu_init();
    const char* compilerSays = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2") ? "avx512bw"
                               : __builtin_cpu_supports("avx2")                                     ? "avx2"
                               : __builtin_cpu_supports("ssse3")                                    ? "ssse3"
                                                                                                    : "sse2";
    EXPECT_STREQ(pelCpuTierName(), compilerSays);
#endif
    const char* expected = std::getenv("ZEMPELC_TEST_EXPECT_TIER");
    if (!expected) GTEST_SKIP() << "tier " << pelCpuTierName() << "; the emulated runs name the tier they expect";
    ASSERT_STREQ(pelCpuTierName(), expected);
#if ZEMPELC_X86_64
    const std::string tier = expected;
    ASSERT_TRUE(tier == "ssse3" || tier == "sse2") << "the emulated runs are for the lower tiers";
    // Neither model has AVX2: the SSE2 rows for steps 2 and 4, no
    // Spatial-average rows.
    EXPECT_EQ(pelSampleRowFor8(2), &pelSampleRow8Step2_Sse2);
    EXPECT_EQ(pelSampleRowFor8(4), &pelSampleRow8Step4_Sse2);
    EXPECT_EQ(pelSampleRowFor16(2), &pelSampleRow16Step2_Sse2);
    EXPECT_EQ(pelExpandRowFor8(1), &pelExpandRow8Copy_Sse2);
    EXPECT_EQ(pelExpandRowFor8(2), &pelExpandRow8By2_Sse2);
    EXPECT_EQ(pelExpandRowFor8(4), &pelExpandRow8By4_Sse2);
    EXPECT_EQ(pelExpandRowFor8(40), &pelExpandRow8Wide_Sse2);
    Rng rng(1);
    zt::Plane src(32, 2, 1, rng), dst(16, 1, 1, rng);
    qimg_window s = src.window(0, 0), d = dst.window(0, 0);
    EXPECT_EQ(pelSpatialAvgAccel8(&s, &d, 2, 2), QIP_E_NO_ACCEL);
    if (tier == "ssse3") {
        EXPECT_EQ(pelSampleRowFor8(3), &pelSampleRow8Step3_Ssse3);
        EXPECT_EQ(pelSampleRowFor16(4), &pelSampleRow16Step4_Ssse3);
        EXPECT_EQ(pelExpandRowFor8(3), &pelExpandRow8By3_Ssse3);
    } else {
        EXPECT_EQ(pelSampleRowFor8(3), nullptr);
        EXPECT_EQ(pelSampleRowFor16(4), nullptr);
        EXPECT_EQ(pelExpandRowFor8(3), &pelExpandRow8Words_Sse2);
    }
#endif
}

}  // namespace
