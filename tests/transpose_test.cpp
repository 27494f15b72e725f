// Transpose against a per-pixel reference model: destination pixel (u, v) of
// the region takes source pixel (v, u); every other byte, the source and the
// caller's records stay as they were. Pixels are found through the window
// records alone, so windows with negative strides are checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "support/testing.h"
#include "transpose/transpose.h"

namespace {

using zt::Plane;
using Bytes = std::vector<unsigned char>;

// The source pixels a call reads: the source window's rectangle met with the
// destination window's rectangle with x and y exchanged.
zt::Box transposeRegion(const qimg_window& s, const qimg_window& d) {
    return zt::meet(zt::boxOf(s), zt::exchanged(zt::boxOf(d)));
}

// Address of image pixel (px, py) of a window of 1-byte pixels.
const unsigned char* pixelAt(const qimg_window& w, int64_t px, int64_t py) {
    return static_cast<const unsigned char*>(w.data) + (py - w.y) * w.stride + (px - w.x);
}

// Index of an address of a plane's pixels in its byte vector (guards included).
size_t indexIn(const Plane& p, const unsigned char* address) {
    return static_cast<size_t>(address - (p.data() - Plane::kGuard));
}

// What the destination plane must hold after transposing window s (over a
// plane whose earlier bytes are sourceBefore) into window d (over dst, whose
// earlier bytes are before).
Bytes modelResult(const Plane& src, const Bytes& sourceBefore, const qimg_window& s, const Plane& dst,
                  const Bytes& before, const qimg_window& d) {
    Bytes expected = before;
    const zt::Box r = transposeRegion(s, d);
    for (int64_t py = r.y; py < r.y + r.h; ++py)
        for (int64_t px = r.x; px < r.x + r.w; ++px)
            expected[indexIn(dst, pixelAt(d, py, px))] = sourceBefore[indexIn(src, pixelAt(s, px, py))];
    return expected;
}

void expectBytes(const Bytes& actual, const Bytes& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    int mismatches = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i] && ++mismatches <= 5)
            ADD_FAILURE() << "byte " << i << ": " << int(actual[i]) << " instead of " << int(expected[i]);
}

// A view of a plane's pixels as a caller might describe them: `height` rows
// `rowStep` buffer rows apart from buffer column col and row row, addressed
// bottom-up when flipped, with the record's rootX and rootY as given (0, 0
// for a sub-image that seems to lie in a buffer of its own).
struct View {
    int32_t col, row, width, height, x, y;
    int32_t rowStep;
    bool flipped;
    int32_t rootX, rootY;
};

qimg_window viewOf(Plane& p, const View& v) {
    qimg_window w = p.window(v.col, v.row, v.width, v.height, v.x, v.y);
    w.stride = p.stride() * v.rowStep * (v.flipped ? -1 : 1);
    if (v.flipped) w.data = p.at(v.col, v.row + v.rowStep * std::max(v.height - 1, 0));
    w.rootX = v.rootX;
    w.rootY = v.rootY;
    return w;
}

// Whether a call would read a byte it writes, from the pixel addresses.
bool readAndWrittenMeet(const qimg_window& s, const qimg_window& d) {
    const zt::Box r = transposeRegion(s, d);
    std::set<const unsigned char*> read;
    for (int64_t py = r.y; py < r.y + r.h; ++py)
        for (int64_t px = r.x; px < r.x + r.w; ++px) read.insert(pixelAt(s, px, py));
    for (int64_t py = r.y; py < r.y + r.h; ++py)
        for (int64_t px = r.x; px < r.x + r.w; ++px)
            if (read.count(pixelAt(d, py, px)) != 0) return true;
    return false;
}

