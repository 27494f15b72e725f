// Fault injection across every export: one table, one row per export and
// path, each service call the export makes failed in turn. For every failure
// the call returns the injected status, leaves nothing allocated, never
// changes the caller's records or the source, and leaves the documented
// state, which moves forward only with the position of the failing call:
//
//   window level   destination untouched, then (once the pixels are out)
//                  completely written; a failing row copy of Expand's
//                  portable kernel leaves, on whole blocks, the rows before it
//                  written and the rest untouched, and off them (where the
//                  region is painted piece by piece) each pixel either
//                  written or untouched
//   image level    an unbound destination stays unbound until its buffer is
//                  made, then has the new size and offset; pixels untouched,
//                  then completely written; the image-from-client transform
//                  unchanged (for Transpose then the source's, once it was
//                  copied), and the new one only when releasing fails after
//                  it was stored
//   queries        the answer untouched, then the rectangle the query works
//                  out, or (Spatial average after its intersection) not
//                  defined
//
// The complete result each failure is compared with is that of the same call
// without a failure. Some rows pin more: the only services a call makes, how
// often it calls some (Spatial average's two paths), or how many calls a
// query makes before it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "support/testing.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zt::Plane;

enum class Level { Window, Image, Query };

// What one row sets up: images or windows on planes of random pixels.
struct Arrangement {
    int32_t pelSize = 1;
    int32_t a = 2, b = 2;
    qstd_rect32 source{0, 0, 8, 6};  // image position and size of the source (a whole plane)
    bool bound = true;               // image level and queries: the destination is bound
    qstd_rect32 destination{0, 0, 4, 3};
    // Window level: the destination window on the source's plane, at this
    // buffer column and row (otherwise a plane of its own, at column and row
    // 0); the source window is then at column and row 0 of that plane.
    bool oneBuffer = false;
    int32_t col = 0, row = 0;
    bool portable = false;  // every kernel through the hook to its portable version
};

// The objects of one run.
struct Scene {
    std::unique_ptr<Plane> source, destination;
    qimg_window sw{}, dw{};
    qimg_image si{}, di{};
    qstd_rect32 out{-7, -7, -7, -7};

    Plane& target() { return destination ? *destination : *source; }
};

const qmath_xformLinear kSourceXform{0.5, 0.25, -0.75, 2.0, 3.0, -7.0};
const qmath_xformLinear kDestinationXform{4.0, 0.0, 0.0, 5.0, 11.0, 13.0};
const qstd_rect32 kUntouched{-7, -7, -7, -7};

std::unique_ptr<Scene> build(const Arrangement& s, Level level) {
    zt::Rng rng(99);
    auto sc = std::make_unique<Scene>();
    const int32_t cols = s.oneBuffer ? std::max(s.source.width, s.col + s.destination.width) : s.source.width;
    const int32_t rows = s.oneBuffer ? std::max(s.source.height, s.row + s.destination.height) : s.source.height;
    sc->source = std::make_unique<Plane>(cols, rows, s.pelSize, cols + 3, rng);
    if (!s.oneBuffer)
        sc->destination = std::make_unique<Plane>(s.destination.width, s.destination.height, s.pelSize, rng);
    sc->sw = sc->source->window(0, 0, s.source.width, s.source.height, s.source.x, s.source.y);
    sc->dw = sc->target().window(s.col, s.row, s.destination.width, s.destination.height, s.destination.x,
                                 s.destination.y);
    if (level != Level::Window) {
        sc->si = zt::imageOn(*sc->source, s.source.x, s.source.y);
        zt::setImageFromClient(sc->si, kSourceXform);
        sc->di = s.bound ? zt::imageOn(*sc->destination, s.destination.x, s.destination.y) : zt::unboundImage();
        zt::setImageFromClient(sc->di, kDestinationXform);
    }
    return sc;
}

void release(Scene& sc) {
    qimg_image_destruct(&sc.di);
    qimg_image_destruct(&sc.si);
}

// The pixels of a bound image, row by row, without its padding.
Bytes pixelsOf(const qimg_image& img) {
    Bytes out;
    const auto* p = static_cast<const unsigned char*>(img.data);
    for (int32_t r = 0; r < img.height; ++r)
        out.insert(out.end(), p + int64_t{r} * img.stride * img.pelSize,
                   p + (int64_t{r} * img.stride + img.width) * img.pelSize);
    return out;
}

