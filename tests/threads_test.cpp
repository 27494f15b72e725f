// The threading library against the single-threaded exports: on random
// windows, images, factors, thread counts and one-buffer placements, each
// threaded function must return the same status and leave every byte (guard
// bytes included), record, offset and transform exactly as its
// single-threaded counterpart does. Bands are made small here, so that even
// these small regions split into as many bands as there are threads. Then
// faults injected into every service call (any band's included), the pool
// shared by several calling threads, and its shutdown.
#include <gtest/gtest.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#  include <signal.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include "support/testing.h"
#include "threads/pool.h"
#include "threads/run.h"

namespace {

using zt::Plane;
using zt::Rng;
using zt::uniform;

using WindowFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);
using ThreadedWindowFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t, int32_t);
using ImageFn = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t);
using ThreadedImageFn = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t, int32_t);

enum class Kind { Expand, Transpose, Sample, SpatialAvg };

struct Op {
    const char* name;
    Kind kind;
    int32_t pelSize;
    WindowFn window;  // null: no window-level export
    ThreadedWindowFn threadedWindow;
    ImageFn image;
    ThreadedImageFn threadedImage;
};

const Op kOps[] = {
    {"Expand", Kind::Expand, 1, qip_pelExpandWindow8, qipt_pelExpandWindow8, qip_pelExpand8, qipt_pelExpand8},
    {"Transpose", Kind::Transpose, 1,
     [](const qimg_window* s, qimg_window* d, int32_t, int32_t) { return qip_pelTransposeWindow8(s, d); },
     [](const qimg_window* s, qimg_window* d, int32_t, int32_t, int32_t t) {
         return qipt_pelTransposeWindow8(s, d, t);
     },
     [](const qimg_image* s, qimg_image* d, int32_t, int32_t) { return qip_pelTranspose8(s, d); },
     [](const qimg_image* s, qimg_image* d, int32_t, int32_t, int32_t t) { return qipt_pelTranspose8(s, d, t); }},
    {"Sample8", Kind::Sample, 1, qip_pelSampleWindow8, qipt_pelSampleWindow8, qip_pelSample8, qipt_pelSample8},
    {"Sample16", Kind::Sample, 2, nullptr, nullptr, qip_pelSample16, qipt_pelSample16},
    {"SpatialAvg", Kind::SpatialAvg, 1, qip_pelSpatialAvgWindow8, qipt_pelSpatialAvgWindow8, qip_pelSpatialAvg8,
     qipt_pelSpatialAvg8},
};

// Every region splits into as many bands as it has threads and rows for,
// for one test.
class SmallBands {
public:
    SmallBands() { pelThreadedBandBytesForTesting(1); }
    ~SmallBands() { pelThreadedBandBytesForTesting(0); }
    SmallBands(const SmallBands&) = delete;
    SmallBands& operator=(const SmallBands&) = delete;
};

// The pool's bands on this thread, in order or last first, for one scope.
class PoolMode {
public:
    explicit PoolMode(PelPoolMode mode) { pelPoolModeForTesting(mode); }
    ~PoolMode() { pelPoolModeForTesting(PelPoolMode::threads); }
    PoolMode(const PoolMode&) = delete;
    PoolMode& operator=(const PoolMode&) = delete;
};

const PelPoolMode kModes[] = {PelPoolMode::threads, PelPoolMode::inlineReversed};

// Factors mostly small, sometimes 1, now and then refused ones.
int32_t factor(Rng& rng) {
    const int32_t roll = uniform(rng, 0, 39);
    if (roll == 0) return uniform(rng, -2, 0);
    if (roll < 8) return 1;
    return uniform(rng, 2, 7);
}

// Size of the destination an operation makes of a source region: larger for
// Expand, exchanged for Transpose, smaller for the reductions.
void mapped(Kind kind, int32_t a, int32_t b, int32_t w, int32_t h, int32_t* mw, int32_t* mh) {
    const int32_t pa = a > 0 ? a : 1, pb = b > 0 ? b : 1;
    switch (kind) {
        case Kind::Expand: *mw = w * pa, *mh = h * pb; return;
        case Kind::Transpose: *mw = h, *mh = w; return;
        default: *mw = w / pa + 1, *mh = h / pb + 1; return;
    }
}

// One window-level arrangement: a source window on a plane, a destination
// window on a plane of its own or (oneBuffer) on the source's plane.
struct WindowCase {
    int32_t a = 1, b = 1, threads = 1;
    int32_t cols = 0, rows = 0, stride = 0;  // source plane
    qimg_window source{}, destination{};     // as buffer column/row (rootX/rootY) and image position
    bool oneBuffer = false;
    int32_t dcols = 0, drows = 0;  // destination plane when not one buffer
    uint32_t seed = 0;
};