TEST(TransposeWindow, MatchesModelOnRandomWindowPairs) {
    zt::Rng rng(20261223);
    int nonEmpty = 0;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        const int32_t sx = zt::uniform(rng, -40, 40), sy = zt::uniform(rng, -40, 40);
        zt::RandomWindow src = zt::randomWindow(rng, 70, sx, sy, true);
        const int32_t dx = sy + zt::uniform(rng, -30, 30), dy = sx + zt::uniform(rng, -30, 30);
        zt::RandomWindow dst = zt::randomWindow(rng, 70, dx, dy, true);
        const qimg_window s = src.window, d = dst.window;
        const Bytes sourceBefore = src.plane.bytes(), before = dst.plane.bytes();
        const zt::Box r = transposeRegion(s, d);
        nonEmpty += !r.empty();
        SCOPED_TRACE(testing::Message() << "iteration " << iteration << " source " << zt::describe(s)
                                        << " destination " << zt::describe(d));

        if (iteration % 2 == 0) {
            ASSERT_EQ(qip_pelTransposeWindow8(&src.window, &dst.window), 0);
        } else {
            int32_t empty = -1;
            ASSERT_EQ(pelTransposeWindowCore8(&src.window, &dst.window, &empty), 0);
            EXPECT_EQ(empty, r.empty() ? 1 : 0);
        }
        EXPECT_TRUE(zt::sameWindow(src.window, s));
        EXPECT_TRUE(zt::sameWindow(dst.window, d));
        EXPECT_EQ(src.plane.bytes(), sourceBefore);
        expectBytes(dst.plane.bytes(), modelResult(src.plane, sourceBefore, s, dst.plane, before, d));
        if (HasFailure()) return;
    }
    EXPECT_GT(nonEmpty, 500);
}

// Two windows over one buffer, each seen its own way (upside down, every
// other row, as a sub-image with a buffer origin of its own): the call
// refuses exactly when a pixel it would read is one it would write, and then
// writes nothing; otherwise it gives what the same call gives on separate
// buffers, also where the rows read and written interleave.
TEST(TransposeWindow, OneBufferRefusesExactlyWhenReadAndWrittenPixelsMeet) {
    zt::Rng rng(77);
    int refused = 0, ran = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        Plane shared(32, 32, 1, 32 + zt::uniform(rng, 0, 3), rng);
        auto pick = [&](int32_t x, int32_t y) {
            const int32_t rowStep = zt::uniform(rng, 1, 2);
            const int32_t w = zt::uniform(rng, 0, 20), h = zt::uniform(rng, 0, rowStep == 1 ? 20 : 14);
            const int32_t col = zt::uniform(rng, 0, 32 - w);
            const int32_t row = zt::uniform(rng, 0, 31 - rowStep * std::max(h - 1, 0));
            const bool flipped = zt::uniform(rng, 0, 3) == 0, subImage = zt::uniform(rng, 0, 3) == 0;
            return viewOf(shared,
                          View{col, row, w, h, x, y, rowStep, flipped, subImage ? 0 : col, subImage ? 0 : row});
        };
        const int32_t sx = zt::uniform(rng, -6, 6), sy = zt::uniform(rng, -6, 6);
        qimg_window s = pick(sx, sy);
        qimg_window d = pick(sy + zt::uniform(rng, -6, 6), sx + zt::uniform(rng, -6, 6));
        const qimg_window s0 = s, d0 = d;
        SCOPED_TRACE(testing::Message() << "iteration " << iteration << " source " << zt::describe(s)
                                        << " destination " << zt::describe(d));
        const bool meet = readAndWrittenMeet(s, d);

        Plane separateSource = shared, separateDestination = shared;
        qimg_window s2 = s, d2 = d;
        s2.data = separateSource.data() + (static_cast<unsigned char*>(s.data) - shared.data());
        d2.data = separateDestination.data() + (static_cast<unsigned char*>(d.data) - shared.data());
        const Bytes before = shared.bytes();

        const int32_t status = qip_pelTransposeWindow8(&s, &d);
        EXPECT_TRUE(zt::sameWindow(s, s0));
        EXPECT_TRUE(zt::sameWindow(d, d0));
        if (meet) {
            ++refused;
            ASSERT_EQ(status, QIP_E_TRANSPOSE_OVERLAP);
            ASSERT_EQ(shared.bytes(), before);
            continue;
        }
        ++ran;
        ASSERT_EQ(status, 0);
        ASSERT_EQ(qip_pelTransposeWindow8(&s2, &d2), 0);
        ASSERT_EQ(shared.bytes(), separateDestination.bytes());
    }
    EXPECT_GT(refused, 300);
    EXPECT_GT(ran, 300);
}

