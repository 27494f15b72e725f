// Reads fuzzer bytes as the choices of one call: sizes, positions, factors,
// placements and pixels. Past the end every read gives 0, so any input is a
// valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zf {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        int32_t r;
        std::memcpy(&r, &v, sizeof r);
        return r;
    }
    // A value in [lo, hi], from one byte.
    int32_t small(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(byte() % (hi - lo + 1)); }
    // Mostly small factors, sometimes zero, negative or huge ones.
    int32_t factor() {
        const uint8_t kind = byte();
        if (kind < 200) return 1 + kind % 9;
        if (kind < 215) return 0;
        if (kind < 230) return -static_cast<int32_t>(1 + kind % 5);
        return int32();
    }
    // Mostly near the origin, sometimes near the 32-bit limits.
    int32_t coordinate(int32_t span) {
        const uint8_t kind = byte();
        if (kind < 240) return small(-span, span);
        return kind % 2 ? INT32_MAX - small(0, 64) : INT32_MIN + small(0, 64);
    }
    std::vector<uint8_t> rest() { return std::vector<uint8_t>(data_ + pos_, data_ + size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace zf