WindowCase randomWindowCase(const Op& op, Rng& rng) {
    WindowCase c;
    c.seed = static_cast<uint32_t>(rng());
    c.a = op.kind == Kind::Transpose ? 1 : factor(rng);
    c.b = op.kind == Kind::Transpose ? 1 : factor(rng);
    c.threads = uniform(rng, 1, 16);
    const int32_t maxCols = op.kind == Kind::Expand ? 60 : op.kind == Kind::Transpose ? 300 : 200;
    const int32_t maxRows = op.kind == Kind::Expand ? 40 : 120;
    c.cols = uniform(rng, 1, maxCols);
    c.rows = uniform(rng, 1, maxRows);
    c.stride = c.cols + uniform(rng, 0, 9);
    auto& s = c.source;
    s.width = uniform(rng, 0, c.cols);
    s.height = uniform(rng, 0, c.rows);
    s.rootX = uniform(rng, 0, c.cols - s.width);
    s.rootY = uniform(rng, 0, c.rows - s.height);
    s.x = uniform(rng, -40, 40);
    s.y = uniform(rng, -40, 40);
    int32_t mw = 0, mh = 0;
    mapped(op.kind, c.a, c.b, s.width, s.height, &mw, &mh);
    auto& d = c.destination;
    d.width = uniform(rng, 0, mw + 8);
    d.height = uniform(rng, 0, mh + 8);
    // Image position near where the mapped source lands, so regions meet.
    const int32_t pa = c.a > 0 ? c.a : 1, pb = c.b > 0 ? c.b : 1;
    int32_t cx = s.x, cy = s.y;
    if (op.kind == Kind::Expand) cx = s.x * pa, cy = s.y * pb;
    if (op.kind == Kind::Transpose) cx = s.y, cy = s.x;
    if (op.kind == Kind::Sample || op.kind == Kind::SpatialAvg) cx = s.x / pa, cy = s.y / pb;
    d.x = cx + uniform(rng, -6, 6);
    d.y = cy + uniform(rng, -6, 6);
    c.oneBuffer = uniform(rng, 0, 9) < 3;
    if (c.oneBuffer) {
        // Anywhere on the source's plane, which grows to hold it.
        d.rootX = uniform(rng, 0, c.cols);
        d.rootY = uniform(rng, 0, c.rows);
        c.cols = std::max(c.cols, d.rootX + d.width);
        c.rows = std::max(c.rows, d.rootY + d.height);
        c.stride = std::max(c.stride, c.cols);
    } else {
        c.dcols = d.width + uniform(rng, 0, 5);
        c.drows = d.height + uniform(rng, 0, 5);
        d.rootX = uniform(rng, 0, c.dcols - d.width);
        d.rootY = uniform(rng, 0, c.drows - d.height);
    }
    return c;
}

// The planes and windows of one run, made alike from the case's seed.
struct WindowScene {
    std::unique_ptr<Plane> source, destination;
    qimg_window sw{}, dw{};

    WindowScene(const WindowCase& c, int32_t pelSize) {
        Rng rng(c.seed);
        source = std::make_unique<Plane>(c.cols, c.rows, pelSize, c.stride, rng);
        if (!c.oneBuffer) destination = std::make_unique<Plane>(c.dcols, c.drows, pelSize, rng);
        const auto& s = c.source;
        const auto& d = c.destination;
        sw = source->window(s.rootX, s.rootY, s.width, s.height, s.x, s.y);
        dw = target().window(d.rootX, d.rootY, d.width, d.height, d.x, d.y);
    }
    Plane& target() { return destination ? *destination : *source; }
};

std::string describe(const WindowCase& c) {
    return "a " + std::to_string(c.a) + " b " + std::to_string(c.b) + " threads " + std::to_string(c.threads) +
           (c.oneBuffer ? " one buffer" : "") + " source " + zt::describe(c.source) + " destination " +
           zt::describe(c.destination);
}

TEST(ThreadingLibrary, WindowCallsWriteWhatTheSingleThreadedOnesWrite) {
    const SmallBands small;
    Rng rng(1601);
    for (const Op& op : kOps)
        for (const PelPoolMode mode : kModes) {
            if (!op.window) continue;
            const PoolMode scope(mode);
            SCOPED_TRACE(std::string(op.name) + (mode == PelPoolMode::threads ? "" : ", bands last first"));
            for (int iteration = 0; iteration < 300; ++iteration) {
                const WindowCase c = randomWindowCase(op, rng);
                SCOPED_TRACE(describe(c));
                WindowScene single(c, op.pelSize), threaded(c, op.pelSize);
                const qimg_window sw = threaded.sw, dw = threaded.dw;
                const int32_t want = op.window(&single.sw, &single.dw, c.a, c.b);
                const int32_t got = op.threadedWindow(&threaded.sw, &threaded.dw, c.a, c.b, c.threads);
                ASSERT_EQ(got, want);
                ASSERT_TRUE(zt::sameWindow(threaded.sw, sw));
                ASSERT_TRUE(zt::sameWindow(threaded.dw, dw));
                ASSERT_EQ(threaded.source->bytes(), single.source->bytes());
                if (!c.oneBuffer) {
                    ASSERT_EQ(threaded.destination->bytes(), single.destination->bytes());
                }
            }
        }
}

