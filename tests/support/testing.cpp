/*
 * Builds the random windows, image records and failure text that the tests share, and drives fault
 * injection. Helpers that call the library check each status with non-fatal expectations, so a
 * failing step is reported and the cleanup after it still runs. The optimization hook is a plain
 * function pointer, so its answer and its log live in globals that a scope object sets up and
 * later detaches. The fault sweep first measures an undisturbed run, then repeats the operation
 * once per counted service call.
 */
#include "support/testing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>

namespace zt {

// A gap is only remembered, and written as '_' when a later alphanumeric arrives, so leading and
// trailing ones vanish: "a 2x3, (b)" gives "a_2x3_b".
std::string testName(const std::string& label) {
    std::string name;
    bool gap = false;
    for (const char ch : label) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap && !name.empty()) name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// In a 10-row plane, row 2 starts at buffer row 7 and later rows move up in memory; row + height
// must not exceed the plane's rows.
qimg_window flippedWindow(Plane& p, int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y) {
    qimg_window w = p.window(col, p.rows() - 1 - row, width, height, x, y);
    w.rootY = row;
    w.stride = -p.stride();
    return w;
}

RandomWindow randomWindow(Rng& rng, int32_t maxSize, int32_t x, int32_t y, bool mayFlip) {
    const int32_t w = uniform(rng, 0, maxSize), h = uniform(rng, 0, maxSize);
    const int32_t left = uniform(rng, 0, 3), top = uniform(rng, 0, 3);
    const int32_t cols = w + left + uniform(rng, 0, 3);
    // At least one row below the window, so that a flipped one has a last row.
    Plane plane(cols, h + top + uniform(rng, 1, 3), 1, cols + uniform(rng, 0, 5), rng);
    // The flip draw is skipped when mayFlip is false, so the flag also changes the later random
    // sequence.
    const qimg_window window = mayFlip && uniform(rng, 0, 3) == 0 ? flippedWindow(plane, left, top, w, h, x, y)
                                                                  : plane.window(left, top, w, h, x, y);
    // The plane must be moved: its vector keeps its heap block, so window.data still points at the
    // pixels. A copy would have a different address.
    return RandomWindow{std::move(plane), window};
}

qimg_image imageOn(Plane& plane, int32_t x, int32_t y) {
    qimg_image img;
    EXPECT_EQ(qimg_image_construct(&img), 0);
    EXPECT_EQ(
        qimg_image_assignExternal(&img, plane.pelSize(), plane.cols(), plane.rows(), plane.stride(), plane.data()), 0);
    img.offsetX = x;
    img.offsetY = y;
    return img;
}

qimg_image unboundImage() {
    qimg_image img;
    EXPECT_EQ(qimg_image_construct(&img), 0);
    return img;
}

qmath_xformLinear imageFromClient(const qimg_image& img) {
    qmath_xformPtrh h{};
    qmath_xformLinear m{};
    EXPECT_EQ(qmath_xformPtrhConst_construct(&h), 0);
    EXPECT_EQ(qimg_imageConst_getImageFromClientXform(&img, &h), 0);
    EXPECT_EQ(qmath_xformPtrhConst_getLinear(&h, &m), 0);
    qmath_xformPtrhConst_destruct(&h);
    return m;
}

void setImageFromClient(qimg_image& img, const qmath_xformLinear& m) {
    qmath_xformPtrh h{};
    EXPECT_EQ(qmath_xformPtrhConst_constructLinear(&h, &m), 0);
    EXPECT_EQ(qimg_image_setImageFromClientXform(&img, &h), 0);
    qmath_xformPtrhConst_destruct(&h);
}

// Points are columns, so the second's translation passes through the first's matrix: scaling by 2
// with tx 3 after a shift of 5 gives tx 2 * 5 + 3 = 13.
qmath_xformLinear compose(const qmath_xformLinear& f, const qmath_xformLinear& s) {
    return qmath_xformLinear{f.m11 * s.m11 + f.m12 * s.m21,      f.m11 * s.m12 + f.m12 * s.m22,
                             f.m21 * s.m11 + f.m22 * s.m21,      f.m21 * s.m12 + f.m22 * s.m22,
                             f.m11 * s.tx + f.m12 * s.ty + f.tx, f.m21 * s.tx + f.m22 * s.ty + f.ty};
}

// Each comparison tolerates 4 units in the last place.
void expectLinear(const qmath_xformLinear& got, const qmath_xformLinear& want) {
    EXPECT_DOUBLE_EQ(got.m11, want.m11);
    EXPECT_DOUBLE_EQ(got.m12, want.m12);
    EXPECT_DOUBLE_EQ(got.m21, want.m21);
    EXPECT_DOUBLE_EQ(got.m22, want.m22);
    EXPECT_DOUBLE_EQ(got.tx, want.tx);
    EXPECT_DOUBLE_EQ(got.ty, want.ty);
}

// Compares raw bytes, including the data pointer and owner, which describe() does not print.
bool sameWindow(const qimg_window& a, const qimg_window& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string describe(const qimg_window& w) {
    std::ostringstream s;
    s << "window{" << w.x << ", " << w.y << ", " << w.width << ", " << w.height << " root " << w.rootX << ", "
      << w.rootY << " stride " << w.stride << "}";
    return s.str();
}

std::string describe(const qstd_rect32& r) {
    std::ostringstream s;
    s << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
    return s.str();
}

namespace {

// One set of globals serves one scope at a time; a nested scope would overwrite the saved hook.
bool hookInhibits = false;
std::vector<std::wstring> hookAsked;
qprt_optimizationInhibitedFn hookBefore = nullptr;

int32_t recordingHook(const wchar_t* name) {
    hookAsked.emplace_back(name);
    return hookInhibits ? 1 : 0;
}

}  // namespace

HookScope::HookScope(bool inhibit) {
    hookInhibits = inhibit;
    hookAsked.clear();
    hookBefore = qprt_isOptimizationInhibitedFP;
    qprt_isOptimizationInhibitedFP = recordingHook;
}

// The recorded names stay readable until the next scope clears them.
HookScope::~HookScope() { qprt_isOptimizationInhibitedFP = hookBefore; }

const std::vector<std::wstring>& HookScope::asked() { return hookAsked; }

void sweepFaults(const std::function<void()>& setup, const std::function<int32_t()>& call,
                 const std::function<void(const FaultRun&)>& check, const std::function<void()>& teardown) {
    // Taken before the first setup, so teardown must release what setup allocates too.
    const int64_t live = zemtest_liveAllocations();
    setup();
    // Resetting after setup keeps its service calls out of the count.
    zemtest_reset();
    const int32_t clean = call();
    const int64_t calls = zemtest_callCount();
    teardown();
    // These assertions return from the function, hence teardown comes first.
    ASSERT_GE(clean, 0) << "the operation fails without any injected fault";
    ASSERT_GT(calls, 0);
    for (int64_t k = 1; k <= calls; ++k) {
        setup();
        zemtest_failNth(k, kInjected);
        const int32_t status = call();
        // Read the name before the reset, and reset before check and teardown so that their own
        // service calls run without the injected fault.
        const char* failed = zemtest_failedService();
        zemtest_reset();
        FaultRun run{k, failed ? failed : "", status};
        SCOPED_TRACE("service call " + std::to_string(k) + ": " + run.service);
        check(run);
        teardown();
        EXPECT_EQ(zemtest_liveAllocations(), live) << "allocations left after a failed " << run.service;
    }
}

}  // namespace zt

bool operator==(const qstd_rect32& a, const qstd_rect32& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
