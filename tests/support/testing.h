// Test support: pixel planes with guard bytes, image helpers, transform
// reading and the fault-injection sweep.
#pragma once

#include <zempelc/zempelc.h>
#include <zemfamily/zemtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zt {

// A failure no service produces by itself, used for injected faults.
constexpr int32_t kInjected = ZEM_FAILURE(0x5A5A);

using Rng = std::mt19937;

inline int32_t uniform(Rng& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// A buffer of cols x rows pixels of pelSize bytes, rows `stride` pixels
// apart, surrounded by guard bytes. Filled with random bytes.
class Plane {
public:
    Plane(int32_t cols, int32_t rows, int32_t pelSize, int32_t stride, Rng& rng);
    Plane(int32_t cols, int32_t rows, int32_t pelSize, Rng& rng) : Plane(cols, rows, pelSize, cols, rng) {}

    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    int32_t stride() const { return stride_; }
    int32_t pelSize() const { return pelSize_; }
    unsigned char* origin() { return mem_.data() + kGuard; }
    const unsigned char* origin() const { return mem_.data() + kGuard; }
    // Byte address of buffer pixel (col, row).
    unsigned char* at(int32_t col, int32_t row) {
        return origin() + (int64_t{row} * stride_ + col) * pelSize_;
    }
    // Pixel value at buffer (col, row): a byte, or a native 16-bit word.
    uint32_t get(int32_t col, int32_t row) const;

    // A window over buffer columns col..col+width-1 and rows row..row+height-1
    // whose first pixel has image coordinates (x, y).
    qimg_window window(int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y);
    // A window of this plane addressed bottom-up: its first row is the
    // window's last row in memory and the stride is negated. For kernels,
    // which use only data and stride.
    qimg_window upsideDown(const qimg_window& w);
    // The whole buffer with its first pixel at image coordinates (x, y).
    qimg_window window(int32_t x, int32_t y) { return window(0, 0, cols_, rows_, x, y); }

    bool guardsIntact() const;
    const std::vector<unsigned char>& bytes() const { return mem_; }

    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kGuardByte = 0xA5;

private:
    int32_t cols_, rows_, pelSize_, stride_;
    std::vector<unsigned char> mem_;
};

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