// One image-level arrangement: a source image with a transform of its own
// and a destination that is unbound, bound to a plane of its own, or bound
// to the source's plane at another position.
enum class Destination { Unbound, Own, SourcePlane };

struct ImageCase {
    int32_t a = 1, b = 1, threads = 1;
    int32_t cols = 0, rows = 0, x = 0, y = 0;
    Destination destination = Destination::Unbound;
    int32_t dcols = 0, drows = 0, dx = 0, dy = 0;
    uint32_t seed = 0;
};

struct ImageScene {
    std::unique_ptr<Plane> source, destination;
    qimg_image si{}, di{};

    ImageScene(const ImageCase& c, int32_t pelSize) {
        Rng rng(c.seed);
        source = std::make_unique<Plane>(c.cols, c.rows, pelSize, c.cols + 2, rng);
        si = zt::imageOn(*source, c.x, c.y);
        zt::setImageFromClient(si, qmath_xformLinear{0.5, 0.25, -0.75, 2.0, 3.0, -7.0});
        switch (c.destination) {
            case Destination::Unbound: di = zt::unboundImage(); break;
            case Destination::Own:
                destination = std::make_unique<Plane>(c.dcols, c.drows, pelSize, rng);
                di = zt::imageOn(*destination, c.dx, c.dy);
                break;
            case Destination::SourcePlane: di = zt::imageOn(*source, c.dx, c.dy); break;
        }
        zt::setImageFromClient(di, qmath_xformLinear{4.0, 0.0, 0.0, 5.0, 11.0, 13.0});
    }
    ~ImageScene() {
        qimg_image_destruct(&di);
        qimg_image_destruct(&si);
    }
    ImageScene(const ImageScene&) = delete;
    ImageScene& operator=(const ImageScene&) = delete;
};

// The destination's record, pixels (row by row for a buffer of its own
// making) and transform.
void expectSameDestination(const qimg_image& got, const qimg_image& want) {
    ASSERT_EQ(got.bound, want.bound);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.offsetX, want.offsetX);
    ASSERT_EQ(got.offsetY, want.offsetY);
    ASSERT_EQ(got.pelSize, want.pelSize);
    if (got.bound && got.owned) {
        for (int32_t row = 0; row < got.height; ++row) {
            const auto* g = static_cast<const unsigned char*>(got.data) + int64_t{row} * got.stride * got.pelSize;
            const auto* w = static_cast<const unsigned char*>(want.data) + int64_t{row} * want.stride * want.pelSize;
            ASSERT_EQ(std::memcmp(g, w, static_cast<size_t>(got.width) * got.pelSize), 0) << "row " << row;
        }
    }
    const qmath_xformLinear g = zt::imageFromClient(got), w = zt::imageFromClient(want);
    ASSERT_EQ(std::memcmp(&g, &w, sizeof g), 0);
}

TEST(ThreadingLibrary, ImageCallsGiveWhatTheSingleThreadedOnesGive) {
    const SmallBands small;
    Rng rng(1602);
    for (const Op& op : kOps)
        for (const PelPoolMode mode : kModes) {
            const PoolMode scope(mode);
            SCOPED_TRACE(std::string(op.name) + (mode == PelPoolMode::threads ? "" : ", bands last first"));
            for (int iteration = 0; iteration < 150; ++iteration) {
                ImageCase c;
                c.seed = static_cast<uint32_t>(rng());
                c.a = op.kind == Kind::Transpose ? 1 : factor(rng);
                c.b = op.kind == Kind::Transpose ? 1 : factor(rng);
                c.threads = uniform(rng, 1, 16);
                c.cols = uniform(rng, 1, op.kind == Kind::Expand ? 50 : 260);
                c.rows = uniform(rng, 1, op.kind == Kind::Expand ? 40 : 100);
                c.x = uniform(rng, -20, 20);
                c.y = uniform(rng, -20, 20);
                c.destination = static_cast<Destination>(uniform(rng, 0, 2));
                int32_t mw = 0, mh = 0;
                mapped(op.kind, c.a, c.b, c.cols, c.rows, &mw, &mh);
                c.dcols = uniform(rng, 1, mw + 4);
                c.drows = uniform(rng, 1, mh + 4);
                c.dx = uniform(rng, -10, 10);
                c.dy = uniform(rng, -10, 10);
                SCOPED_TRACE("a " + std::to_string(c.a) + " b " + std::to_string(c.b) + " threads " +
                             std::to_string(c.threads) + " source " + std::to_string(c.cols) + "x" +
                             std::to_string(c.rows) + " destination kind " +
                             std::to_string(static_cast<int>(c.destination)));
                ImageScene single(c, op.pelSize), threaded(c, op.pelSize);
                const int32_t want = op.image(&single.si, &single.di, c.a, c.b);
                const int32_t got = op.threadedImage(&threaded.si, &threaded.di, c.a, c.b, c.threads);
                ASSERT_EQ(got, want);
                expectSameDestination(threaded.di, single.di);
                ASSERT_EQ(threaded.source->bytes(), single.source->bytes());
                if (threaded.destination) {
                    ASSERT_EQ(threaded.destination->bytes(), single.destination->bytes());
                }
            }
        }
}