bool sameXform(const qmath_xformLinear& m, const qmath_xformLinear& n) {
    return m.m11 == n.m11 && m.m12 == n.m12 && m.m21 == n.m21 && m.m22 == n.m22 && m.tx == n.tx && m.ty == n.ty;
}

bool isOneOf(const std::string& s, const std::set<std::string>& names) { return names.count(s) != 0; }

// Services that only run once the pixels are out: releasing, and the
// image-level transform update.
const std::set<std::string> kReleasing{"qsys_cleanupExecute_", "qimg_image_destruct", "qmath_xformPtrhConst_destruct"};
const std::set<std::string> kTransformUpdate{"qimg_image_copyXforms",
                                             "qmath_xformLinear_initMatrixTransElements",
                                             "qmath_xformPtrhConst_constructLinear",
                                             "qmath_xformPtrhConst_construct",
                                             "qimg_imageConst_getImageFromClientXform",
                                             "qmath_xformPtrhConst_assignCompose",
                                             "qimg_image_setImageFromClientXform"};
// Services an image-level call makes before the destination has its buffer.
const std::set<std::string> kBeforeBuffer{"qimg_imageConst_getIsBound", "qimg_image_getIsBound",
                                          "qimg_windowConst_init", "qimg_image_assignNew"};

struct Row {
    const char* name;
    Level level;
    Arrangement setup;
    std::function<int32_t(Scene&, const Arrangement&)> call;
    bool transposeXforms = false;     // the source's transforms are copied before the new one is set
    bool partialRows = false;         // a failing row copy leaves whole block rows written before it
    bool servicesAfterKernel = true;  // some service call follows the writing of the pixels
    bool partialPixels = false;       // a failing row copy leaves some pixels written, the others untouched
    // Pinned by the helpers below (empty or 0: not pinned).
    int64_t callsBeforeAnswer = 0;
    bool answerFromSourceAlone = false;
    std::set<std::string> onlyServices{};
    std::map<std::string, int> serviceCounts{};
};

int32_t expandWindow(Scene& sc, const Arrangement& s) { return qip_pelExpandWindow8(&sc.sw, &sc.dw, s.a, s.b); }
int32_t sampleWindow(Scene& sc, const Arrangement& s) { return qip_pelSampleWindow8(&sc.sw, &sc.dw, s.a, s.b); }
int32_t spatialAvgWindow(Scene& sc, const Arrangement& s) {
    return qip_pelSpatialAvgWindow8(&sc.sw, &sc.dw, s.a, s.b);
}
int32_t transposeWindow(Scene& sc, const Arrangement&) { return qip_pelTransposeWindow8(&sc.sw, &sc.dw); }
int32_t expandQuery(Scene& sc, const Arrangement& s) {
    return qip_pelExpand_getOneSourceDestRect(&sc.si, &sc.di, s.a, s.b, &sc.out);
}
int32_t sampleQuery(Scene& sc, const Arrangement& s) {
    return qip_pelSample_getOneSourceDestRect(&sc.si, &sc.di, s.a, s.b, &sc.out);
}
int32_t spatialAvgQuery(Scene& sc, const Arrangement& s) {
    return qip_pelSpatialAvg_getOneSourceDestRect(&sc.si, &sc.di, s.a, s.b, &sc.out);
}

// Rows that pin down more than the documented state: every service the call
// makes is one of `only`; or how often it calls some services; or (queries)
// how many calls come before the answer, which stays the one worked out from
// the source alone when a later call fails.
Row onlyServices(Row row, std::set<std::string> only) {
    row.onlyServices = std::move(only);
    return row;
}
Row countingServices(Row row, std::map<std::string, int> counts) {
    row.serviceCounts = std::move(counts);
    return row;
}
Row answeringAfter(Row row, int64_t calls) {
    row.callsBeforeAnswer = calls;
    row.answerFromSourceAlone = true;
    return row;
}

// Spatial average straight into the destination, and through a temporary
// image: which services each path calls, and how often.
const std::map<std::string, int> kDirectPathServices{{"qimg_image8_constructRect", 0}, {"qimg_windowConst_gcr", 1}};
const std::map<std::string, int> kTemporaryPathServices{{"qimg_windowConst_gcr", 1},
                                                        {"qimg_image8_constructRect", 1},
                                                        {"qimg_window_init", 1},
                                                        {"qip_pelCopyWindow8", 1},
                                                        {"qimg_image_destruct", 1}};

