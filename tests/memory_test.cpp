// Memory geometry: byte spans, shared bytes of two strided views, buffer
// origins and places on a grid of rows. Addresses are plain numbers here, so
// cases can sit anywhere in the 64-bit range.
#include <gtest/gtest.h>

#include <set>

#include "frame/memory.h"
#include "support/testing.h"

namespace {

// Far from both ends of the 64-bit range, so rows that walk down from here, such as the span
// starting at kBase - 32, do not wrap below zero.
constexpr uint64_t kBase = uint64_t{1} << 40;
// Leaves room for the tall upside-down view: its last row lies (2^31 - 2) * (2^31 - 1) bytes
// lower, just under 2^62, so it stays above address zero.
constexpr uint64_t kHigh = uint64_t{1} << 63;

// The first argument is the address of row 0, which is the highest row, not the lowest, when the
// stride is negative.
PelByteRows rows(uint64_t first, int64_t width, int64_t count, int64_t stride) {
    return PelByteRows{first, width, count, stride};
}

// Every byte of small rows, listed.
std::set<uint64_t> bytesOf(const PelByteRows& r) {
    // A set, because rows may overlap or, with stride 0, coincide; repeated addresses then count
    // once.
    std::set<uint64_t> out;
    // The row offset is multiplied as a signed number and then cast, so a negative one wraps
    // modulo 2^64 and the sum still comes out right: row 3 of stride -16 from kBase + 48 adds -48
    // and lands on kBase.
    for (int64_t k = 0; k < r.rows; ++k)
        for (int64_t c = 0; c < r.width; ++c)
            out.insert(r.first + static_cast<uint64_t>(k * r.stride) + static_cast<uint64_t>(c));
    return out;
}

// The brute-force answer pelShareByte is held to. A view without rows or columns lists nothing and
// so shares nothing. Time and memory grow with rows times width, so it suits small views only.
bool listedShare(const PelByteRows& a, const PelByteRows& b) {
    const std::set<uint64_t> bytes = bytesOf(a);
    for (uint64_t x : bytesOf(b))
        if (bytes.count(x) != 0) return true;
    return false;
}

struct ShareCase {
    const char* name;
    PelByteRows a, b;
    bool share;
    bool listable;  // small enough to list every byte
};

// Most rows come in pairs that differ by one byte. Three rows of 4 bytes at stride 16 end at
// offset 2 * 16 + 4 = 36, so a view starting at 35 shares a byte and one at 36 does not. With
// strides 10 and 7, the second row of the meeting view starts at 3 + 7 = 10, which is row 1 of the
// other. In the last row true is expected although address 0 lies below the whole view: too many
// rows are answered as if shared.
const ShareCase kShareCases[] = {
    {"no columns", rows(kBase, 0, 4, 16), rows(kBase, 4, 4, 16), false, true},
    {"no rows", rows(kBase, 4, 0, 16), rows(kBase, 4, 4, 16), false, true},
    {"one row twice", rows(kBase, 4, 1, 16), rows(kBase, 4, 1, 16), true, true},
    {"rows end to end", rows(kBase, 4, 1, 16), rows(kBase + 4, 4, 1, 16), false, true},
    {"rows sharing one byte", rows(kBase, 4, 1, 16), rows(kBase + 3, 4, 1, 16), true, true},
    {"first byte of one is the last of the other", rows(kBase, 4, 3, 16), rows(kBase + 35, 4, 3, 16), true, true},
    {"one byte past the other's last", rows(kBase, 4, 3, 16), rows(kBase + 36, 4, 3, 16), false, true},
    {"columns side by side in one stride", rows(kBase, 4, 4, 16), rows(kBase + 8, 8, 4, 16), false, true},
    {"side by side, reaching the next row", rows(kBase, 4, 4, 16), rows(kBase + 8, 9, 4, 16), true, true},
    {"every other row between every other row", rows(kBase, 16, 4, 32), rows(kBase + 16, 16, 4, 32), false, true},
    {"every other row, one byte too wide", rows(kBase, 16, 4, 32), rows(kBase + 16, 17, 4, 32), true, true},
    {"upside down between rows", rows(kBase + 48, 4, 4, -16), rows(kBase + 4, 12, 4, 16), false, true},
    {"upside down meeting a row start", rows(kBase + 48, 4, 4, -16), rows(kBase + 3, 12, 4, 16), true, true},
    {"both upside down, interleaved", rows(kBase + 96, 16, 4, -32), rows(kBase + 112, 16, 4, -32), false, true},
    {"both upside down, one byte", rows(kBase + 96, 16, 4, -32), rows(kBase + 127, 16, 4, -32), true, true},
    {"strides 10 and 7 meeting", rows(kBase, 3, 10, 10), rows(kBase + 3, 2, 10, 7), true, true},
    {"strides 10 and 7 missing", rows(kBase, 2, 10, 10), rows(kBase + 5, 1, 3, 7), false, true},
    {"rows overlapping each other", rows(kBase, 4, 3, 2), rows(kBase + 7, 1, 1, 0), true, true},
    {"past rows overlapping each other", rows(kBase, 4, 3, 2), rows(kBase + 8, 1, 1, 0), false, true},
    {"zero stride: one row", rows(kBase, 4, 5, 0), rows(kBase + 4, 4, 5, 0), false, true},
    {"far apart", rows(0, 4, 4, 16), rows(uint64_t{1} << 63, 4, 4, 16), false, true},
    {"above the top of a tall upside-down view", rows(kHigh, 1, INT32_MAX, -INT32_MAX), rows(kHigh + 1, 1, 1, 0),
     false, false},
    {"row 5 of a tall upside-down view", rows(kHigh, 1, INT32_MAX, -INT32_MAX),
     rows(kHigh - uint64_t{5} * INT32_MAX, 1, 1, 0), true, false},
    {"beside row 5 of a tall upside-down view", rows(kHigh, 1, INT32_MAX, -INT32_MAX),
     rows(kHigh - uint64_t{5} * INT32_MAX + 1, 1, 1, 0), false, false},
    {"the lowest row of a tall upside-down view", rows(kHigh, 1, INT32_MAX, -INT32_MAX),
     rows(kHigh - uint64_t{INT32_MAX - 1} * INT32_MAX, 1, 1, 0), true, false},
    // Beyond the 31-bit counts every caller stays within: a safe refusal.
    {"more rows than 31 bits count", rows(kBase, 1, int64_t{1} << 31, 1), rows(0, 1, 1, 0), true, false},
};

TEST(Memory, ShareByteExactlyWhenSomeByteIsInBoth) {
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(c.name);
        if (c.listable) {
            // Checks the table against the listing first, so a wrong expectation is not mistaken
            // for a wrong pelShareByte.
            ASSERT_EQ(listedShare(c.a, c.b), c.share);
        }
        // Sharing is symmetric, so both argument orders must agree.
        EXPECT_EQ(pelShareByte(c.a, c.b), c.share);
        EXPECT_EQ(pelShareByte(c.b, c.a), c.share);
    }
}

