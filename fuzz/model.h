// Reference models for the fuzz targets: the geometry of each operation in
// 64-bit arithmetic (on the shared arithmetic of support/model.h), the pixel each written destination pixel must hold
// (read from a snapshot of every buffer taken before the call), and whether two windows' pixels share memory. Plain
// per-pixel formulas, no shortcuts: slow but obviously right for the small windows the targets make.
#pragma once

#include <zempelc/zempelc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "arena.h"
#include "support/model.h"

namespace zf {

using zt::Axis;
using zt::Box;
using zt::boxFits;
using zt::boxOf;
using zt::ceilDiv;
using zt::clamp32;
using zt::exchanged;
using zt::fits;
using zt::floorDiv;
using zt::meet;
using zt::pixelAddress;
using zt::scaled;
using zt::usable;
using zt::wholeAxis;
using zt::wholeBlocks;

// Field by field: the records' padding is no one's business.
inline bool sameRecord(const qimg_window& a, const qimg_window& b) {
    return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y && a.rootX == b.rootX &&
           a.rootY == b.rootY && a.owner == b.owner && a.stride == b.stride && a.data == b.data &&
           a.pelSize == b.pelSize;
}

// Every buffer of one call: the bytes before it, and the bytes it must leave.
class Memory {
public:
    explicit Memory(std::vector<const Buffer*> buffers) : buffers_(std::move(buffers)) {
        for (const Buffer* b : buffers_) before_.push_back(b->bytes());
        expected_ = before_;
    }
    uint8_t before(uintptr_t p) const {
        const auto [i, k] = locate(p);
        return before_[i][k];
    }
    void expect(uintptr_t p, uint8_t v) {
        const auto [i, k] = locate(p);
        expected_[i][k] = v;
    }
    bool unchanged() const {
        for (size_t i = 0; i < buffers_.size(); ++i)
            if (buffers_[i]->bytes() != before_[i]) return false;
        return true;
    }
    bool asExpected() const {
        for (size_t i = 0; i < buffers_.size(); ++i)
            if (!asExpected(i)) return false;
        return true;
    }
    bool asExpected(size_t buffer) const { return buffers_[buffer]->bytes() == expected_[buffer]; }
    uint8_t expected(uintptr_t p) const {
        const auto [i, k] = locate(p);
        return expected_[i][k];
    }

private:
    // A pixel the model reads or writes outside every buffer is a fault of
    // the target itself: stop.
    std::pair<size_t, size_t> locate(uintptr_t p) const {
        for (size_t i = 0; i < buffers_.size(); ++i)
            if (buffers_[i]->holds(p)) return {i, buffers_[i]->indexOf(p)};
        std::abort();
    }
    std::vector<const Buffer*> buffers_;
    std::vector<std::vector<uint8_t>> before_, expected_;
};

// Whether two windows' regions share memory: some byte of the one is a byte
// of the other, found by listing every byte of both.
inline std::vector<uintptr_t> bytesOf(const qimg_window& w, const Box& r) {
    std::vector<uintptr_t> out;
    const int64_t pel = w.pelSize > 0 ? w.pelSize : 1;
    for (int64_t py = r.y; py < r.y + r.h; ++py)
        for (int64_t px = r.x; px < r.x + r.w; ++px)
            for (int64_t k = 0; k < pel; ++k) out.push_back(pixelAddress(w, px, py) + static_cast<uintptr_t>(k));
    std::sort(out.begin(), out.end());
    return out;
}

inline bool share(const qimg_window& a, const Box& ra, const qimg_window& b, const Box& rb) {
    if (ra.empty() || rb.empty()) return false;
    const std::vector<uintptr_t> pa = bytesOf(a, ra), pb = bytesOf(b, rb);
    std::vector<uintptr_t> common;
    std::set_intersection(pa.begin(), pa.end(), pb.begin(), pb.end(), std::back_inserter(common));
    return !common.empty();
}

// What one call must do: its status and the destination pixels it writes.
struct Outcome {
    int32_t status = 0;
    Box region{0, 0, 0, 0};
    bool processed = false;
};

inline Outcome refused(int32_t status) {
    Outcome o;
    o.status = status;
    return o;
}

// The overlap verdict folded into an outcome that would otherwise succeed.
inline Outcome withOverlap(Outcome o, bool shared, int32_t status) {
    if (shared) o.status = status;
    return o;
}

// ---- Expand ---------------------------------------------------------------

struct ExpandPlan {
    Outcome outcome;
    Box blocks{0, 0, 0, 0};  // source pixels read
};

inline ExpandPlan expandWindow(const qimg_window& s, const qimg_window& d, int32_t a, int32_t b) {
    ExpandPlan p;
    const Box enlarged = scaled(boxOf(s), a, b);
    if (a < 1 || b < 1 || s.pelSize != 1 || d.pelSize != 1 || !usable(s) || !usable(d) || !boxFits(enlarged)) {
        p.outcome = refused(QIP_E_EXPAND_ARG);
        return p;
    }
    const Box r = meet(boxOf(d), enlarged);
    if (r.empty()) return p;
    p.blocks = Box{floorDiv(r.x, a), floorDiv(r.y, b), ceilDiv(r.x + r.w, a) - floorDiv(r.x, a),
                   ceilDiv(r.y + r.h, b) - floorDiv(r.y, b)};
    p.outcome.region = r;
    p.outcome.processed = true;
    p.outcome = withOverlap(p.outcome, share(s, p.blocks, d, r), QFAM_E_OVERLAP);
    return p;
}

inline void expandPixels(Memory& m, const qimg_window& s, const qimg_window& d, int32_t a, int32_t b, const Box& r) {
    for (int64_t Y = r.y; Y < r.y + r.h; ++Y)
        for (int64_t X = r.x; X < r.x + r.w; ++X)
            m.expect(pixelAddress(d, X, Y), m.before(pixelAddress(s, floorDiv(X, a), floorDiv(Y, b))));
}

// ---- Transpose ------------------------------------------------------------

// R in source coordinates; the destination pixels are R with x and y exchanged.
inline Box transposeRegion(const qimg_window& s, const qimg_window& d) {
    return meet(boxOf(s), Box{d.y, d.x, d.height, d.width});
}

inline Outcome transposeWindow(const qimg_window& s, const qimg_window& d) {
    const bool ends = fits(int64_t{s.x} + s.width) && fits(int64_t{s.y} + s.height) && fits(int64_t{d.x} + d.width) &&
                      fits(int64_t{d.y} + d.height);
    if (s.pelSize != 1 || d.pelSize != 1 || !ends) return refused(QIP_E_TRANSPOSE_ARG);
    const Box r = transposeRegion(s, d);
    Outcome o;
    if (r.empty()) return o;
    o.region = exchanged(r);
    o.processed = true;
    return withOverlap(o, share(s, r, d, o.region), QIP_E_TRANSPOSE_OVERLAP);
}

inline void transposePixels(Memory& m, const qimg_window& s, const qimg_window& d, const Box& region) {
    for (int64_t v = region.y; v < region.y + region.h; ++v)
        for (int64_t u = region.x; u < region.x + region.w; ++u)
            m.expect(pixelAddress(d, u, v), m.before(pixelAddress(s, v, u)));
}

// ---- Sample ---------------------------------------------------------------

inline Outcome sampleWindow(int32_t pelSize, const qimg_window& s, const qimg_window& d, int32_t a, int32_t b) {
    Box blocks{};
    if (a < 1 || b < 1 || s.pelSize != pelSize || d.pelSize != pelSize || !usable(s) || !usable(d) ||
        !wholeBlocks(boxOf(s), a, b, &blocks))
        return refused(QIP_E_SAMPLE_ARG);
    Outcome o;
    const Box region = meet(boxOf(d), blocks);
    if (region.empty()) return o;
    o.region = region;
    o.processed = true;
    return withOverlap(o, share(s, scaled(region, a, b), d, region), QFAM_E_OVERLAP);
}

inline void samplePixels(Memory& m, const qimg_window& s, const qimg_window& d, int32_t a, int32_t b,
                         const Box& region) {
    const int64_t ox = (a - 1) / 2, oy = (b - 1) / 2;
    for (int64_t v = region.y; v < region.y + region.h; ++v)
        for (int64_t u = region.x; u < region.x + region.w; ++u)
            for (int64_t k = 0; k < d.pelSize; ++k)
                m.expect(pixelAddress(d, u, v) + static_cast<uintptr_t>(k),
                         m.before(pixelAddress(s, u * a + ox, v * b + oy) + static_cast<uintptr_t>(k)));
}

// ---- Spatial average --------------------------------------------------------

inline Outcome spatialAvgWindow(const qimg_window& s, const qimg_window& d, int32_t a, int32_t b) {
    Box blocks{};
    if (a < 1 || b < 1 || s.pelSize != 1 || d.pelSize != 1 || !wholeBlocks(boxOf(s), a, b, &blocks))
        return refused(QIP_E_SPATIALAVG_ARG);
    Outcome o;
    const Box region = meet(blocks, boxOf(d));
    if (region.empty()) return o;
    if (!boxFits(scaled(region, a, b)) ||
        uint64_t{static_cast<uint32_t>(a)} * static_cast<uint32_t>(b) > UINT64_MAX / 255)
        return refused(QIP_E_SPATIALAVG_ARG);
    // Windows sharing memory are always served: directly or through a
    // temporary image, the result is that of separate buffers.
    o.region = region;
    o.processed = true;
    return o;
}

inline void spatialAvgPixels(Memory& m, const qimg_window& s, const qimg_window& d, int32_t a, int32_t b,
                             const Box& region) {
    for (int64_t v = region.y; v < region.y + region.h; ++v)
        for (int64_t u = region.x; u < region.x + region.w; ++u) {
            uint64_t sum = 0;
            for (int64_t py = v * b; py < v * b + b; ++py)
                for (int64_t px = u * a; px < u * a + a; ++px) sum += m.before(pixelAddress(s, px, py));
            m.expect(pixelAddress(d, u, v), static_cast<uint8_t>(sum / (uint64_t{1} * a * b)));
        }
}

// The optimization hook: inhibiting every routine sends each call to its
// portable kernel; without a hook the accelerated entries are tried first.
inline int32_t inhibitEverything(const wchar_t*) { return 1; }
inline void usePortableKernels(bool portable) {
    qprt_isOptimizationInhibitedFP = portable ? inhibitEverything : nullptr;
}

// ---- The verdict ------------------------------------------------------------

// Aborts, so the fuzzer reports the input, unless the call gave the modelled
// status and left the modelled bytes: on success the
// written region holds what pixels(memory) puts there and every other byte,
// guards included, is as before; on a refusal nothing changed at all.
template <class Pixels>
void judge(int32_t status, const Outcome& o, Memory& m, Pixels&& pixels) {
    if (verbose())
        std::fprintf(stderr, "status %08x, modelled %08x, region {%lld, %lld, %lld, %lld}\n",
                     static_cast<unsigned>(status), static_cast<unsigned>(o.status),
                     static_cast<long long>(o.region.x), static_cast<long long>(o.region.y),
                     static_cast<long long>(o.region.w), static_cast<long long>(o.region.h));
    if (status == o.status && status >= 0) {
        if (o.processed) pixels(m);
        require(m.asExpected(), "pixels");
    } else if (status == o.status) {
        require(status < 0 && m.unchanged(), "a refusal changed pixels");
    } else {
        require(false, "status");
    }
}

}  // namespace zf
