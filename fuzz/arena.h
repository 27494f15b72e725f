// Pixel buffers for the fuzz targets: each sits between guard bytes that
// must survive every call, and can be snapshotted to prove what changed.
#pragma once

#include <zempelc/zempelc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zf {

class Buffer {
public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xC3;

    // cols x rows pixels of pelSize bytes, rows stride pixels apart, filled
    // from seed.
    Buffer(int32_t cols, int32_t rows, int32_t stride, int32_t pelSize, uint32_t seed)
        : cols_(cols), rows_(rows), stride_(stride), pelSize_(pelSize) {
        const size_t bytes = rows > 0 ? static_cast<size_t>((int64_t{rows - 1} * stride + cols) * pelSize) : 0;
        mem_.assign(bytes + 2 * kGuard, kGuardByte);
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            mem_[kGuard + i] = static_cast<uint8_t>(seed >> 16);
        }
    }

    uint8_t* at(int32_t col, int32_t row) { return mem_.data() + kGuard + (int64_t{row} * stride_ + col) * pelSize_; }
    uint8_t byteAt(int32_t col, int32_t row) const {
        return mem_[kGuard + static_cast<size_t>((int64_t{row} * stride_ + col) * pelSize_)];
    }
    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    int32_t stride() const { return stride_; }
    int32_t pelSize() const { return pelSize_; }
    const std::vector<uint8_t>& bytes() const { return mem_; }
    // True when the byte at address p is one of this buffer's (guards included).
    bool holds(uintptr_t p) const {
        const auto base = reinterpret_cast<uintptr_t>(mem_.data());
        return p >= base && p - base < mem_.size();
    }
    size_t indexOf(uintptr_t p) const { return static_cast<size_t>(p - reinterpret_cast<uintptr_t>(mem_.data())); }

    // A window over buffer columns col.. and rows row.., first pixel at image (x, y).
    qimg_window window(int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y) {
        qimg_window w{};
        w.width = width;
        w.height = height;
        w.x = x;
        w.y = y;
        w.rootX = col;
        w.rootY = row;
        w.stride = stride_;
        w.data = at(col, row);
        w.pelSize = pelSize_;
        return w;
    }

    // The same, over the buffer seen upside down: the window's buffer starts
    // at the last row and its stride is negative; row counts from the bottom.
    qimg_window flipped(int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y) {
        qimg_window w = window(col, rows_ - 1 - row, width, height, x, y);
        w.rootY = row;
        w.stride = -stride_;
        return w;
    }

    void checkGuards() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (mem_[i] != kGuardByte || mem_[mem_.size() - 1 - i] != kGuardByte) std::abort();
    }

private:
    int32_t cols_, rows_, stride_, pelSize_;
    std::vector<uint8_t> mem_;
};

// With ZEMPELC_FUZZ_VERBOSE=1 in the environment the targets describe each
// case before the call, so a replayed finding tells what it was.
inline bool verbose() {
    static const bool on = [] {
        const char* v = std::getenv("ZEMPELC_FUZZ_VERBOSE");
        return v && v[0] == '1';
    }();
    return on;
}

inline void describe(const char* what, const qimg_window& w) {
    if (!verbose()) return;
    std::fprintf(stderr, "%s: {%d, %d, %d, %d} root (%d, %d) stride %d pelSize %d data %p\n", what, w.x, w.y, w.width,
                 w.height, w.rootX, w.rootY, w.stride, w.pelSize, w.data);
}

// Aborts, so the fuzzer reports the input, when a condition fails.
inline void require(bool condition, const char* what = "") {
    if (condition) return;
    if (verbose()) std::fprintf(stderr, "failed: %s\n", what);
    std::abort();
}

}  // namespace zf