// Views of one 16 x 16 buffer whose bytes touch at a single byte or
// interleave without one in common.
TEST(TransposeWindow, ViewsOfOneBufferRefusedExactlyWhereOneByteIsShared) {
    struct {
        const char* name;
        View source, destination;
        int32_t status;
    } cases[] = {
        {"sub-image whose first byte is the source's last byte",
         {0, 0, 4, 4, 0, 0, 1, false, 0, 0},
         {3, 3, 4, 4, 0, 0, 1, false, 0, 0},
         QIP_E_TRANSPOSE_OVERLAP},
        {"written bytes ending on the first byte of a sub-image read",
         {3, 3, 4, 4, 0, 0, 1, false, 0, 0},
         {0, 0, 4, 4, 0, 0, 1, false, 0, 0},
         QIP_E_TRANSPOSE_OVERLAP},
        {"every other row, the last read row's last byte written first",
         {0, 0, 4, 4, 0, 0, 2, false, 0, 0},
         {3, 6, 4, 4, 0, 0, 2, false, 0, 0},
         QIP_E_TRANSPOSE_OVERLAP},
        {"buffer columns beyond 32 bits, one buffer",
         {0, 0, 8, 8, 0, 0, 1, false, INT32_MAX - 1, 0},
         {1, 0, 8, 8, 0, 0, 1, false, INT32_MAX, 0},
         QIP_E_TRANSPOSE_OVERLAP},
        {"every other row upside down between every other row",
         {0, 2, 4, 4, 0, 0, 2, true, 0, 2},
         {0, 1, 4, 4, 0, 0, 2, false, 0, 0},
         0},
        {"every other row beside rows of the plain stride",
         {0, 0, 6, 4, 0, 0, 2, false, 0, 0},
         {8, 0, 4, 6, 0, 0, 1, false, 8, 0},
         0},
        {"sub-image beside the source's rows",
         {0, 0, 4, 8, 0, 0, 1, false, 0, 0},
         {4, 0, 8, 4, 0, 0, 1, false, 0, 0},
         0},
    };
    zt::Rng rng(1414);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plane shared(16, 16, 1, rng);
        const qimg_window s = viewOf(shared, c.source);
        qimg_window d = viewOf(shared, c.destination);
        ASSERT_EQ(readAndWrittenMeet(s, d), c.status != 0);
        Plane separateDestination = shared;
        qimg_window d2 = d;
        d2.data = separateDestination.data() + (static_cast<unsigned char*>(d.data) - shared.data());
        const Bytes before = shared.bytes();
        EXPECT_EQ(qip_pelTransposeWindow8(&s, &d), c.status);
        if (c.status != 0) {
            EXPECT_EQ(shared.bytes(), before);
            continue;
        }
        ASSERT_EQ(qip_pelTransposeWindow8(&s, &d2), 0);
        EXPECT_EQ(shared.bytes(), separateDestination.bytes());
    }
}

// One window as source and destination: R.x equals R.y whenever R is not
// empty, so the starts coincide; a transposition in place never runs. That
// holds too for a second record of the same pixels whose buffer fields
// disagree, so that it seems to lie in another buffer.
TEST(TransposeWindow, SameWindowRefusesUnlessTheRegionIsEmpty) {
    zt::Rng rng(5150);
    int refused = 0, passed = 0;
    for (int iteration = 0; iteration < 600; ++iteration) {
        const int32_t x = zt::uniform(rng, -30, 30), y = zt::uniform(rng, -30, 30);
        zt::RandomWindow rw = zt::randomWindow(rng, 20, x, y, true);
        qimg_window& w = rw.window;
        const qimg_window w0 = w;
        const Bytes before = rw.plane.bytes();
        const bool empty = transposeRegion(w, w).empty();
        SCOPED_TRACE(zt::describe(w));
        ASSERT_EQ(qip_pelTransposeWindow8(&w, &w), empty ? 0 : QIP_E_TRANSPOSE_OVERLAP);
        ASSERT_EQ(rw.plane.bytes(), before);
        ASSERT_TRUE(zt::sameWindow(w, w0));
        qimg_window elsewhere = w;
        elsewhere.rootX += 1;
        ASSERT_EQ(qip_pelTransposeWindow8(&w, &elsewhere), empty ? 0 : QIP_E_TRANSPOSE_OVERLAP);
        ASSERT_EQ(rw.plane.bytes(), before);
        ++(empty ? passed : refused);
    }
    EXPECT_GT(refused, 100);
    EXPECT_GT(passed, 100);
}

