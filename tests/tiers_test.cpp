// Every instruction set's row functions write the bytes of their operation's
// reference row, on every row length around their groups, from unaligned
// starts, and nothing beside the row; tiers the processor lacks are skipped
// with a message. And the tier the entries pick is the one the processor
// offers, which the emulated runs of this suite check against the model they
// emulate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "expand/expand_accel.h"
#include "frame/cpu.h"
#include "frame/tiers.h"
#include "sample/sample_accel.h"
#include "spatialavg/spatialavg.h"
#include "spatialavg/spatialavg_accel.h"
#include "support/testing.h"
#include "transpose/transpose_accel.h"

namespace {

using zt::Rng;
using zt::uniform;
using Bytes = std::vector<unsigned char>;

using Tier = PelTier;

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

// The test's own name for a table row: letters, digits and underscores.
[[maybe_unused]] std::string testName(const char* prefix, const char* row) {
    std::string name = std::string(prefix) + row;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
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

void PrintTo(const SampleRow& r, std::ostream* os) { *os << r.name; }

// Every row of both tables with the reference row of its step.
std::vector<SampleRow> sampleRows() {
    const PelSampleRowFn references[2][3] = {{pelSampleRow8Step2_C, pelSampleRow8Step3_C, pelSampleRow8Step4_C},
                                             {pelSampleRow16Step2_C, pelSampleRow16Step3_C, pelSampleRow16Step4_C}};
    std::vector<SampleRow> rows;
    for (const int32_t pelSize : {1, 2})
        for (const auto& r : pelSize == 1 ? kPelSample8Tiers : kPelSample16Tiers)
            for (int32_t step = r.keyMin; step <= r.keyMax; ++step)
                rows.push_back({r.name, r.tier, step, pelSize, r.fn.row,
                                step >= 2 && step <= 4 ? references[pelSize - 1][step - 2] : nullptr});
    return rows;
}

class SampleRows : public testing::TestWithParam<SampleRow> {};

// Row lengths 0 to 100 give every tail length of groups of 8, 16 and 32
// pixels several times over.
TEST_P(SampleRows, WriteTheReferenceBytes) {
    const SampleRow& r = GetParam();
    ASSERT_NE(r.reference, nullptr) << "no reference row for step " << r.step;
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

INSTANTIATE_TEST_SUITE_P(EveryTier, SampleRows, testing::ValuesIn(sampleRows()), zt::ParamName());

// --- Expand ---------------------------------------------------------------

// Each row of the table with the factors it is made for (rows for every
// factor from some on, up to 54 above it).
struct ExpandRow {
    const char* name;
    Tier tier;
    int32_t aMin, aMax;
    PelExpandRowFn row;
};

void PrintTo(const ExpandRow& r, std::ostream* os) { *os << r.name; }

std::vector<ExpandRow> expandRows() {
    std::vector<ExpandRow> rows;
    for (const auto& r : kPelExpandRowTiers)
        rows.push_back({r.name, r.tier, r.keyMin, r.keyMax == kPelTierKeysUp ? r.keyMin + 54 : r.keyMax, r.fn});
    return rows;
}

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

INSTANTIATE_TEST_SUITE_P(EveryTier, ExpandRows, testing::ValuesIn(expandRows()), zt::ParamName());

// A table row as it stands, named by its name.
struct ExpandStreamRow : PelTierRow<PelExpandStreamFn> {};

void PrintTo(const ExpandStreamRow& r, std::ostream* os) { *os << r.name; }

std::vector<ExpandStreamRow> expandStreamRows() {
    std::vector<ExpandStreamRow> rows;
    for (const auto& r : kPelExpandStreamTiers) rows.push_back({r});
    return rows;
}

class ExpandStreamRows : public testing::TestWithParam<ExpandStreamRow> {};

// Zero to four groups, one to nine rows (four at a time from the same
// registers, then again), rows starting on cache lines with whole lines
// between them, unaligned sources.
TEST_P(ExpandStreamRows, WriteTheReferenceBytes) {
    const ExpandStreamRow& r = GetParam();
    if (!missing(r.tier).empty()) GTEST_SKIP() << missing(r.tier);
    ASSERT_EQ(r.keyMin, r.keyMax) << "a streaming row is made for one factor";
    const int32_t a = r.keyMin;
    Rng rng(31 + a);
    for (int64_t groups = 0; groups <= 4; ++groups)
        for (int32_t b = 1; b <= 9; ++b)
            for (size_t lead = 0; lead < 16; lead += 3) {
                const auto width = static_cast<int32_t>(64 * groups);
                const Bytes in = sourceBytes(lead, static_cast<size_t>(width), rng);
                const int64_t stride = a * int64_t{width} + 64 * static_cast<int64_t>(lead % 2);
                Bytes fast = destinationBytes(64 + 63, static_cast<size_t>(stride * b)), reference = fast;
                const auto misaligned = reinterpret_cast<uintptr_t>(fast.data()) % 64;
                const size_t outLead = 64 + (64 - misaligned) % 64;  // the first row on a cache line
                r.fn(in.data() + lead, fast.data() + outLead, stride, groups, a, b);
                pelExpandRow8_C({in.data() + lead, 0, reference.data() + outLead, stride, width, 1}, a, b);
                ASSERT_EQ(fast, reference) << "groups " << groups << " b " << b << " lead " << lead;
            }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, ExpandStreamRows, testing::ValuesIn(expandStreamRows()), zt::ParamName());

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

// The rows of one tier of the table.
struct SpatialAvgTier {
    Tier tier;

    // Whether the tier has rows for blocks a wide (SSE2 has none 3 wide).
    bool covers(int32_t a) const {
        return std::any_of(kPelSpatialAvgTiers.begin(), kPelSpatialAvgTiers.end(),
                           [&](const auto& r) { return r.tier == tier && r.keyMin <= a && a <= r.keyMax; });
    }

    // The tier's rows for a x b blocks, or null.
    PelSpatialAvgRowsFn rowsFor(int32_t a, int32_t b) const {
        for (const auto& r : kPelSpatialAvgTiers)
            if (r.tier == tier && r.keyMin <= a && a <= r.keyMax) return pelSpatialAvgRowsFor8(r.fn, a, b);
        return nullptr;
    }
};

std::vector<SpatialAvgTier> spatialAvgTiers() {
    std::vector<SpatialAvgTier> tiers;
    for (const auto& r : kPelSpatialAvgTiers)
        if (tiers.empty() || tiers.back().tier != r.tier) tiers.push_back({r.tier});
    return tiers;
}

// Rows of a x b blocks (their area and divider filled in here): `rows`
// writes them at g.out, the reference rows the same blocks at `reference`.
void runBoth(PelSpatialAvgRowsFn rows, PelSpatialAvgRows g, unsigned char* reference) {
    g.area = static_cast<uint32_t>(g.a * g.b);
    ASSERT_TRUE(pelAreaDividerFor(g.area, &g.divider));
    rows(g);
    g.out = reference;
    pelSpatialAvgRows8_C(g);
}

void PrintTo(const SpatialAvgTier& t, std::ostream* os) { *os << pelTierName(t.tier); }

class SpatialAvgRows : public testing::TestWithParam<SpatialAvgTier> {};

// Widths 0 to 140 (every tail of groups of 8, 16, 32 and 64 pixels), heights
// of one to three block rows, unaligned starts, random and extreme pixels.
TEST_P(SpatialAvgRows, WriteTheReferenceBytes) {
    const SpatialAvgTier& t = GetParam();
    if (!missing(t.tier).empty()) GTEST_SKIP() << missing(t.tier);
    // Every block width the tier has rows for is among those tested.
    for (const auto& r : kPelSpatialAvgTiers)
        for (int32_t a = r.keyMin; r.tier == t.tier && a <= r.keyMax; ++a)
            EXPECT_TRUE(std::any_of(std::begin(kBlockSizes), std::end(kBlockSizes),
                                    [a](const BlockSize& f) { return f.a == a; }))
                << r.name << " for blocks " << a << " wide";
    Rng rng(606);
    for (const BlockSize& f : kBlockSizes) {
        if (!t.covers(f.a)) continue;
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
                runBoth(rows, {in.data() + lead, stride, fast.data() + 3, outStride, width, height, f.a, f.b, 0, {}},
                        reference.data() + 3);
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
            if (!t.covers(f.a)) continue;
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
            runBoth(
                t.rowsFor(f.a, f.b),
                {in.data() + (in.size() - n), stride, fast.data() + lead, outStride, width, height, f.a, f.b, 0, {}},
                reference.data() + lead);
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

INSTANTIATE_TEST_SUITE_P(EveryTier, SpatialAvgRows, testing::ValuesIn(spatialAvgTiers()), zt::ParamName());

// --- Transpose ------------------------------------------------------------

struct TransposeTiles {
    std::string name;
    Tier tier;
    PelTransposeStrategy strategy;
    PelTransposeTilesFn tiles;
};

void PrintTo(const TransposeTiles& t, std::ostream* os) { *os << t.name; }

// Every row of the table with every strategy it has tiles for.
std::vector<TransposeTiles> transposeTiles() {
    const char* const strategies[] = {"Direct_", "Staged_", "Streamed_", "Lines_"};
    std::vector<TransposeTiles> tiles;
    for (const auto& r : kPelTransposeTiers)
        for (int32_t k = r.keyMin; k <= r.keyMax; ++k)
            tiles.push_back({testName(strategies[k], r.name), r.tier, static_cast<PelTransposeStrategy>(k), r.fn});
    return tiles;
}

class TransposeTileRows : public testing::TestWithParam<TransposeTiles> {};

// Every width and height from 1 to 40 (all tails of tiles of 16 and 32
// columns), and extents around the 64-column blocks and the staged bands,
// the 64-row line tiles, 128-column line blocks and 256-row line bands, and
// rows of more than 512 columns.
// Destination strides are whole lines half the time (the lines strategy's
// condition), destination starts at every offset to a line.
TEST_P(TransposeTileRows, WriteTheReferenceBytes) {
    const TransposeTiles& t = GetParam();
    if (!missing(t.tier).empty()) GTEST_SKIP() << missing(t.tier);
    Rng rng(77 + static_cast<int>(t.strategy));
    std::vector<int64_t> extents;
    for (int64_t e = 1; e <= 40; ++e) extents.push_back(e);
    for (int64_t e : {47, 63, 64, 65, 97, 130, 200, 257, 300, 515, 1030}) extents.push_back(e);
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

INSTANTIATE_TEST_SUITE_P(EveryTier, TransposeTileRows, testing::ValuesIn(transposeTiles()), zt::ParamName());

#endif  // ZEMPELC_X86_64

// --- The tables and their choices ----------------------------------------

#if ZEMPELC_X86_64

// A table's rows hold the keys their choices are made for: each row's keys
// lie below the last key that choices made once keep (up to the last key
// for other tables), or run from there on without end;
// the names are unique; and where an operation looks its choice up in
// choices made once (`chosen`), they give for every key what a search of the
// table gives. `id` names a row's function.
template <class Fn, class Id>
void checkTable(const PelTierTable<Fn>& table, const Id& id,
                const std::function<decltype(id(Fn{}))(int32_t)>& chosen = nullptr) {
    SCOPED_TRACE(table.operation);
    ASSERT_LT(table.keyLast, kPelTierMaxKeys);
    for (const auto& r : table) {
        EXPECT_LE(r.keyMin, r.keyMax) << r.name;
        // Choices made once take keyLast's choice for the keys above it;
        // other tables end their keys at keyLast.
        const bool upTo = chosen ? r.keyMax < table.keyLast : r.keyMax <= table.keyLast;
        EXPECT_TRUE(upTo || (r.keyMax == kPelTierKeysUp && r.keyMin <= table.keyLast)) << r.name;
        EXPECT_NE(id(r.fn), nullptr) << r.name;
        for (const auto& other : table) {
            if (&other != &r) {
                EXPECT_STRNE(r.name, other.name);
            }
        }
    }
    if (!chosen) return;
    for (int32_t key = -1; key <= 3 * table.keyLast; ++key) {
        const PelTierRow<Fn>* row = pelTierChoose(table, key, pelCpuTier());
        EXPECT_EQ(chosen(key), row ? id(row->fn) : nullptr) << "key " << key;
    }
}

TEST(TierChoice, ChoicesMadeOnceAreTheTablesChoices) {
    const auto same = [](auto fn) { return fn; };
    const auto row = [](const PelSampleChoice& c) { return c.row; };
    checkTable(kPelExpandRowTiers, same, {pelExpandRowFor8});
    checkTable(kPelExpandStreamTiers, same, {pelExpandStreamFor8});
    checkTable(kPelSample8Tiers, row, {pelSampleRowFor8});
    checkTable(kPelSample16Tiers, row, {pelSampleRowFor16});
    checkTable(kPelSpatialAvgTiers, same);
    checkTable(kPelTransposeTiers, same);
}

#endif  // ZEMPELC_X86_64

// --- The tier picked ------------------------------------------------------

// The line of the report for an operation's key, or null.
[[maybe_unused]] const PelTierLine* reportLine(const PelTierReport& report, const std::string& operation,
                                               int32_t key) {
    for (size_t i = 0; i < report.count; ++i) {
        const PelTierLine& l = report.lines[i];
        if (operation == l.operation && (l.key == key || (l.andUp && l.key <= key))) return &l;
    }
    return nullptr;
}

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
    const PelTierReport report = pelTierReport();
#if ZEMPELC_X86_64
    // No row of the report above the processor's tier.
    const std::string tiers[] = {"sse2", "ssse3", "avx2", "avx512bw"};
    const auto rank = [&](const std::string& name) { return std::find(std::begin(tiers), std::end(tiers), name); };
    ASSERT_GT(report.count, 0u);
    for (size_t i = 0; i < report.count; ++i) {
        const PelTierLine& l = report.lines[i];
        if (l.tier) {
            EXPECT_LE(rank(l.tier), rank(pelCpuTierName())) << l.operation << " " << l.key << " " << l.row;
        }
    }
#else
    EXPECT_EQ(report.count, 0u);
#endif
    const char* expected = std::getenv("ZEMPELC_TEST_EXPECT_TIER");
    if (!expected) GTEST_SKIP() << "tier " << pelCpuTierName() << "; the emulated runs name the tier they expect";
    ASSERT_STREQ(pelCpuTierName(), expected);
#if ZEMPELC_X86_64
    const std::string tier = expected;
    ASSERT_TRUE(tier == "ssse3" || tier == "sse2") << "the emulated runs are for the lower tiers";
    // What each model picks: neither has AVX2, so no streamed Expand rows;
    // the SSSE3 rows (3-wide Spatial average's among them) only on Nehalem
    // ("" for no row: the entry declines).
    struct Expected {
        const char* operation;
        int32_t key;
        const char *onSse2, *onSsse3;
    };
    const Expected picks[] = {
        {"Sample", 2, "Row8Step2_Sse2", "Row8Step2_Sse2"},
        {"Sample", 3, "Row8Step3_Sse2", "Row8Step3_Ssse3"},
        {"Sample", 4, "Row8Step4_Sse2", "Row8Step4_Sse2"},
        {"Sample16", 2, "Row16Step2_Sse2", "Row16Step2_Sse2"},
        {"Sample16", 3, "Row16Step3_Sse2", "Row16Step3_Ssse3"},
        {"Sample16", 4, "Row16Step4_Sse2", "Row16Step4_Ssse3"},
        {"Expand", 1, "Row8Copy_Sse2", "Row8Copy_Sse2"},
        {"Expand", 2, "Row8By2_Sse2", "Row8By2_Sse2"},
        {"Expand", 3, "Row8Words_Sse2", "Row8By3_Ssse3"},
        {"Expand", 4, "Row8By4_Sse2", "Row8By4_Sse2"},
        {"Expand", 9, "Row8Words_Sse2", "Row8Words_Sse2"},
        {"Expand", 40, "Row8Wide_Sse2", "Row8Wide_Sse2"},
        {"Expand streamed", 1, "", ""},
        {"Expand streamed", 4, "", ""},
        {"Transpose", static_cast<int32_t>(PelTransposeStrategy::direct), "Tiles8_Sse2", "Tiles8_Sse2"},
        {"Transpose", static_cast<int32_t>(PelTransposeStrategy::lines), "Tiles8_Sse2", "Tiles8_Sse2"},
        {"Spatial average", 1, "Rows8By1_Sse2", "Rows8By1_Ssse3"},
        {"Spatial average", 2, "Rows8By2_Sse2", "Rows8By2_Ssse3"},
        {"Spatial average", 3, "Rows8By3_Sse2", "Rows8By3_Ssse3"},
        {"Spatial average", 4, "Rows8By4_Sse2", "Rows8By4_Ssse3"},
        {"Spatial average", 5, "", ""},
        {"Spatial average", 8, "Rows8By8_Sse2", "Rows8By8_Ssse3"},
        {"Spatial average", 9, "", ""},
    };
    for (const Expected& e : picks) {
        const PelTierLine* l = reportLine(report, e.operation, e.key);
        ASSERT_NE(l, nullptr) << e.operation << " " << e.key;
        EXPECT_STREQ(l->row ? l->row : "", tier == "ssse3" ? e.onSsse3 : e.onSse2) << e.operation << " " << e.key;
    }
    Rng rng(1);
    zt::Plane src(32, 2, 1, rng), dst(16, 1, 1, rng);
    qimg_window s = src.window(0, 0), d = dst.window(0, 0);
    EXPECT_EQ(pelSpatialAvgAccel8(&s, &d, 2, 2), 0);
#endif
}

// The limit a benchmark puts on the tier: refused above the processor's top
// tier and, once an entry has fixed the tier, for any other tier; names go
// both ways.
TEST(TierChoice, LimitHoldsOnlyBeforeTheTierIsFixed) {
    const PelTier fixed = pelCpuTier();
    EXPECT_LE(fixed, pelCpuTopTier());
    for (const Tier t : {Tier::sse2, Tier::ssse3, Tier::avx2, Tier::avx512bw}) {
        EXPECT_EQ(pelTierLimit(t), t == fixed) << pelTierName(t);
        Tier back = Tier::sse2;
        EXPECT_TRUE(pelTierFromName(pelTierName(t), &back));
        EXPECT_EQ(back, t);
    }
    EXPECT_EQ(pelCpuTier(), fixed);
    Tier unchanged = Tier::avx2;
    EXPECT_FALSE(pelTierFromName("avx", &unchanged));
    EXPECT_FALSE(pelTierFromName(nullptr, &unchanged));
    EXPECT_EQ(unchanged, Tier::avx2);
}

}  // namespace