// Larger regions with the library's own band sizes, each path once: the
// pool's real bands, streaming stores chosen for the whole call, Expand's
// pieces off whole blocks.
TEST(ThreadingLibrary, LargeRegionsWithTheLibrarysOwnBands) {
    struct Row {
        const char* name;
        int32_t op;  // index into kOps
        int32_t cols, rows, a, b;
        int32_t dcols, drows, dx;  // destination window (x offset in image coordinates)
    };
    const Row rows[] = {
        {"expand 2x3 streaming", 0, 1500, 1000, 2, 3, 3000, 3000, 0},
        {"expand 3x2 partial blocks", 0, 700, 500, 3, 2, 2000, 999, 1},
        {"transpose streamed", 1, 2100, 2050, 1, 1, 2050, 2100, 0},
        {"transpose staged", 1, 1024, 600, 1, 1, 600, 1024, 0},
        {"sample 2x2", 2, 2000, 1200, 2, 2, 1000, 600, 0},
        {"sample16 3x3", 3, 1200, 900, 3, 3, 400, 300, 0},
        {"spatial average 2x2", 4, 2000, 1200, 2, 2, 1000, 600, 0},
        {"spatial average 3x2", 4, 1800, 1300, 3, 2, 600, 650, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Op& op = kOps[r.op];
        for (int32_t threads : {2, 5, 8}) {
            SCOPED_TRACE(threads);
            Rng rng(7);
            Plane s(r.cols, r.rows, op.pelSize, rng);
            Plane d1(r.dcols, r.drows, op.pelSize, rng);
            Plane d2 = d1;
            qimg_window sw = s.window(0, 0);
            qimg_window w1 = d1.window(r.dx, 0), w2 = d2.window(r.dx, 0);
            if (op.window) {
                ASSERT_EQ(op.threadedWindow(&sw, &w2, r.a, r.b, threads), op.window(&sw, &w1, r.a, r.b));
            } else {
                qimg_image si = zt::imageOn(s, 0, 0), i1 = zt::imageOn(d1, r.dx, 0), i2 = zt::imageOn(d2, r.dx, 0);
                ASSERT_EQ(op.threadedImage(&si, &i2, r.a, r.b, threads), op.image(&si, &i1, r.a, r.b));
                qimg_image_destruct(&si);
                qimg_image_destruct(&i1);
                qimg_image_destruct(&i2);
            }
            ASSERT_EQ(d2.bytes(), d1.bytes());
        }
    }
}

// Spatial average over one buffer: in place where the kernel's order allows
// it, through the temporary image (made once, copied back in bands)
// otherwise. Both give what two separate buffers give.
TEST(ThreadingLibrary, SpatialAverageInOneBufferAsTheSingleThreadedCall) {
    const SmallBands small;
    struct Row {
        const char* name;
        int32_t col, row;  // destination window's first pixel in the buffer
    };
    const Row rows[] = {{"same window", 0, 0},
                        {"one row down", 0, 1},
                        {"above", 5, 0},
                        {"right", 40, 1},
                        {"right and down: temporary", 3, 3},
                        {"far right and down: temporary", 30, 20}};
    for (const Row& r : rows)
        for (const PelPoolMode mode : kModes) {
            const PoolMode scope(mode);
            SCOPED_TRACE(r.name);
            for (int32_t threads : {1, 3, 16}) {
                Rng rng(5);
                Plane one(100, 80, 1, rng);
                Plane other = one;
                const int32_t sourceRow = r.name[0] == 'a' ? 10 : 0;
                qimg_window s1 = one.window(0, sourceRow, 60, 50, 0, 0), d1 = one.window(r.col, r.row, 30, 25, 0, 0);
                qimg_window s2 = other.window(0, sourceRow, 60, 50, 0, 0),
                            d2 = other.window(r.col, r.row, 30, 25, 0, 0);
                ASSERT_EQ(qipt_pelSpatialAvgWindow8(&s2, &d2, 2, 2, threads),
                          qip_pelSpatialAvgWindow8(&s1, &d1, 2, 2));
                ASSERT_EQ(other.bytes(), one.bytes());
            }
        }
}

// Factors near the 32-bit limit: the planning of the bands (its traffic
// estimate grows with the factors' product) must stay exact and bounded.
TEST(ThreadingLibrary, HugeFactorsAsTheSingleThreadedCall) {
    const SmallBands small;
    struct Row {
        int32_t op, a, b;
        int32_t width, height, sx, sy;  // the source window
        bool writes;                    // the call writes pixels
    };
    const Row rows[] = {{0, 1 << 30, 1, 1, 30, 0, 0, true},          {0, 46341, 46341, 1, 1, 0, 0, true},
                        {0, INT32_MAX, 1, 1, 30, 0, 0, true},        {0, 3, INT32_MAX / 40, 20, 1, 0, 0, true},
                        {0, 1 << 30, 1, 40, 30, 0, 0, false},        {2, 1 << 30, 1 << 30, 40, 30, 0, 0, false},
                        {4, 65536, 65536, 40, 30, -65536, 0, false}, {4, INT32_MAX, 2, 40, 30, 0, 0, false},
                        {2, 13, INT32_MAX, 40, 30, 0, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE("op " + std::to_string(r.op) + " a " + std::to_string(r.a) + " b " + std::to_string(r.b));
        const Op& op = kOps[r.op];
        Rng rng(17);
        Plane s(40, 30, 1, rng), d1(70, 50, 1, rng);
        Plane d2 = d1;
        const Plane before = d1;
        qimg_window sw = s.window(0, 0, r.width, r.height, r.sx, r.sy), w1 = d1.window(0, 0), w2 = d2.window(0, 0);
        for (int32_t threads : {2, 16}) {
            ASSERT_EQ(op.threadedWindow(&sw, &w2, r.a, r.b, threads), op.window(&sw, &w1, r.a, r.b));
            ASSERT_EQ(d2.bytes(), d1.bytes());
        }
        EXPECT_EQ(d1.bytes() != before.bytes(), r.writes);
    }
}

TEST(ThreadingLibrary, RefusesANegativeThreadCountBeforeAnything) {
    Rng rng(3);
    Plane s(8, 8, 1, rng), d(32, 32, 1, rng);
    const Plane before = d;
    qimg_window sw = s.window(0, 0), dw = d.window(0, 0);
    EXPECT_EQ(qipt_pelExpandWindow8(&sw, &dw, 2, 2, -1), QIP_E_EXPAND_ARG);
    EXPECT_EQ(qipt_pelTransposeWindow8(&sw, &dw, -1), QIP_E_TRANSPOSE_ARG);
    EXPECT_EQ(qipt_pelSampleWindow8(&sw, &dw, 2, 2, -3), QIP_E_SAMPLE_ARG);
    EXPECT_EQ(qipt_pelSpatialAvgWindow8(&sw, &dw, 2, 2, INT32_MIN), QIP_E_SPATIALAVG_ARG);
    qimg_image si = zt::imageOn(s, 0, 0), di = zt::unboundImage();
    EXPECT_EQ(qipt_pelExpand8(&si, &di, 2, 2, -1), QIP_E_EXPAND_ARG);
    EXPECT_EQ(qipt_pelTranspose8(&si, &di, -1), QIP_E_TRANSPOSE_ARG);
    EXPECT_EQ(qipt_pelSample8(&si, &di, 2, 2, -1), QIP_E_SAMPLE_ARG);
    EXPECT_EQ(qipt_pelSample16(&si, &di, 2, 2, -1), QIP_E_SAMPLE_ARG);
    EXPECT_EQ(qipt_pelSpatialAvg8(&si, &di, 2, 2, -1), QIP_E_SPATIALAVG_ARG);
    EXPECT_FALSE(di.bound);
    EXPECT_EQ(d.bytes(), before.bytes());
    // 0 and counts beyond the pool's limit are taken.
    EXPECT_EQ(qipt_pelExpandWindow8(&sw, &dw, 2, 2, 0), 0);
    EXPECT_EQ(qipt_pelExpandWindow8(&sw, &dw, 2, 2, INT32_MAX), 0);
    qimg_image_destruct(&si);
    qimg_image_destruct(&di);
}

// Faults: every service call of a threaded call fails in turn, with every
// band run on this thread so that the calls inside each band are among
// them. The call returns the injected status, leaves nothing allocated and
// each destination pixel either as it was or as the complete call writes
// it; the source and the records are never changed.
struct FaultRow {
    const char* name;
    int32_t op;
    bool portable;  // every kernel portable: Expand's row copies are service calls
    int32_t cols, rows, a, b;
    bool oneBuffer;
    int32_t dcol, drow, dwidth, dheight, dx, dy;  // destination window
    const char* inBands;                          // a service each of the four bands calls, or null
};

const FaultRow kFaultRows[] = {
    {"expand direct, portable row copies", 0, true, 20, 12, 2, 3, false, 0, 0, 40, 36, 0, 0, "qsys_memory_copy"},
    {"expand partial blocks", 0, false, 20, 12, 3, 2, false, 0, 0, 41, 23, 1, 1, nullptr},
    {"expand partial blocks, portable", 0, true, 20, 12, 3, 2, false, 0, 0, 41, 23, 1, 1, "qsys_memory_copy"},
    {"transpose", 1, false, 150, 40, 1, 1, false, 0, 0, 40, 150, 0, 0, nullptr},
    {"sample", 2, false, 60, 40, 2, 2, false, 0, 0, 30, 20, 0, 0, nullptr},
    {"spatial average, temporary path", 4, false, 60, 40, 2, 2, true, 4, 4, 30, 20, 0, 0, "qip_pelCopyWindow8"},
    {"spatial average, temporary path, portable", 4, true, 60, 40, 2, 2, true, 4, 4, 30, 20, 0, 0,
     "qip_pelCopyWindow8"},
};

struct FaultScene {
    std::unique_ptr<Plane> source, destination;
    qimg_window sw{}, dw{}, swBefore{}, dwBefore{};

    explicit FaultScene(const FaultRow& r) {
        Rng rng(11);
        const int32_t cols = r.oneBuffer ? std::max(r.cols, r.dcol + r.dwidth) : r.cols;
        const int32_t rows = r.oneBuffer ? std::max(r.rows, r.drow + r.dheight) : r.rows;
        source = std::make_unique<Plane>(cols, rows, 1, cols + 1, rng);
        if (!r.oneBuffer) destination = std::make_unique<Plane>(r.dcol + r.dwidth, r.drow + r.dheight, 1, rng);
        sw = source->window(0, 0, r.cols, r.rows, 0, 0);
        dw = target().window(r.dcol, r.drow, r.dwidth, r.dheight, r.dx, r.dy);
        swBefore = sw;
        dwBefore = dw;
    }
    Plane& target() { return destination ? *destination : *source; }
};

// Each byte of `got` is the one of `before` or the one of `after`.
::testing::AssertionResult oldOrNew(const std::vector<unsigned char>& got, const std::vector<unsigned char>& before,
                                    const std::vector<unsigned char>& after) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != before[i] && got[i] != after[i])
            return ::testing::AssertionFailure() << "byte " << i << " is neither the old nor the new value";
    return ::testing::AssertionSuccess();
}