TEST(TransposeWindow, SmallExampleSpelledOut) {
    unsigned char source[2][3] = {{1, 2, 3}, {4, 5, 6}};
    unsigned char destination[3][2] = {};
    qimg_image si = zt::unboundImage(), di = zt::unboundImage();
    ASSERT_EQ(qimg_image_assignExternal(&si, 1, 3, 2, 3, source), 0);
    ASSERT_EQ(qimg_image_assignExternal(&di, 1, 2, 3, 2, destination), 0);
    qimg_window s{}, d{};
    ASSERT_EQ(qimg_window_init(&s, &si), 0);
    ASSERT_EQ(qimg_window_init(&d, &di), 0);
    ASSERT_EQ(qip_pelTransposeWindow8(&s, &d), 0);
    const unsigned char expected[3][2] = {{1, 4}, {2, 5}, {3, 6}};
    EXPECT_EQ(std::memcmp(destination, expected, sizeof expected), 0);
}

// Named cases: the region the preparation reports, its two starts, the
// status, whether the hook is asked, and the pixels.
struct NamedCase {
    const char* name;
    qstd_rect32 source;
    qstd_rect32 destination;
    bool oneBuffer;  // both windows over one plane of stride 100 at rootX = x, rootY = y
    int32_t status;
    qstd_rect32 region;
};

const NamedCase kNamedCases[] = {
    {"three by two", {0, 0, 3, 2}, {0, 0, 2, 3}, false, 0, {0, 0, 3, 2}},
    {"region missed", {0, 0, 8, 4}, {0, 10, 4, 8}, false, 0, {10, 0, 0, 0}},
    {"source without columns", {0, 0, 0, 5}, {0, 0, 5, 5}, false, 0, {0, 0, 0, 0}},
    {"destination without rows", {0, 0, 5, 5}, {0, 0, 5, 0}, false, 0, {0, 0, 0, 0}},
    {"negative width", {0, 0, -3, 5}, {0, 0, 5, 5}, false, 0, {0, 0, 0, 0}},
    {"one pixel", {3, 7, 1, 1}, {7, 3, 1, 1}, false, 0, {3, 7, 1, 1}},
    {"one pixel missed", {3, 7, 1, 1}, {3, 7, 1, 1}, false, 0, {7, 7, 0, 0}},
    {"37 by 20 in six tiles", {0, 0, 37, 20}, {0, 0, 20, 37}, false, 0, {0, 0, 37, 20}},
    {"one whole tile", {0, 0, 16, 16}, {0, 0, 16, 16}, false, 0, {0, 0, 16, 16}},
    {"17 by 1 in two tiles", {0, 0, 17, 1}, {0, 0, 1, 17}, false, 0, {0, 0, 17, 1}},
    {"negative coordinates", {-20, -9, 30, 25}, {-12, -25, 18, 40}, false, 0, {-20, -9, 30, 15}},
    {"one buffer apart", {0, 50, 10, 20}, {50, 0, 20, 10}, true, 0, {0, 50, 10, 20}},
    {"one buffer meeting", {0, 5, 10, 10}, {5, 0, 10, 10}, true, QIP_E_TRANSPOSE_OVERLAP, {0, 5, 10, 10}},
    {"one buffer equal starts", {0, 0, 10, 10}, {0, 0, 10, 10}, true, QIP_E_TRANSPOSE_OVERLAP, {0, 0, 10, 10}},
};

class TransposeNamed : public testing::TestWithParam<NamedCase> {};