// Random small views around one address, every byte listed.
TEST(Memory, ShareByteMatchesTheListedBytes) {
    // A fixed seed repeats the same views on each run.
    zt::Rng rng(4242);
    int shared = 0, apart = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        auto pick = [&] {
            // Strides take either sign and can be smaller than the width, so upside-down views and
            // rows overlapping their neighbours both turn up.
            const int64_t stride = zt::uniform(rng, -40, 40);
            return rows(kBase + static_cast<uint64_t>(zt::uniform(rng, 0, 400)), zt::uniform(rng, 0, 12),
                        zt::uniform(rng, 0, 9), stride);
        };
        const PelByteRows a = pick(), b = pick();
        const bool expected = listedShare(a, b);
        ASSERT_EQ(pelShareByte(a, b), expected)
            << a.first - kBase << " " << a.width << " " << a.rows << " " << a.stride << " / " << b.first - kBase << " "
            << b.width << " " << b.rows << " " << b.stride;
        ++(expected ? shared : apart);
    }
    // Keeps the comparison meaningful: if nearly all pairs fell on one side, a function with a
    // constant answer would hardly be tested.
    EXPECT_GT(shared, 2000);
    EXPECT_GT(apart, 2000);
}

// Spans, buffer origins and grid places: the numbers each answer rests on.
TEST(Memory, SpansOriginsAndGridPlaces) {
    // Spans are half-open. Going upward, begin comes from the last row and end from row 0: with
    // stride -16, row 2 starts at kBase - 32 and row 0 ends at kBase + 4.
    struct SpanCase {
        const char* name;
        PelByteRows r;
        uint64_t begin, end;
    } spans[] = {
        {"rows downward", rows(kBase, 4, 3, 16), kBase, kBase + 36},
        {"rows upward", rows(kBase, 4, 3, -16), kBase - 32, kBase + 4},
        {"one row, any stride", rows(kBase, 4, 1, -1000), kBase, kBase + 4},
        {"zero stride", rows(kBase, 4, 9, 0), kBase, kBase + 4},
        {"no bytes", rows(kBase, 0, 9, 16), kBase, kBase},
    };
    for (const SpanCase& c : spans) {
        SCOPED_TRACE(c.name);
        const PelByteSpan span = pelSpanOf(c.r);
        EXPECT_EQ(span.begin, c.begin);
        EXPECT_EQ(span.end, c.end);
    }

    unsigned char buffer[64] = {};
    const auto at = [&](int offset) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer + offset)); };
    // The origin is data less rootY rows and rootX pixels, with the stride counted in pixels: for
    // 2-byte pixels, 18 - 2 * 4 * 2 - 1 * 2 = 0. A negative stride moves it up: 48 + 8 = 56.
    struct OriginCase {
        const char* name;
        int32_t rootX, rootY, stride, pelSize, dataOffset;
        int originOffset;
    } origins[] = {
        {"whole buffer", 0, 0, 8, 1, 0, 0},
        {"sub-window", 3, 2, 8, 1, 19, 0},
        {"2-byte pixels", 1, 2, 4, 2, 18, 0},
        {"upside down: first row last in memory", 0, 1, -8, 1, 48, 56},
    };
    for (const OriginCase& c : origins) {
        SCOPED_TRACE(c.name);
        qimg_window w{};
        w.rootX = c.rootX;
        w.rootY = c.rootY;
        w.stride = c.stride;
        w.pelSize = c.pelSize;
        w.data = buffer + c.dataOffset;
        EXPECT_EQ(pelBufferOrigin(w), at(c.originOffset));
    }

    // Rows before the anchor round down, so offset -1 at stride 16 is row -1, column 15. A region
    // must fit in its row: column 3 plus width 13 ends exactly at 16, while width 14 does not fit.
    struct GridCase {
        const char* name;
        int offset;  // of the region's first byte from the anchor
        int64_t width, stride;
        bool placed;
        int64_t row, col;
    } grid[] = {
        {"inside a row", 35, 4, 16, true, 2, 3},
        {"ending on the row's end", 35, 13, 16, true, 2, 3},
        {"running past the row", 35, 14, 16, false, 0, 0},
        {"before the anchor", -1, 1, 16, true, -1, 15},
        {"before the anchor, running past", -1, 2, 16, false, 0, 0},
        {"zero stride", 0, 1, 0, false, 0, 0},
        {"negative stride", 0, 1, -16, false, 0, 0},
    };
    for (const GridCase& c : grid) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so a call that reports success without filling the spot fails.
        PelGridSpot spot{-7, -7};
        // The anchor lies 20 bytes into the buffer, so the start one byte before it is still a
        // valid pointer.
        EXPECT_EQ(pelPlaceOnGrid(buffer + 20 + c.offset, c.width, at(20), c.stride, &spot), c.placed);
        if (c.placed) {
            EXPECT_EQ(spot.row, c.row);
            EXPECT_EQ(spot.col, c.col);
        }
    }
}

}  // namespace