TEST(ThreadingLibrary, AFailureInAnyBandLeavesEachPixelOldOrNew) {
    const SmallBands small;
    const PoolMode inOrder(PelPoolMode::inlineInOrder);
    for (const FaultRow& r : kFaultRows) {
        SCOPED_TRACE(r.name);
        const Op& op = kOps[r.op];
        std::unique_ptr<zt::HookScope> hook;
        if (r.portable) hook = std::make_unique<zt::HookScope>(true);
        FaultScene initial(r), complete(r);
        ASSERT_GE(op.window(&complete.sw, &complete.dw, r.a, r.b), 0);
        const std::vector<unsigned char> before = initial.target().bytes(), after = complete.target().bytes();
        const std::vector<unsigned char> sourceBefore = initial.source->bytes();
        std::unique_ptr<FaultScene> scene;
        std::vector<std::string> failed;
        zt::sweepFaults([&] { scene = std::make_unique<FaultScene>(r); },
                        [&] { return op.threadedWindow(&scene->sw, &scene->dw, r.a, r.b, 4); },
                        [&](const zt::FaultRun& run) {
                            failed.push_back(run.service);
                            EXPECT_EQ(run.status, zt::kInjected);
                            EXPECT_TRUE(zt::sameWindow(scene->sw, scene->swBefore));
                            EXPECT_TRUE(zt::sameWindow(scene->dw, scene->dwBefore));
                            EXPECT_TRUE(oldOrNew(scene->target().bytes(), before, after));
                            if (scene->destination) {
                                EXPECT_EQ(scene->source->bytes(), sourceBefore);
                            }
                        },
                        [&] { scene.reset(); });
        // The sweep failed the calls inside the bands, of every band.
        if (r.inBands) {
            EXPECT_GE(std::count(failed.begin(), failed.end(), r.inBands), 4);
        }
    }
}