TEST_P(TransposeNamed, PreparesAndWritesTheRegion) {
    const NamedCase& c = GetParam();
    zt::Rng rng(3);
    Plane shared(100, 100, 1, rng);
    Plane src(std::max(c.source.width, 0) + 2, c.source.height + 2, 1, rng);
    Plane dst(c.destination.width + 2, c.destination.height + 2, 1, rng);
    Plane& sp = c.oneBuffer ? shared : src;
    Plane& dp = c.oneBuffer ? shared : dst;
    auto windowOn = [&](Plane& p, const qstd_rect32& r) {
        return c.oneBuffer ? p.window(r.x, r.y, r.width, r.height, r.x, r.y)
                           : p.window(1, 1, r.width, r.height, r.x, r.y);
    };
    qimg_window s = windowOn(sp, c.source), d = windowOn(dp, c.destination);
    const qimg_window s0 = s, d0 = d;
    const Bytes sourceBefore = sp.bytes(), before = dp.bytes();
    const bool empty = c.region.width == 0 || c.region.height == 0;

    // Starts that are not null beforehand, to see them written.
    unsigned char sentinel = 0;
    const unsigned char* sourceStart = &sentinel;
    unsigned char* destinationStart = &sentinel;
    int32_t width = -1, height = -1, emptyFlag = -1;
    EXPECT_EQ(pelTransposePrepare8(&s, &d, &sourceStart, &destinationStart, &width, &height, &emptyFlag), c.status);
    EXPECT_EQ(width, c.region.width);
    EXPECT_EQ(height, c.region.height);
    EXPECT_EQ(emptyFlag, empty ? 1 : 0);
    if (empty) {
        EXPECT_EQ(sourceStart, nullptr);
        EXPECT_EQ(destinationStart, nullptr);
    } else {
        EXPECT_EQ(sourceStart, pixelAt(s, c.region.x, c.region.y));
        EXPECT_EQ(destinationStart, pixelAt(d, c.region.y, c.region.x));
    }
    EXPECT_EQ(dp.bytes(), before);

    zt::HookScope hook(false);
    EXPECT_EQ(qip_pelTransposeWindow8(&s, &d), c.status);
    EXPECT_EQ(zt::HookScope::asked().size(), c.status == 0 && !empty ? 1u : 0u);
    EXPECT_TRUE(zt::sameWindow(s, s0));
    EXPECT_TRUE(zt::sameWindow(d, d0));
    if (c.status < 0) {
        EXPECT_EQ(dp.bytes(), before);
    } else {
        expectBytes(dp.bytes(), modelResult(sp, sourceBefore, s, dp, before, d));
        if (&sp != &dp) {
            EXPECT_EQ(sp.bytes(), sourceBefore);
        }
    }
    EXPECT_TRUE(dp.guardsIntact());
}

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, TransposeNamed, testing::ValuesIn(kNamedCases), zt::ParamName());

// The hook is asked once per call with a region; answered either way, the
// kernel's pixels and the status are the same.
TEST(TransposeWindow, HookChangesNothingButWhoIsAsked) {
    zt::Rng rng(21);
    Plane src(37, 21, 1, rng);
    const Plane blank(21, 37, 1, 25, rng);
    Bytes reference;
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode == 0 ? "no hook" : mode == 1 ? "hook answers 0" : "hook inhibits");
        Plane dst = blank;
        qimg_window s = src.window(0, 0), d = dst.window(0, 0);
        const Bytes before = dst.bytes();
        std::unique_ptr<zt::HookScope> hook;
        if (mode > 0) hook = std::make_unique<zt::HookScope>(mode == 2);
        ASSERT_EQ(qip_pelTransposeWindow8(&s, &d), 0);
        if (hook) {
            ASSERT_EQ(zt::HookScope::asked().size(), 1u);
            EXPECT_EQ(zt::HookScope::asked()[0], L"qip_pelTranspose8");
        }
        expectBytes(dst.bytes(), modelResult(src, src.bytes(), s, dst, before, d));
        if (mode == 0) reference = dst.bytes();
        EXPECT_EQ(dst.bytes(), reference);
    }
}

// ---- image level ------------------------------------------------------------

// A source transform with every entry distinct, so a wrong order of
// composition or a missing exchange shows; the destination's own transform
// before a call, to see whether it was touched.
const qmath_xformLinear kSourceXform{0.5, 0.25, -0.75, 2.0, 3.0, -7.0};
const qmath_xformLinear kDestinationXform{4.0, 0.0, 0.0, 5.0, 11.0, 13.0};

// Client coordinates to source image coordinates, then x and y exchanged.
qmath_xformLinear exchangedXform() {
    const qmath_xformLinear& s = kSourceXform;
    return qmath_xformLinear{s.m21, s.m22, s.m11, s.m12, s.ty, s.tx};
}