const Row kRows[] = {
    // Window level.
    {"qip_pelExpandWindow8, direct path", Level::Window, Arrangement{1, 2, 3, {0, 0, 4, 3}, true, {0, 0, 8, 9}},
     expandWindow},
    {"qip_pelExpandWindow8, direct path, portable kernel", Level::Window,
     Arrangement{1, 2, 3, {0, 0, 4, 3}, true, {0, 0, 8, 9}, false, 0, 0, true}, expandWindow, false, true},
    {"qip_pelExpandWindow8, off whole blocks", Level::Window, Arrangement{1, 2, 2, {0, 0, 4, 3}, true, {1, 1, 7, 5}},
     expandWindow},
    {"qip_pelExpandWindow8, off whole blocks, portable kernel", Level::Window,
     Arrangement{1, 3, 2, {0, 0, 4, 3}, true, {1, 1, 10, 4}, false, 0, 0, true}, expandWindow, false, false, true,
     true},
    onlyServices(
        {"qip_pelTransposeWindow8, one buffer", Level::Window,
         Arrangement{1, 1, 1, {0, 0, 12, 5}, true, {0, 0, 5, 12}, true, 0, 6}, transposeWindow, false, false, false},
        {"qstd_rect32_init", "qstd_rect32_intersect"}),
    {"qip_pelSampleWindow8", Level::Window, Arrangement{1, 2, 3, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}}, sampleWindow},
    countingServices({"qip_pelSpatialAvgWindow8, direct path", Level::Window,
                      Arrangement{1, 3, 2, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}}, spatialAvgWindow},
                     kDirectPathServices),
    countingServices({"qip_pelSpatialAvgWindow8, one buffer, temporary path", Level::Window,
                      Arrangement{1, 2, 2, {0, 0, 12, 12}, true, {0, 0, 6, 6}, true, 4, 4}, spatialAvgWindow},
                     kTemporaryPathServices),

    // Image level, each with an unbound and a bound destination.
    {"qip_pelExpand8, unbound", Level::Image, Arrangement{1, 2, 3, {3, -2, 5, 4}, false},
     [](Scene& sc, const Arrangement& s) { return qip_pelExpand8(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelExpand8, bound", Level::Image, Arrangement{1, 2, 3, {3, -2, 5, 4}, true, {5, -4, 7, 9}},
     [](Scene& sc, const Arrangement& s) { return qip_pelExpand8(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelTranspose8, unbound", Level::Image, Arrangement{1, 1, 1, {2, -1, 5, 3}, false},
     [](Scene& sc, const Arrangement&) { return qip_pelTranspose8(&sc.si, &sc.di); }, true},
    {"qip_pelTranspose8, bound", Level::Image, Arrangement{1, 1, 1, {2, -1, 5, 3}, true, {-1, 2, 3, 5}},
     [](Scene& sc, const Arrangement&) { return qip_pelTranspose8(&sc.si, &sc.di); }, true},
    {"qip_pelSample8, unbound", Level::Image, Arrangement{1, 3, 2, {-4, 3, 13, 9}, false},
     [](Scene& sc, const Arrangement& s) { return qip_pelSample8(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelSample8, bound", Level::Image, Arrangement{1, 3, 2, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}},
     [](Scene& sc, const Arrangement& s) { return qip_pelSample8(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelSample16, unbound", Level::Image, Arrangement{2, 2, 3, {-4, 3, 13, 9}, false},
     [](Scene& sc, const Arrangement& s) { return qip_pelSample16(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelSample16, bound", Level::Image, Arrangement{2, 2, 3, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}},
     [](Scene& sc, const Arrangement& s) { return qip_pelSample16(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelSpatialAvg8, unbound", Level::Image, Arrangement{1, 3, 2, {-4, 3, 13, 9}, false},
     [](Scene& sc, const Arrangement& s) { return qip_pelSpatialAvg8(&sc.si, &sc.di, s.a, s.b); }},
    {"qip_pelSpatialAvg8, bound", Level::Image, Arrangement{1, 3, 2, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}},
     [](Scene& sc, const Arrangement& s) { return qip_pelSpatialAvg8(&sc.si, &sc.di, s.a, s.b); }},

    // Rectangle queries, with a bound destination (the longer path).
    answeringAfter({"qip_pelExpand_getOneSourceDestRect", Level::Query,
                    Arrangement{1, 2, 3, {3, 4, 10, 5}, true, {10, 10, 6, 6}}, expandQuery},
                   4),
    answeringAfter({"qip_pelSample_getOneSourceDestRect", Level::Query,
                    Arrangement{1, 2, 3, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}}, sampleQuery},
                   4),
    {"qip_pelSpatialAvg_getOneSourceDestRect", Level::Query, Arrangement{1, 2, 3, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}},
     spatialAvgQuery},
};

// What the same call leaves without a failure.
struct Result {
    Bytes target;               // the destination's plane
    qimg_image image{};         // image level: the destination record
    Bytes pixels;               // image level: its pixels
    qmath_xformLinear xform{};  // its image-from-client transform
    qstd_rect32 out{};
    qstd_rect32 outAlone{};  // queries: the answer for an unbound destination
};

Result cleanRun(const Row& row) {
    Result r;
    zt::HookScope hook(row.setup.portable);
    auto sc = build(row.setup, row.level);
    EXPECT_GE(row.call(*sc, row.setup), 0);
    r.target = sc->target().bytes();
    r.out = sc->out;
    if (row.level == Level::Image) {
        r.image = sc->di;
        r.pixels = pixelsOf(sc->di);
        r.xform = zt::imageFromClient(sc->di);
    }
    release(*sc);
    if (row.level == Level::Query) {
        Arrangement alone = row.setup;
        alone.bound = false;
        sc = build(alone, row.level);
        EXPECT_GE(row.call(*sc, alone), 0);
        r.outAlone = sc->out;
        release(*sc);
    }
    return r;
}

// How far the documented state has got; it never moves back.
enum Stage { kUntouchedStage = 0, kBufferMade = 1, kWritten = 2, kXformsCopied = 3, kXformSet = 4 };

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FaultTable : public testing::TestWithParam<Row> {};

TEST_P(FaultTable, EveryFailingServiceLeavesTheDocumentedState) {
    const Row& row = GetParam();
    const Arrangement& s = row.setup;
    const Result full = cleanRun(row);
    auto pristine = build(s, row.level);
    const Bytes untouchedTarget = pristine->target().bytes();
    const Bytes sourcePixels = pristine->source->bytes();
    if (row.level == Level::Window || (row.level == Level::Image && s.bound)) {
        ASSERT_NE(full.target, untouchedTarget) << "the call writes nothing";
    }
    if (row.level == Level::Image && !s.bound) {
        ASSERT_FALSE(full.pixels.empty());
    }
    release(*pristine);

    // The hook, asked in each run anew, tells whether the kernel ran.
    std::unique_ptr<zt::HookScope> hook;
    std::unique_ptr<Scene> sc;
    int stage = kUntouchedStage;
    int partials = 0;
    std::map<std::string, int> counted;
    zt::sweepFaults(
        [&] {
            sc = build(s, row.level);
            hook = std::make_unique<zt::HookScope>(s.portable);
        },
        [&] {
            const qimg_window sw = sc->sw, dw = sc->dw;
            const qimg_image si = sc->si;
            const int32_t status = row.call(*sc, s);
            EXPECT_TRUE(zt::sameWindow(sc->sw, sw));
            EXPECT_TRUE(zt::sameWindow(sc->dw, dw));
            EXPECT_EQ(std::memcmp(&sc->si, &si, sizeof si), 0) << "the source record changed";
            return status;
        },
        [&](const zt::FaultRun& run) {
            EXPECT_EQ(run.status, zt::kInjected);
            ++counted[run.service];
            if (!row.onlyServices.empty()) {
                EXPECT_TRUE(row.onlyServices.count(run.service) != 0) << "an unexpected " << run.service;
            }
            if (!s.oneBuffer) {
                EXPECT_TRUE(sc->source->bytes() == sourcePixels) << "the source changed";
            }
            const Bytes now = sc->target().bytes();
            int reached = kUntouchedStage;

            if (row.level == Level::Window) {
                if (now == full.target) {
                    reached = kWritten;
                    EXPECT_TRUE(isOneOf(run.service, kReleasing)) << "written before failing: " << run.service;
                } else if (now != untouchedTarget && row.partialPixels) {
                    ASSERT_EQ(run.service, "qsys_memory_copy");
                    for (size_t i = 0; i < now.size(); ++i)
                        ASSERT_TRUE(now[i] == untouchedTarget[i] || now[i] == full.target[i]) << "byte " << i;
                    ++partials;
                    reached = stage;  // between untouched and written
                } else if (now != untouchedTarget) {
                    // Only Expand's portable kernel, when a row copy fails:
                    // rows 0 .. n-1 written, the others untouched, n not at a
                    // block boundary (the failing copy was to come).
                    ASSERT_TRUE(row.partialRows && run.service == "qsys_memory_copy") << run.service;
                    const Plane& t = sc->target();
                    const size_t rowBytes = static_cast<size_t>(t.stride()) * t.pelSize();
                    int32_t n = 0;
                    while (n < t.rows() &&
                           std::memcmp(now.data() + Plane::kGuard + n * rowBytes,
                                       full.target.data() + Plane::kGuard + n * rowBytes, rowBytes) == 0)
                        ++n;
                    EXPECT_NE(n % s.b, 0) << n << " rows written";
                    for (int32_t r = n; r < t.rows(); ++r)
                        EXPECT_EQ(std::memcmp(now.data() + Plane::kGuard + r * rowBytes,
                                              untouchedTarget.data() + Plane::kGuard + r * rowBytes, rowBytes),
                                  0)
                            << "row " << r << " of " << n;
                    ++partials;
                    reached = stage;  // between untouched and written
                }
            } else if (row.level == Level::Image) {
                int32_t bound = 0;
                ASSERT_EQ(qimg_image_getIsBound(&sc->di, &bound), 0);
                const qmath_xformLinear xform = zt::imageFromClient(sc->di);
                if (!s.bound) {
                    if (!bound) {
                        EXPECT_TRUE(isOneOf(run.service, kBeforeBuffer)) << run.service;
                    } else {
                        reached = kBufferMade;
                        EXPECT_FALSE(isOneOf(run.service, kBeforeBuffer)) << "a buffer, then " << run.service;
                        EXPECT_EQ(sc->di.offsetX, full.image.offsetX);
                        EXPECT_EQ(sc->di.offsetY, full.image.offsetY);
                        EXPECT_EQ(sc->di.width, full.image.width);
                        EXPECT_EQ(sc->di.height, full.image.height);
                        EXPECT_EQ(sc->di.pelSize, full.image.pelSize);
                    }
                } else {
                    EXPECT_EQ(sc->di.offsetX, s.destination.x);
                    EXPECT_EQ(sc->di.offsetY, s.destination.y);
                    EXPECT_EQ(sc->di.width, s.destination.width);
                    EXPECT_EQ(sc->di.height, s.destination.height);
                    EXPECT_TRUE(now == untouchedTarget || now == full.target) << "half-written";
                }
                // A new buffer's pixels mean nothing until the kernel ran.
                const bool kernelRan = !zt::HookScope::asked().empty();
                const bool written = s.bound ? now == full.target : kernelRan;
                if (!s.bound && kernelRan) {
                    EXPECT_TRUE(pixelsOf(sc->di) == full.pixels) << "half-written";
                }
                if (written) {
                    EXPECT_TRUE(kernelRan);
                }
                if (written) {
                    reached = kWritten;
                    EXPECT_TRUE(isOneOf(run.service, kReleasing) || isOneOf(run.service, kTransformUpdate))
                        << "written before failing: " << run.service;
                }
                if (sameXform(xform, full.xform)) {
                    EXPECT_TRUE(written);
                    reached = kXformSet;
                    EXPECT_TRUE(run.service == "qmath_xformPtrhConst_destruct" ||
                                run.service == "qsys_cleanupExecute_")
                        << "the new transform is stored, then " << run.service << " fails";
                } else if (row.transposeXforms && sameXform(xform, kSourceXform)) {
                    EXPECT_TRUE(written);
                    reached = kXformsCopied;
                    EXPECT_TRUE(isOneOf(run.service, kTransformUpdate) && run.service != "qimg_image_copyXforms")
                        << run.service;
                } else {
                    EXPECT_TRUE(sameXform(xform, kDestinationXform)) << "a transform no step gives";
                }
            } else {
                // Queries: the images stay as they were; the answer is
                // untouched until the query has worked it out.
                EXPECT_TRUE(now == untouchedTarget);
                const bool readingWindows = isOneOf(
                    run.service,
                    {"qimg_imageConst_getIsBound", "qimg_windowConst_init", "qimg_windowConst_getWindow"});
                if (sc->out == kUntouched) {
                    EXPECT_TRUE(readingWindows) << "nothing answered, then " << run.service << " fails";
                } else {
                    reached = kWritten;
                    EXPECT_TRUE(sc->out == full.outAlone || (!row.answerFromSourceAlone && sc->out == full.out))
                        << zt::describe(sc->out);
                }
                if (row.callsBeforeAnswer > 0) {
                    EXPECT_EQ(sc->out == kUntouched, run.index <= row.callsBeforeAnswer) << zt::describe(sc->out);
                }
            }
            EXPECT_GE(reached, stage) << "the state went back after " << run.service;
            stage = std::max(stage, reached);
        },
        [&] {
            hook.reset();
            release(*sc);
        });
    // The complete result is reached before the last service call.
    EXPECT_EQ(stage, row.level == Level::Image ? kXformSet : row.servicesAfterKernel ? kWritten : kUntouchedStage);
    if (row.partialRows || row.partialPixels) {
        EXPECT_GT(partials, 0);
    }
    for (const auto& [service, count] : row.serviceCounts) EXPECT_EQ(counted[service], count) << service;
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultTable, testing::ValuesIn(kRows), zt::ParamName());

// What a window call may allocate: Expand, Sample and Transpose nothing, also
// with huge factors and off whole blocks; Spatial average at most a temporary
// image of the destination region (padded rows), when the two windows lie in
// one buffer so that writing straight into it would spoil the source.
struct AllocationRow {
    const char* name;
    Arrangement setup;
    std::function<int32_t(Scene&, const Arrangement&)> call;
    int64_t mostBytes;
};

constexpr int32_t kHuge = 1 << 24;

const AllocationRow kAllocationRows[] = {
    {"Expand 2^24 inside one block", Arrangement{1, kHuge, kHuge, {0, 0, 4, 3}, true, {1, 1, 8, 8}}, expandWindow, 0},
    {"Expand 2^24 across four blocks", Arrangement{1, kHuge, kHuge, {0, 0, 4, 3}, true, {kHuge - 4, kHuge - 4, 8, 8}},
     expandWindow, 0},
    {"Expand 2^24 and 1, one buffer",
     Arrangement{1, kHuge, 1, {0, 0, 4, 3}, true, {2 * kHuge - 3, 0, 8, 3}, true, 0, 4}, expandWindow, 0},
    {"Transpose, one buffer", Arrangement{1, 1, 1, {0, 0, 12, 5}, true, {0, 0, 5, 12}, true, 0, 6}, transposeWindow,
     0},
    {"Sample, steps 500 and 1", Arrangement{1, 500, 1, {0, 0, 1000, 2}, true, {0, 0, 2, 2}}, sampleWindow, 0},
    {"Sample, one buffer", Arrangement{1, 3, 2, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}, true, 14, 0}, sampleWindow, 0},
    {"Spatial average, direct", Arrangement{1, 3, 2, {-4, 3, 13, 9}, true, {-2, 1, 6, 6}}, spatialAvgWindow, 0},
    {"Spatial average, one buffer, temporary", Arrangement{1, 2, 2, {0, 0, 12, 12}, true, {0, 0, 6, 6}, true, 4, 4},
     spatialAvgWindow, 6 * (6 + 16)},
};

TEST(WindowAllocations, AtMostTheDocumentedTemporary) {
    for (const AllocationRow& row : kAllocationRows) {
        SCOPED_TRACE(row.name);
        for (bool portable : {false, true}) {
            zt::HookScope hook(portable);
            auto sc = build(row.setup, Level::Window);
            const int64_t live = zemtest_liveAllocations();
            zemtest_largestAllocation();
            EXPECT_GE(row.call(*sc, row.setup), 0);
            EXPECT_LE(zemtest_largestAllocation(), row.mostBytes);
            EXPECT_EQ(zemtest_liveAllocations(), live);
            EXPECT_FALSE(zt::HookScope::asked().empty()) << "the kernel never ran";
        }
    }
}

}  // namespace