// Several calling threads share the pool at once; each gets what the
// single-threaded call gives, and a fault armed on one of them (faults are
// per thread) reaches only its own call.
TEST(ThreadingLibrary, CallersShareThePool) {
    qipt_shutdown();
    const SmallBands small;
    constexpr int kCallers = 4;
    std::vector<std::thread> callers;
    std::vector<int> failures(kCallers, 0);
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([t, &failures] {
            Rng rng(static_cast<uint32_t>(100 + t));
            for (int k = 0; k < 40; ++k) {
                const Op& op = kOps[k % 5];
                if (!op.window) continue;
                const WindowCase c = randomWindowCase(op, rng);
                WindowScene single(c, op.pelSize), threaded(c, op.pelSize);
                const int32_t want = op.window(&single.sw, &single.dw, c.a, c.b);
                const int32_t got = op.threadedWindow(&threaded.sw, &threaded.dw, c.a, c.b, c.threads);
                if (got != want || threaded.source->bytes() != single.source->bytes() ||
                    (threaded.destination && threaded.destination->bytes() != single.destination->bytes()))
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& c : callers) c.join();
    for (int t = 0; t < kCallers; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "caller " << t;
}

// A fault armed on the calling thread while workers take other bands: the
// call fails with it or (when workers took every band holding that call)
// succeeds; either way each pixel is old or new and nothing is leaked.
TEST(ThreadingLibrary, AFailureWhileWorkersRunOtherBands) {
    const SmallBands small;
    const FaultRow& r = kFaultRows[0];
    const zt::HookScope portable(true);
    FaultScene initial(r), complete(r);
    ASSERT_EQ(qip_pelExpandWindow8(&complete.sw, &complete.dw, r.a, r.b), 0);
    const int64_t live = zemtest_liveAllocations();
    for (int64_t n = 1; n <= 40; ++n) {
        FaultScene scene(r);
        zemtest_failNamed("qsys_memory_copy", n, zt::kInjected);
        const int32_t status = qipt_pelExpandWindow8(&scene.sw, &scene.dw, r.a, r.b, 8);
        zemtest_reset();
        EXPECT_TRUE(status == 0 || status == zt::kInjected) << status;
        EXPECT_TRUE(oldOrNew(scene.target().bytes(), initial.target().bytes(), complete.target().bytes()));
        if (status == 0) {
            EXPECT_EQ(scene.target().bytes(), complete.target().bytes());
        }
    }
    EXPECT_EQ(zemtest_liveAllocations(), live);
}

// A small region runs on the calling thread: no worker is started for it,
// whatever the thread count; a large one starts them.
TEST(ThreadingLibrary, SmallWorkWakesNoThread) {
    qipt_shutdown();
    ASSERT_EQ(pelPoolWorkers(), 0);
    Rng rng(4);
    Plane s(64, 64, 1, rng), d(128, 128, 1, rng), big(1024, 1024, 1, rng), bigOut(2048, 2048, 1, rng);
    qimg_window sw = s.window(0, 0), dw = d.window(0, 0);
    EXPECT_EQ(qipt_pelExpandWindow8(&sw, &dw, 2, 2, 16), 0);
    EXPECT_EQ(qipt_pelTransposeWindow8(&sw, &dw, 16), 0);
    EXPECT_EQ(qipt_pelSpatialAvgWindow8(&dw, &sw, 2, 2, 16), 0);
    EXPECT_EQ(pelPoolWorkers(), 0);
    qimg_window bw = big.window(0, 0), ow = bigOut.window(0, 0);
    EXPECT_EQ(qipt_pelExpandWindow8(&bw, &ow, 2, 2, 4), 0);
    EXPECT_EQ(pelPoolWorkers(), 3);
    qipt_shutdown();
    EXPECT_EQ(pelPoolWorkers(), 0);
}

// The split uses the threads it is given, up to what the work allows: the
// rows it has (Transpose: bands of 64 source columns) and, with the
// library's own band sizes, the traffic worth a band each. The pool is given
// that many threads and has that many workers, the caller aside, after the
// call; every thread gets a band or more.
TEST(ThreadingLibrary, TheSplitUsesTheThreadsGivenUpToWhatTheWorkAllows) {
    struct Case {
        const char* label;
        bool transpose;
        int32_t width, height;  // the source
        bool smallBands;
        int32_t threads, want;
    };
    const int32_t hardware = std::min(pelHardwareThreads(), 200);
    const Case cases[] = {
        {"one thread", false, 64, 200, true, 1, 1},
        {"two", false, 64, 200, true, 2, 2},
        {"three", false, 64, 200, true, 3, 3},
        {"five", false, 64, 200, true, 5, 5},
        {"eight", false, 64, 200, true, 8, 8},
        {"thirteen", false, 64, 200, true, 13, 13},
        {"the most", false, 64, 200, true, kPelMaxThreads, kPelMaxThreads},
        {"more than the most", false, 64, 200, true, 1000, kPelMaxThreads},
        {"0: the hardware's", false, 64, 200, true, 0, hardware},
        {"six rows", false, 64, 6, true, 16, 6},
        {"ten column bands", true, 640, 64, true, 16, 10},
        {"own bands, enough work for 16", false, 1024, 1024, false, 16, 10},
        {"own bands, more work than threads", false, 1024, 1024, false, 6, 6},
    };
    Rng rng(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qipt_shutdown();
        pelThreadedBandBytesForTesting(c.smallBands ? 1 : 0);
        Plane s(c.width, c.height, 1, rng);
        Plane d = c.transpose ? Plane(c.height, c.width, 1, rng) : Plane(2 * c.width, 2 * c.height, 1, rng);
        const qimg_window sw = s.window(0, 0);
        qimg_window dw = d.window(0, 0);
        ASSERT_EQ(c.transpose ? qipt_pelTransposeWindow8(&sw, &dw, c.threads)
                              : qipt_pelExpandWindow8(&sw, &dw, 2, 2, c.threads),
                  0);
        const PelBandSplit split = pelThreadedLastSplitForTesting();
        EXPECT_EQ(split.threads, c.want) << split.bands << " bands";
        EXPECT_GE(split.bands, split.threads);
        EXPECT_EQ(pelPoolWorkers(), c.want - 1);
    }
    pelThreadedBandBytesForTesting(0);
    qipt_shutdown();
}

#if !defined(_WIN32)

#  if defined(__SANITIZE_THREAD__)
#    define ZEMPELC_TEST_TSAN 1
#  elif defined(__has_feature)
#    if __has_feature(thread_sanitizer)
#      define ZEMPELC_TEST_TSAN 1
#    endif
#  endif
#  ifndef ZEMPELC_TEST_TSAN
#    define ZEMPELC_TEST_TSAN 0
#  endif

// LeakSanitizer (asan preset) in a forked child: the parent's other threads
// are gone there, so what only they referred to looks leaked, and stopping
// them for the check cannot work. The child's own leaks are the parent's.
bool inForkedChild = false;

}  // namespace

extern "C" int __lsan_is_turned_off() { return inForkedChild ? 1 : 0; }

namespace {

// How a forked child ended: its exit status, or -1 for a signal (the alarm
// of a deadlock among them), -2 when it had not ended after `seconds`.
int childEnd(pid_t child, int seconds) {
    for (int waited = 0; waited < 100 * seconds; ++waited) {
        int status = 0;
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -2;
}

// A process that forks after the pool has started (while another thread of
// it keeps the pool busy, so that the fork may come at any point of a call)
// calls the threaded functions in the child, as often as it likes, with the
// single-threaded result, and the child ends normally (its exit joins only
// workers of its own); the parent goes on as before. A child that
// deadlocks is stopped by its alarm.
TEST(ThreadingLibrary, AForkedChildCallsThePoolWithoutDeadlock) {
    if (ZEMPELC_TEST_TSAN) GTEST_SKIP() << "ThreadSanitizer does not run threads started after a fork";
    const SmallBands small;
    Rng rng(41);
    Plane s(300, 200, 1, rng), want(200, 300, 1, rng);
    qimg_window sw = s.window(0, 0), ww = want.window(0, 0);
    ASSERT_EQ(qip_pelTransposeWindow8(&sw, &ww), 0);
    // The transposed image through the pool: 1 if it is right.
    const auto threadedIsRight = [&](Plane& out) {
        std::memset(out.data(), 0, size_t{200} * 300);
        qimg_window ow = out.window(0, 0);
        return qipt_pelTransposeWindow8(&sw, &ow, 6) == 0 && out.bytes() == want.bytes();
    };
    Plane mine = want;
    ASSERT_TRUE(threadedIsRight(mine));
    std::atomic<bool> done{false};
    // Held here, where the child still sees it (its copy of the busy thread
    // is gone, and so would be the only reference to a plane of its own).
    Plane other = want;
    std::atomic<int> busyCalls{0};
    std::thread busy([&] {
        for (; !done.load(); ++busyCalls) EXPECT_TRUE(threadedIsRight(other));
    });
    // The forks come once the workers have settled in: a worker still
    // starting may hold a lock of the C library's or a sanitizer's own that
    // no fork handler of the library could release.
    while (busyCalls.load() < 20) std::this_thread::yield();
    for (int fork = 0; fork < 12; ++fork) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            inForkedChild = true;
            alarm(10);
            bool right = true;
            for (int call = 0; call < 5; ++call) right = right && threadedIsRight(mine);
            right = right && pelPoolWorkers() == pelThreadedLastSplitForTesting().threads - 1;
            std::exit(right ? 0 : 1);
        }
        EXPECT_EQ(childEnd(child, 20), 0) << "fork " << fork << ": 1 wrong pixels or workers, -1 killed, -2 hung";
        EXPECT_TRUE(threadedIsRight(mine)) << "parent after fork " << fork;
    }
    done = true;
    busy.join();
}

#endif  // !_WIN32

TEST(ThreadingLibrary, ThePoolStartsAgainAfterShutdown) {
    const SmallBands small;
    Rng rng(9);
    Plane s(300, 200, 1, rng), d1(200, 300, 1, rng);
    Plane d2 = d1;
    qimg_window sw = s.window(0, 0), w1 = d1.window(0, 0), w2 = d2.window(0, 0);
    ASSERT_EQ(qip_pelTransposeWindow8(&sw, &w1), 0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(qipt_pelTransposeWindow8(&sw, &w2, 6), 0);
        EXPECT_EQ(d2.bytes(), d1.bytes());
        qipt_shutdown();
        qipt_shutdown();  // twice does nothing more
    }
}

}  // namespace
