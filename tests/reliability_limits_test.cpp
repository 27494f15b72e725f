// The outermost 32-bit values: 2^31 - 1 is accepted wherever the library
// accepts it (factors, offsets and window ends reaching exactly 2147483647,
// on tiny images whose results still fit), and a value one past it, reached
// as an end or a product, is refused before anything is allocated or
// written. Window rows run through the single-threaded and the threaded
// exports alike.
#include <gtest/gtest.h>
#include <zempelc/zempelc_threads.h>

#include <climits>
#include <functional>
#include <string>

#include "support/testing.h"

namespace {

using zt::Plane;
using zt::Rng;

// The rows count down from this value instead of adding to it, because a signed sum past it would
// be undefined behavior in the test itself. An end is position plus size: a start of kMax - 2 with
// size 2 ends at exactly kMax.
constexpr int32_t kMax = INT32_MAX;

qstd_rect32 rect(int32_t x, int32_t y, int32_t width, int32_t height) { return {x, y, width, height}; }

// ---- the rectangle queries, on an unbound destination ------------------------

enum class Query { Expand, Sample, SpatialAvg };

// The source ends at offset plus size, and a and b are the horizontal and vertical factors. The
// status is compared exactly, and a refused row leaves the answer as {} because the test then
// looks for the untouched rectangle instead.
struct QueryRow {
    const char* label;
    Query query;
    int32_t width, height, offsetX, offsetY;  // the source image
    int32_t a, b;
    int32_t status;
    qstd_rect32 answer;  // when served; an answer of no width is checked as such
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QueryRow for a failing row to print its label.
void PrintTo(const QueryRow& r, std::ostream* os) { *os << r.label; }

// Neighboring rows sit on either side of the limit. Height 2 times kMax / 2 (1073741823) is
// 2147483646 and is served; 2 times 2^30 is 2^31 and is refused. A one-pixel source at offset kMax
// - 1 ends at kMax and is served, while at offset kMax it ends at 2^31. From column 1, the factor
// kMax already puts the block's left edge at kMax and its right edge at twice that.
const QueryRow kQueries[] = {
    {"Expand by the largest factors", Query::Expand, 1, 1, 0, 0, kMax, kMax, 0, rect(0, 0, kMax, kMax)},
    {"Expand to a height one below the limit", Query::Expand, 1, 2, 0, 0, 1, kMax / 2, 0, rect(0, 0, 1, kMax - 1)},
    {"Expand by the largest factor from column 1", Query::Expand, 1, 1, 1, 0, kMax, 1, QIP_E_EXPAND_ARG, {}},
    {"Expand to a height of 2^31", Query::Expand, 1, 2, 0, 0, 1, 1 << 30, QIP_E_EXPAND_ARG, {}},
    {"Expand of a source ending at the limit", Query::Expand, 1, 1, kMax - 1, kMax - 1, 1, 1, 0,
     rect(kMax - 1, kMax - 1, 1, 1)},
    {"Expand of a source ending past the limit", Query::Expand, 1, 1, kMax, 0, 1, 1, QFAM_E_RANGE, {}},
    {"Sample of a source ending at the limit", Query::Sample, 1, 1, kMax - 1, kMax - 1, 1, 1, 0,
     rect(kMax - 1, kMax - 1, 1, 1)},
    {"Sample of a source ending past the limit", Query::Sample, 1, 1, 0, kMax, 1, 1, QFAM_E_RANGE, {}},
    {"Sample by the largest steps: no whole block", Query::Sample, 3, 3, 0, 0, kMax, kMax, 0, rect(0, 0, 0, 0)},
    {"Spatial average of a source ending at the limit", Query::SpatialAvg, 2, 2, kMax - 2, kMax - 2, 1, 1, 0,
     rect(kMax - 2, kMax - 2, 2, 2)},
    {"Spatial average of a source ending past the limit",
     Query::SpatialAvg,
     2,
     2,
     kMax - 1,
     0,
     1,
     1,
     QFAM_E_RANGE,
     {}},
    {"Spatial average by the largest factors: no whole block", Query::SpatialAvg, 3, 3, 0, 0, kMax, kMax, 0,
     rect(0, 0, 0, 0)},
};

class LimitQueries : public testing::TestWithParam<QueryRow> {};

// The answer of a refused query stays as it was.
TEST_P(LimitQueries, AnswerOrRefuse) {
    const QueryRow& r = GetParam();
    Rng rng(5);
    Plane src(r.width, r.height, 1, rng);
    qimg_image si = zt::imageOn(src, r.offsetX, r.offsetY), di = zt::unboundImage();
    // No served row of the table has a negative width as its answer, so this value cannot be
    // mistaken for one.
    const qstd_rect32 untouched{-7, -7, -7, -7};
    qstd_rect32 out = untouched;
    // Whatever is neither Expand nor Sample goes to the last branch, so a new Query value needs a
    // branch of its own here.
    const int32_t status = r.query == Query::Expand ? qip_pelExpand_getOneSourceDestRect(&si, &di, r.a, r.b, &out)
                           : r.query == Query::Sample
                               ? qip_pelSample_getOneSourceDestRect(&si, &di, r.a, r.b, &out)
                               : qip_pelSpatialAvg_getOneSourceDestRect(&si, &di, r.a, r.b, &out);
    EXPECT_EQ(status, r.status);
    if (r.status < 0) {
        EXPECT_EQ(out, untouched) << zt::describe(out);
    } else if (r.answer.width == 0) {
        // For an empty answer only the width counts; its position and height are not compared with
        // the row.
        EXPECT_LE(out.width, 0) << zt::describe(out);
    } else {
        EXPECT_EQ(out, r.answer) << zt::describe(out);
    }
    qimg_image_destruct(&si);
    qimg_image_destruct(&di);
}

INSTANTIATE_TEST_SUITE_P(Edges, LimitQueries, testing::ValuesIn(kQueries), zt::ParamName());

// ---- window and image calls that write pixels ------------------------------------

// Every byte of the destination plane as `want` says (guards included).
void expectPixels(const Plane& dst, const std::function<int(int32_t col, int32_t row)>& want,
                  const std::string& label) {
    // A damaged guard is reported without stopping, so the pixels are still compared. The
    // assertion in the loop ends this helper at the first wrong pixel, but not its caller, which
    // goes on to its own cleanup.
    EXPECT_TRUE(dst.guardsIntact()) << label;
    for (int32_t row = 0; row < dst.rows(); ++row)
        for (int32_t col = 0; col < dst.cols(); ++col)
            ASSERT_EQ(static_cast<int>(dst.get(col, row)), want(col, row))
                << label << ": column " << col << " row " << row;
}

// The function returns void because the ASSERT macros leave it with a plain return. Each run makes
// its own planes, so nothing written by the single-threaded run reaches the threaded one.
struct WindowRow {
    const char* label;
    // Runs the call on the given planes (made by the row), threaded or not;
    // checks what it must leave.
    std::function<void(bool threaded, Rng& rng, const std::string& label)> run;
};

void PrintTo(const WindowRow& r, std::ostream* os) { *os << r.label; }

int32_t expandWindow(bool threaded, const qimg_window& s, qimg_window& d, int32_t a, int32_t b) {
    return threaded ? qipt_pelExpandWindow8(&s, &d, a, b, 4) : qip_pelExpandWindow8(&s, &d, a, b);
}

const WindowRow kWindows[] = {
    {"Expand by the largest factors onto the last pixels of the range",
     [](bool threaded, Rng& rng, const std::string& label) {
         // The single source pixel grows to columns and rows 0 .. kMax - 1. The destination covers
         // columns kMax - 3 .. kMax - 1 and rows kMax - 2 .. kMax - 1, so every pixel of it must
         // equal that one.
         Plane src(1, 1, 1, rng), dst(3, 2, 1, rng);
         const qimg_window s = src.window(0, 0);
         qimg_window d = dst.window(kMax - 3, kMax - 2);
         ASSERT_EQ(expandWindow(threaded, s, d, kMax, kMax), 0) << label;
         const int v = static_cast<int>(src.get(0, 0));
         expectPixels(
             dst, [v](int32_t, int32_t) { return v; }, label);
     }},
    {"Expand by the largest factor of a source two pixels wide",
     [](bool threaded, Rng& rng, const std::string& label) {
         // Two columns times kMax is 4294967294, the only value here out of range. The destination
         // itself ends at kMax and would need just the first source pixel.
         Plane src(2, 1, 1, rng), dst(3, 2, 1, rng);
         const Plane before = dst;
         const qimg_window s = src.window(0, 0);
         qimg_window d = dst.window(kMax - 3, 0);
         EXPECT_EQ(expandWindow(threaded, s, d, kMax, 1), QIP_E_EXPAND_ARG) << label;
         EXPECT_TRUE(dst.bytes() == before.bytes()) << label;
     }},
    {"Expand of a source window ending at the limit",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(2, 2, 1, rng), dst(2, 2, 1, rng);
         // Both windows start at the same position and the factors are 1, so the expected result
         // is a plain copy, column for column and row for row.
         const qimg_window s = src.window(kMax - 2, kMax - 2);
         qimg_window d = dst.window(kMax - 2, kMax - 2);
         ASSERT_EQ(expandWindow(threaded, s, d, 1, 1), 0) << label;
         expectPixels(
             dst, [&src](int32_t c, int32_t r) { return static_cast<int>(src.get(c, r)); }, label);
     }},
    {"Expand of a source window ending past the limit",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(2, 2, 1, rng), dst(2, 2, 1, rng);
         const Plane before = dst;
         // Columns kMax - 1 and kMax end at 2^31. The destination ends at kMax, so only the source
         // window runs over the limit.
         const qimg_window s = src.window(kMax - 1, 0);
         qimg_window d = dst.window(kMax - 2, 0);
         // The window call answers with its own argument status, where the rectangle query in
         // kQueries gives QFAM_E_RANGE for a source that ends too far out.
         EXPECT_EQ(expandWindow(threaded, s, d, 1, 1), QIP_E_EXPAND_ARG) << label;
         EXPECT_TRUE(dst.bytes() == before.bytes()) << label;
     }},
    {"Transpose of windows ending at the limit",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(2, 3, 1, rng), dst(3, 2, 1, rng);
         // The destination's position and size are the source's with the two axes swapped, so both
         // windows end at kMax in both directions.
         const qimg_window s = src.window(kMax - 2, kMax - 3);
         qimg_window d = dst.window(kMax - 3, kMax - 2);
         ASSERT_EQ(threaded ? qipt_pelTransposeWindow8(&s, &d, 4) : qip_pelTransposeWindow8(&s, &d), 0) << label;
         expectPixels(
             dst, [&src](int32_t c, int32_t r) { return static_cast<int>(src.get(r, c)); }, label);
     }},
    {"Transpose of a source window ending past the limit",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(2, 3, 1, rng), dst(3, 2, 1, rng);
         const Plane before = dst;
         const qimg_window s = src.window(kMax - 1, 0);
         // This is the exact transposed region of the source, so a mismatch between the windows
         // cannot be what causes the refusal.
         qimg_window d = dst.window(0, kMax - 1);
         EXPECT_EQ(threaded ? qipt_pelTransposeWindow8(&s, &d, 4) : qip_pelTransposeWindow8(&s, &d),
                   QIP_E_TRANSPOSE_ARG)
             << label;
         EXPECT_TRUE(dst.bytes() == before.bytes()) << label;
     }},
    {"Sample by 2 of a window ending at the limit",
     [](bool threaded, Rng& rng, const std::string& label) {
         // Columns and rows 2^31 - 5 .. 2^31 - 2: the one whole block starts
         // at the even 2^31 - 4 (buffer column and row 1); its
         // representative pixel is its first.
         Plane src(4, 4, 1, rng), dst(1, 1, 1, rng);
         const qimg_window s = src.window(kMax - 4, kMax - 4);
         // (kMax - 3) / 2 is 1073741822, the index of the block that starts at 2147483644. The
         // source window starts one earlier, at the odd 2147483643.
         qimg_window d = dst.window((kMax - 3) / 2, (kMax - 3) / 2);
         ASSERT_EQ(threaded ? qipt_pelSampleWindow8(&s, &d, 2, 2, 4) : qip_pelSampleWindow8(&s, &d, 2, 2), 0) << label;
         const int v = static_cast<int>(src.get(1, 1));
         expectPixels(
             dst, [v](int32_t, int32_t) { return v; }, label);
     }},
    {"Spatial average by 2 of a window ending at the limit",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(4, 4, 1, rng), dst(1, 1, 1, rng);
         const qimg_window s = src.window(kMax - 4, kMax - 4);
         qimg_window d = dst.window((kMax - 3) / 2, (kMax - 3) / 2);
         ASSERT_EQ(threaded ? qipt_pelSpatialAvgWindow8(&s, &d, 2, 2, 4) : qip_pelSpatialAvgWindow8(&s, &d, 2, 2), 0)
             << label;
         // The block covers buffer columns and rows 1 and 2. The integer division rounds down: a
         // sum of 43 gives 10.
         const int v = static_cast<int>((src.get(1, 1) + src.get(2, 1) + src.get(1, 2) + src.get(2, 2)) / 4);
         expectPixels(
             dst, [v](int32_t, int32_t) { return v; }, label);
     }},
    {"Expand image by the largest factors into a bound destination at the end of the range",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(1, 1, 1, rng), dst(2, 2, 1, rng);
         // The bound destination limits the work to four pixels, although the full result would be
         // kMax by kMax.
         qimg_image si = zt::imageOn(src, 0, 0), di = zt::imageOn(dst, kMax - 2, kMax - 2);
         ASSERT_EQ(threaded ? qipt_pelExpand8(&si, &di, kMax, kMax, 4) : qip_pelExpand8(&si, &di, kMax, kMax), 0)
             << label;
         const int v = static_cast<int>(src.get(0, 0));
         expectPixels(
             dst, [v](int32_t, int32_t) { return v; }, label);
         qimg_image_destruct(&si);
         qimg_image_destruct(&di);
     }},
    {"Expand image to a height of 2^31: refused before any allocation",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(1, 2, 1, rng);
         qimg_image si = zt::imageOn(src, 0, 0), di = zt::unboundImage();
         // The returned value is dropped on purpose: the call starts a new measurement, so the
         // zero expected below concerns the Expand call and not the setup above.
         zemtest_largestAllocation();
         EXPECT_EQ(threaded ? qipt_pelExpand8(&si, &di, 1, 1 << 30, 4) : qip_pelExpand8(&si, &di, 1, 1 << 30),
                   QIP_E_EXPAND_ARG)
             << label;
         EXPECT_EQ(zemtest_largestAllocation(), 0) << label;
         // Starting from -1 shows that the 0 checked below was really stored by the getter.
         int32_t bound = -1;
         EXPECT_EQ(qimg_image_getIsBound(&di, &bound), 0);
         EXPECT_EQ(bound, 0) << label;
         qimg_image_destruct(&si);
         qimg_image_destruct(&di);
     }},
    {"Transpose image of a source ending at the limit into an unbound destination",
     [](bool threaded, Rng& rng, const std::string& label) {
         Plane src(1, 2, 1, rng);
         qimg_image si = zt::imageOn(src, kMax - 1, 0), di = zt::unboundImage();
         ASSERT_EQ(threaded ? qipt_pelTranspose8(&si, &di, 4) : qip_pelTranspose8(&si, &di), 0) << label;
         EXPECT_EQ(di.offsetX, 0);
         EXPECT_EQ(di.offsetY, kMax - 1);
         // The size is asserted, not just expected, because two pixels are read from the buffer
         // below. With a single row, the stride plays no part in finding them.
         ASSERT_EQ(di.width, 2);
         ASSERT_EQ(di.height, 1);
         const auto* out = static_cast<const unsigned char*>(di.data);
         EXPECT_EQ(out[0], src.get(0, 0));
         EXPECT_EQ(out[1], src.get(0, 1));
         qimg_image_destruct(&si);
         qimg_image_destruct(&di);
     }},
};

class LimitCalls : public testing::TestWithParam<WindowRow> {};

TEST_P(LimitCalls, AcceptOrRefuseAsOneThreadOrMany) {
    const int64_t live = zemtest_liveAllocations();
    for (const bool threaded : {false, true}) {
        // Seeding anew in each pass gives the single-threaded and the threaded export the same
        // pixels.
        Rng rng(77);
        GetParam().run(threaded, rng, threaded ? "threaded" : "single-threaded");
    }
    // The planes and images of a row are gone when its run returns, so a difference here is memory
    // that one of the two passes left allocated.
    EXPECT_EQ(zemtest_liveAllocations(), live);
}

INSTANTIATE_TEST_SUITE_P(Edges, LimitCalls, testing::ValuesIn(kWindows), zt::ParamName());

}  // namespace
