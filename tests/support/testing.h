// Test support: pixel planes with guard bytes (plane.h), image helpers,
// transform reading and the fault-injection sweep.
#pragma once

#include <gtest/gtest.h>
#include <zempelc/zempelc.h>
#include <zemfamily/zemtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/plane.h"

namespace zt {

// A failure no service produces by itself, used for injected faults.
constexpr int32_t kInjected = ZEM_FAILURE(0x5A5A);

using Rng = std::mt19937;

inline int32_t uniform(Rng& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A test name from a label: each run of characters a test name cannot hold
// (anything but letters and digits) becomes one '_', none at the ends.
std::string testName(const std::string& label);

// Names a parameterised case by what its parameter prints (the parameter
// struct's PrintTo), so that a case's name and the value gtest shows when it
// fails say the same. With `numbered`, the case's index follows, for tables
// whose labels repeat.
struct ParamName {
    bool numbered = false;
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        const std::string name = testName(testing::PrintToString(info.param));
        return numbered ? name + "_" + std::to_string(info.index) : name;
    }
};

// A window of 1-byte pixels over buffer columns col.. and rows row.. of the
// plane seen upside down: its data starts at the plane's last row and its
// stride is negative.
qimg_window flippedWindow(Plane& p, int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y);

// A window of 0 to maxSize columns and rows at image position (x, y) inside
// a plane of 1-byte random pixels with a margin and a random stride; with
// `mayFlip`, upside down one time in four.
struct RandomWindow {
    Plane plane;
    qimg_window window;
};
RandomWindow randomWindow(Rng& rng, int32_t maxSize, int32_t x, int32_t y, bool mayFlip);

// An image record bound to a plane's pixels, at offset (x, y).
qimg_image imageOn(Plane& plane, int32_t x, int32_t y);
// An unbound image record.
qimg_image unboundImage();

// The six numbers of an image's image-from-client transform.
qmath_xformLinear imageFromClient(const qimg_image& img);
void setImageFromClient(qimg_image& img, const qmath_xformLinear& m);

// Transforms: first after second (second applied first), and a check that
// two agree in all six numbers.
qmath_xformLinear compose(const qmath_xformLinear& first, const qmath_xformLinear& second);
void expectLinear(const qmath_xformLinear& got, const qmath_xformLinear& want);

bool sameWindow(const qimg_window& a, const qimg_window& b);
std::string describe(const qimg_window& w);
std::string describe(const qstd_rect32& r);

// Installs an optimization hook for one scope (restoring the one before);
// the hook records the routine names it is asked about and answers `inhibit`.
class HookScope {
public:
    explicit HookScope(bool inhibit);
    ~HookScope();
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
    static const std::vector<std::wstring>& asked();
};

// One run of the fault sweep: the index-th service call of the operation was
// made to fail with kInjected.
struct FaultRun {
    int64_t index;
    std::string service;
    int32_t status;
};

// Runs setup() + call() once to count the service calls call() makes, then,
// for each of them in turn, setup(), call() with that one call failing,
// check(run) and teardown(). Expects no live allocation after teardown().
void sweepFaults(const std::function<void()>& setup, const std::function<int32_t()>& call,
                 const std::function<void(const FaultRun&)>& check, const std::function<void()>& teardown);

}  // namespace zt

// Rectangles compare field by field (global, so argument lookup finds it).
bool operator==(const qstd_rect32& a, const qstd_rect32& b);
