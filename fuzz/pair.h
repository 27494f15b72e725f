// Two windows for one window-level call, placed as the input says: over two
// buffers or over one, each either way up (a negative stride), described from
// the buffer's first pixel or from a pixel inside it (as a window on a
// sub-image sharing the buffer would be, so that two windows over one buffer
// seem to lie in different ones), sometimes claiming a wrong pixel size.
// Sizes and image positions are the caller's; every buffer has guard bytes.
#pragma once

#include <memory>
#include <vector>

#include "arena.h"
#include "fuzz_input.h"

namespace zf {

struct Pair {
    std::unique_ptr<Buffer> first, second;  // second: null when both windows share `first`
    qimg_window s{}, d{};
    bool oneBuffer = false;

    std::vector<const Buffer*> buffers() const {
        std::vector<const Buffer*> out{first.get()};
        if (second) out.push_back(second.get());
        return out;
    }
    Buffer& sourceBuffer() { return *first; }
    Buffer& destinationBuffer() { return second ? *second : *first; }
};

namespace detail {

inline qimg_window place(Buffer& buffer, Input& in, int32_t w, int32_t h, int32_t x, int32_t y, uint8_t how) {
    const int32_t col = in.small(0, buffer.cols() - w), row = in.small(0, buffer.rows() - h);
    const bool flip = (how & 1) && h > 0;
    qimg_window win = flip ? buffer.flipped(col, row, w, h, x, y) : buffer.window(col, row, w, h, x, y);
    if (how & 2) {
        // Seen from pixel (c0, r0) of the buffer: a sub-image's window.
        win.rootX -= in.small(0, col);
        win.rootY -= in.small(0, row);
    }
    if ((how & 224) == 224) {
        // A negative extent: a window holding no pixel.
        (how & 2 ? win.width : win.height) = -1 - in.small(0, 2);
    }
    if ((how & 28) == 28) {
        // A wrong pixel size claimed for the same pixels.
        static const int32_t kWrong[] = {0, 1, 2, 3, -1, 4};
        const int32_t claimed = kWrong[in.byte() % 6];
        if (claimed != win.pelSize) win.pelSize = claimed;
    }
    return win;
}

}  // namespace detail

// pelSize: the pixel size of the buffers; sw x sh at (sx, sy) for the source
// window, dw x dh at (dx, dy) for the destination window.
inline Pair choosePair(Input& in, int32_t pelSize, int32_t sw, int32_t sh, int32_t sx, int32_t sy, int32_t dw,
                       int32_t dh, int32_t dx, int32_t dy) {
    Pair p;
    const uint8_t layout = in.byte();
    p.oneBuffer = layout % 3 == 0;
    const uint8_t howS = in.byte(), howD = in.byte();
    const int32_t pad = in.small(0, 7);
    const uint32_t seed = in.byte() * 2654435761u;
    if (p.oneBuffer) {
        // Small enough that the two windows often meet.
        const int32_t cols = std::max(sw, dw) + in.small(0, 8), rows = std::max(sh, dh) + in.small(0, 8);
        p.first = std::make_unique<Buffer>(cols, rows, pelSize, cols + pad, seed);
        p.s = detail::place(*p.first, in, sw, sh, sx, sy, howS);
        p.d = detail::place(*p.first, in, dw, dh, dx, dy, howD);
    } else {
        p.first = std::make_unique<Buffer>(sw + 2, sh + 2, pelSize, sw + 2 + pad, seed);
        p.second = std::make_unique<Buffer>(dw + 2, dh + 2, pelSize, dw + 2 + in.small(0, 7), seed + 1u);
        p.s = detail::place(*p.first, in, sw, sh, sx, sy, howS);
        p.d = detail::place(*p.second, in, dw, dh, dx, dy, howD);
    }
    return p;
}

}  // namespace zf
