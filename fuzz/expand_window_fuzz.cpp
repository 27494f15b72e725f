// Fuzzes qip_pelExpandWindow8: the input chooses factors, two windows in one
// buffer or two, their sizes, image positions and pixel sizes. The oracle is
// the per-pixel model: the status, every pixel of the region, nothing else
// changed, the source and the records untouched, the guards intact.
#include <algorithm>
#include <cstring>

#include "arena.h"
#include "fuzz_input.h"

namespace {

int64_t floorDiv(int64_t v, int64_t n) { return v >= 0 ? v / n : -((-v + n - 1) / n); }
int64_t ceilDiv(int64_t v, int64_t n) { return -floorDiv(-v, n); }
bool fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

struct Box {
    int64_t x, y, w, h;
    bool empty() const { return w <= 0 || h <= 0; }
};

Box meet(const Box& p, const Box& q) {
    const int64_t x0 = std::max(p.x, q.x), y0 = std::max(p.y, q.y);
    const int64_t x1 = std::min(p.x + p.w, q.x + q.w), y1 = std::min(p.y + p.h, q.y + q.h);
    return Box{x0, y0, std::max<int64_t>(0, x1 - x0), std::max<int64_t>(0, y1 - y0)};
}

Box boxOf(const qimg_window& w) { return Box{w.x, w.y, w.width, w.height}; }

// In buffer coordinates: image box `b` as window w places it.
Box inBuffer(const qimg_window& w, const Box& b) { return Box{b.x - w.x + w.rootX, b.y - w.y + w.rootY, b.w, b.h}; }

constexpr int64_t kTemporaryLimit = 64 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const int32_t a = in.factor(), b = in.factor();
    const bool oneBuffer = in.byte() % 3 == 0;
    const uint8_t sizes = in.byte();
    const int32_t sourcePel = sizes % 23 == 0 ? 2 : 1, destinationPel = sizes % 29 == 0 ? 2 : 1;

    const int32_t sw = in.small(0, 16), sh = in.small(0, 16);
    const int32_t dw = in.small(0, 48), dh = in.small(0, 48);
    const int32_t pad = in.small(0, 7);
    const qimg_window* sp;
    qimg_window s{}, d{};
    zf::Buffer sourceBuffer(oneBuffer ? 0 : sw + 2, oneBuffer ? 0 : sh + 2, sw + 2 + pad, sourcePel, in.byte());
    zf::Buffer destinationBuffer(oneBuffer ? 64 : dw + 2, oneBuffer ? 64 : dh + 2, oneBuffer ? 64 + pad : dw + 2 + pad,
                                 oneBuffer ? 1 : destinationPel, in.byte() + 1u);
    const int32_t sx = in.coordinate(24), sy = in.coordinate(24), dx = in.coordinate(80), dy = in.coordinate(80);
    if (oneBuffer) {
        s = destinationBuffer.window(in.small(0, 64 - sw), in.small(0, 64 - sh), sw, sh, sx, sy);
        d = destinationBuffer.window(in.small(0, 64 - dw), in.small(0, 64 - dh), dw, dh, dx, dy);
    } else {
        s = sourceBuffer.window(1, 1, sw, sh, sx, sy);
        d = destinationBuffer.window(1, 1, dw, dh, dx, dy);
    }
    sp = &s;

    // The model's status and region.
    int32_t expected = 0;
    Box r{0, 0, 0, 0};
    const bool usable = fits(int64_t{s.x} + s.width) && fits(int64_t{s.y} + s.height) &&
                        fits(int64_t{d.x} + d.width) && fits(int64_t{d.y} + d.height);
    const Box enlarged{int64_t{a} * s.x, int64_t{b} * s.y, int64_t{a} * s.width, int64_t{b} * s.height};
    if (a < 1 || b < 1 || s.pelSize != 1 || d.pelSize != 1 || !usable || !fits(enlarged.x) || !fits(enlarged.y) ||
        !fits(enlarged.w) || !fits(enlarged.h) || !fits(enlarged.x + enlarged.w) || !fits(enlarged.y + enlarged.h)) {
        expected = QIP_E_EXPAND_ARG;
    } else {
        r = meet(boxOf(d), enlarged);
        if (!r.empty()) {
            const Box blocks{floorDiv(r.x, a), floorDiv(r.y, b), ceilDiv(r.x + r.w, a) - floorDiv(r.x, a),
                             ceilDiv(r.y + r.h, b) - floorDiv(r.y, b)};
            const Box covered{a * blocks.x, b * blocks.y, a * blocks.w, b * blocks.h};
            const bool onBlocks = r.x % a == 0 && r.w % a == 0 && r.y % b == 0 && r.h % b == 0;
            if (!onBlocks && covered.w * covered.h > kTemporaryLimit) return 0;  // too big to be worth the time
            const Box written = meet(boxOf(d), covered);
            if (oneBuffer && !meet(inBuffer(s, blocks), inBuffer(d, written)).empty()) expected = QFAM_E_OVERLAP;
        }
    }

    const qimg_window s0 = s, d0 = d;
    const std::vector<uint8_t> sourceBefore = oneBuffer ? std::vector<uint8_t>() : sourceBuffer.bytes();
    const std::vector<uint8_t> before = destinationBuffer.bytes();
    const int32_t status = qip_pelExpandWindow8(sp, &d, a, b);

    zf::require(status == expected);
    zf::require(std::memcmp(&s, &s0, sizeof s) == 0 && std::memcmp(&d, &d0, sizeof d) == 0);
    sourceBuffer.checkGuards();
    destinationBuffer.checkGuards();
    if (!oneBuffer) zf::require(sourceBuffer.bytes() == sourceBefore);
    if (status != 0) {
        zf::require(destinationBuffer.bytes() == before);
        return 0;
    }
    // Pixels: the region from the model, everything else as before. In one
    // buffer the source pixels are read from the snapshot.
    zf::Buffer& sb = oneBuffer ? destinationBuffer : sourceBuffer;
    const std::vector<uint8_t>& sbBefore = oneBuffer ? before : sourceBefore;
    for (int32_t row = 0; row < destinationBuffer.rows(); ++row) {
        for (int32_t col = 0; col < destinationBuffer.cols(); ++col) {
            const size_t index = zf::Buffer::kGuard + static_cast<size_t>(int64_t{row} * destinationBuffer.stride() + col);
            uint8_t want = before[index];
            const int64_t X = int64_t{d.x} + col - d.rootX, Y = int64_t{d.y} + row - d.rootY;
            const bool inWindow = col >= d.rootX && col < d.rootX + d.width && row >= d.rootY && row < d.rootY + d.height;
            if (inWindow && X >= r.x && X < r.x + r.w && Y >= r.y && Y < r.y + r.h) {
                const int64_t scol = s.rootX + floorDiv(X, a) - s.x, srow = s.rootY + floorDiv(Y, b) - s.y;
                want = sbBefore[zf::Buffer::kGuard + static_cast<size_t>(srow * sb.stride() + scol)];
            }
            zf::require(destinationBuffer.bytes()[index] == want);
        }
    }
    return 0;
}