TEST(TransposeImage, UnboundDestinationGetsTheExchangedSource) {
    zt::Rng rng(99);
    for (int iteration = 0; iteration < 200; ++iteration) {
        Plane src(zt::uniform(rng, 0, 40), zt::uniform(rng, 0, 40), 1, rng);
        const int32_t ox = zt::uniform(rng, -20, 20), oy = zt::uniform(rng, -20, 20);
        qimg_image si = zt::imageOn(src, ox, oy);
        zt::setImageFromClient(si, kSourceXform);
        qimg_image di = zt::unboundImage();
        zt::setImageFromClient(di, kDestinationXform);
        const Bytes sourceBefore = src.bytes();
        SCOPED_TRACE(testing::Message() << "source " << src.cols() << "x" << src.rows() << " at " << ox << ", " << oy);

        ASSERT_EQ(qip_pelTranspose8(&si, &di), 0);
        qimg_window d{};
        ASSERT_EQ(qimg_window_init(&d, &di), 0);
        EXPECT_EQ(d.pelSize, 1);
        EXPECT_EQ(di.offsetX, oy);
        EXPECT_EQ(di.offsetY, ox);
        EXPECT_EQ(d.width, src.rows());
        EXPECT_EQ(d.height, src.cols());
        // Destination buffer (c, r) is image (oy + c, ox + r): source image
        // (ox + r, oy + c), source buffer (r, c).
        for (int32_t r = 0; r < d.height; ++r)
            for (int32_t c = 0; c < d.width; ++c)
                ASSERT_EQ(static_cast<const unsigned char*>(d.data)[int64_t{r} * d.stride + c], src.get(r, c));
        EXPECT_EQ(src.bytes(), sourceBefore);
        const bool written = src.cols() > 0 && src.rows() > 0;
        zt::expectLinear(zt::imageFromClient(di), written ? exchangedXform() : kDestinationXform);
        zt::expectLinear(zt::imageFromClient(si), kSourceXform);
        qimg_image_destruct(&di);
        qimg_image_destruct(&si);
    }
}

TEST(TransposeImage, BoundDestinationKeepsItsGeometry) {
    zt::Rng rng(1234);
    int written = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
        Plane src(zt::uniform(rng, 0, 30), zt::uniform(rng, 0, 30), 1, rng);
        Plane dst(zt::uniform(rng, 0, 30), zt::uniform(rng, 0, 30), 1, rng);
        const int32_t sx = zt::uniform(rng, -15, 15), sy = zt::uniform(rng, -15, 15);
        qimg_image si = zt::imageOn(src, sx, sy);
        qimg_image di = zt::imageOn(dst, sy + zt::uniform(rng, -20, 20), sx + zt::uniform(rng, -20, 20));
        zt::setImageFromClient(si, kSourceXform);
        zt::setImageFromClient(di, kDestinationXform);
        const qimg_image di0 = di;
        const Bytes sourceBefore = src.bytes(), before = dst.bytes();
        const qimg_window s = src.window(si.offsetX, si.offsetY), d = dst.window(di.offsetX, di.offsetY);
        const bool empty = transposeRegion(s, d).empty();
        written += !empty;

        ASSERT_EQ(qip_pelTranspose8(&si, &di), 0);
        EXPECT_EQ(std::memcmp(&di, &di0, offsetof(qimg_image, imageFromClient)), 0);
        EXPECT_EQ(src.bytes(), sourceBefore);
        expectBytes(dst.bytes(), modelResult(src, sourceBefore, s, dst, before, d));
        zt::expectLinear(zt::imageFromClient(di), empty ? kDestinationXform : exchangedXform());
        if (HasFailure()) return;
    }
    EXPECT_GT(written, 100);
}

TEST(TransposeImage, LargerBoundDestinationTakesOnlyTheRegion) {
    zt::Rng rng(600);
    Plane src(64, 48, 1, rng), dst(60, 70, 1, rng);
    qimg_image si = zt::imageOn(src, 0, 0), di = zt::imageOn(dst, 0, 0);
    const Bytes before = dst.bytes();
    ASSERT_EQ(qip_pelTranspose8(&si, &di), 0);
    for (int32_t r = 0; r < 70; ++r)
        for (int32_t c = 0; c < 60; ++c)
            ASSERT_EQ(dst.get(c, r), c < 48 && r < 64 ? src.get(r, c) : before[Plane::kGuard + size_t(r) * 60 + c])
                << "(" << c << ", " << r << ")";
}

TEST(TransposeImage, SameImageTwice) {
    zt::Rng rng(31);
    struct {
        const char* name;
        int32_t x, y;
        int32_t status;
    } cases[] = {{"region not empty", 0, 0, QIP_E_TRANSPOSE_OVERLAP}, {"region empty", 0, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plane p(10, 10, 1, rng);
        qimg_image img = zt::imageOn(p, c.x, c.y);
        zt::setImageFromClient(img, kSourceXform);
        const Bytes before = p.bytes();
        EXPECT_EQ(qip_pelTranspose8(&img, &img), c.status);
        EXPECT_EQ(p.bytes(), before);
        zt::expectLinear(zt::imageFromClient(img), kSourceXform);
    }
}

}  // namespace
