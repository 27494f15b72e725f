// Pixel planes with guard bytes, for the tests, the fuzz targets and the
// benchmarks alike: cols x rows pixels of pelSize bytes, rows `stride`
// pixels apart, between guard bytes that every call must leave as they were.
// bytes() is the whole allocation, guards included, so that two planes (or a
// plane and its snapshot) compare byte for byte.
#pragma once

#include <zemfamily/zemfamily.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zt {

class Plane {
public:
    static constexpr size_t kGuard = 64;

    // No pixels.
    Plane() : Plane(0, 0, 1, 0, Lead{kGuard}) { fillGuards(); }
    // Random bytes from `rng`; the first pixel is kGuard bytes into bytes().
    Plane(int32_t cols, int32_t rows, int32_t pelSize, int32_t stride, std::mt19937& rng)
        : Plane(cols, rows, pelSize, stride, Lead{kGuard}) {
        std::uniform_int_distribution<int> byte(0, 255);
        for (size_t i = 0; i < pixelBytes_; ++i) mem_[lead_ + i] = static_cast<unsigned char>(byte(rng));
        fillGuards();
    }
    Plane(int32_t cols, int32_t rows, int32_t pelSize, std::mt19937& rng) : Plane(cols, rows, pelSize, cols, rng) {}
    // Bytes of a fixed sequence from `seed` (the fuzz targets: the same input
    // gives the same pixels); the first pixel is kGuard bytes into bytes().
    Plane(int32_t cols, int32_t rows, int32_t pelSize, int32_t stride, uint32_t seed)
        : Plane(cols, rows, pelSize, stride, Lead{kGuard}) {
        for (size_t i = 0; i < pixelBytes_; ++i) {
            seed = seed * 1103515245u + 12345u;
            mem_[lead_ + i] = static_cast<unsigned char>(seed >> 16);
        }
        fillGuards();
    }
    // For the benchmarks: the first pixel on a 64-byte boundary and, with
    // stride 0, rows padded to whole 64-byte lines; a fixed pattern of bytes.
    Plane(int32_t cols, int32_t rows, int32_t pelSize = 1, int32_t stride = 0)
        : Plane(cols, rows, pelSize, stride != 0 ? stride : paddedStride(cols, pelSize), Lead{kGuard + 63}) {
        const auto at = reinterpret_cast<uintptr_t>(mem_.data()) + kGuard;
        lead_ = kGuard + static_cast<size_t>((64 - at % 64) % 64);
        for (size_t i = 0; i < pixelBytes_; ++i) mem_[lead_ + i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        fillGuards();
    }

    int32_t cols() const { return cols_; }
    int32_t rows() const { return rows_; }
    int32_t stride() const { return stride_; }
    int32_t pelSize() const { return pelSize_; }
    // Address of the first pixel, and of buffer pixel (col, row).
    unsigned char* data() { return mem_.data() + lead_; }
    const unsigned char* data() const { return mem_.data() + lead_; }
    unsigned char* at(int32_t col, int32_t row) { return data() + (int64_t{row} * stride_ + col) * pelSize_; }
    // Pixel value at buffer (col, row): a byte, or a native 16-bit word.
    uint32_t get(int32_t col, int32_t row) const {
        const unsigned char* p = data() + (int64_t{row} * stride_ + col) * pelSize_;
        if (pelSize_ == 1) return *p;
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // A window over buffer columns col..col+width-1 and rows row..row+height-1
    // whose first pixel has image coordinates (x, y).
    qimg_window window(int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y) {
        qimg_window w{};
        w.width = width;
        w.height = height;
        w.x = x;
        w.y = y;
        w.rootX = col;
        w.rootY = row;
        w.owner = 0x5EED;
        w.stride = stride_;
        w.data = at(col, row);
        w.pelSize = pelSize_;
        return w;
    }
    // The whole buffer with its first pixel at image coordinates (x, y).
    qimg_window window(int32_t x = 0, int32_t y = 0) { return window(0, 0, cols_, rows_, x, y); }
    // The same rows addressed bottom-up: the window's first row is its last
    // in memory and the stride is negated. For kernels, which use only data
    // and stride.
    qimg_window upsideDown(const qimg_window& w) {
        qimg_window flipped = w;
        flipped.data = at(w.rootX, w.rootY + w.height - 1);
        flipped.stride = -w.stride;
        return flipped;
    }
    // A window over the buffer seen upside down: the buffer starts at its last
    // row with a negative stride, and `row` counts from the bottom.
    qimg_window flipped(int32_t col, int32_t row, int32_t width, int32_t height, int32_t x, int32_t y) {
        qimg_window w = window(col, rows_ - 1 - row, width, height, x, y);
        w.rootY = row;
        w.stride = -stride_;
        return w;
    }
    // An image record bound to the pixels, at offset (x, y); statuses unchecked.
    qimg_image image(int32_t x = 0, int32_t y = 0) {
        qimg_image img;
        qimg_image_construct(&img);
        qimg_image_assignExternal(&img, pelSize_, cols_, rows_, stride_, data());
        img.offsetX = x;
        img.offsetY = y;
        return img;
    }

    bool guardsIntact() const {
        for (size_t i = 0; i < lead_; ++i)
            if (mem_[i] != guardByte_) return false;
        for (size_t i = lead_ + pixelBytes_; i < mem_.size(); ++i)
            if (mem_[i] != guardByte_) return false;
        return true;
    }
    const std::vector<unsigned char>& bytes() const { return mem_; }
    // True when the byte at address p is one of this plane's (guards included),
    // and its index in bytes().
    bool holds(uintptr_t p) const {
        const auto base = reinterpret_cast<uintptr_t>(mem_.data());
        return p >= base && p - base < mem_.size();
    }
    size_t indexOf(uintptr_t p) const { return static_cast<size_t>(p - reinterpret_cast<uintptr_t>(mem_.data())); }

private:
    struct Lead {
        size_t bytes;  // before the first pixel
    };

    Plane(int32_t cols, int32_t rows, int32_t pelSize, int32_t stride, Lead lead)
        : cols_(cols),
          rows_(rows),
          pelSize_(pelSize),
          stride_(stride),
          lead_(lead.bytes),
          pixelBytes_(static_cast<size_t>(rows > 0 ? int64_t{rows - 1} * stride + cols : 0) *
                      static_cast<size_t>(pelSize)) {
        mem_.assign(lead_ + pixelBytes_ + kGuard, 0);
    }

    // The guard value follows from the plane's first pixel bytes and size, so
    // planes made alike (a scene built twice from one seed) compare equal,
    // while a source's guard byte copied into a destination's guard is caught:
    // with a single guard value for all planes it would not be.
    void fillGuards() {
        uint32_t h = 2166136261u ^ static_cast<uint32_t>(pixelBytes_);
        for (size_t i = 0; i < pixelBytes_ && i < 256; ++i) h = (h ^ mem_[lead_ + i]) * 16777619u;
        guardByte_ = static_cast<unsigned char>(h ^ h >> 8 ^ h >> 16 ^ h >> 24);
        std::memset(mem_.data(), guardByte_, lead_);
        std::memset(mem_.data() + lead_ + pixelBytes_, guardByte_, mem_.size() - lead_ - pixelBytes_);
    }

    static int32_t paddedStride(int32_t cols, int32_t pelSize) {
        return static_cast<int32_t>((int64_t{cols} * pelSize + 63) / 64 * 64 / pelSize);
    }

    int32_t cols_, rows_, pelSize_, stride_;
    size_t lead_, pixelBytes_;
    unsigned char guardByte_ = 0;
    std::vector<unsigned char> mem_;
};

}  // namespace zt
