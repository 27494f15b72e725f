// Fuzzes the five image-level entries (qip_pelExpand8, qip_pelTranspose8,
// qip_pelSample8, qip_pelSample16, qip_pelSpatialAvg8) and the three
// rectangle queries. The input chooses the entry, the factors (zero, negative
// and huge ones included), a source image (bound or not, its pixel size,
// size, offset near the origin or the 32-bit limits, upside down, a
// sub-rectangle of a larger buffer) and a destination: unbound, bound on a
// buffer of its own (any pixel size), the source image itself, or a
// sub-image sharing the source's buffer.
//
// Oracle: the frame and the operations' per-pixel models. The query is asked
// first and must answer as modelled, without changing anything; then the
// entry must give the modelled status; an unbound destination becomes the
// modelled offset and size (and stays unbound when the call is refused before
// its buffer), a bound one keeps its record; the pixels written are exact and
// no other byte changes; the image-from-client transform becomes the
// operation's map after the source's exactly when a non-empty region was
// written; the query's answer is that region; nothing stays allocated.
//
// Calls that would give an unbound destination a buffer beyond
// kAllocationLimit bytes are legal but skipped: they only cost time and
// memory.
#include <zemfamily/zemtest.h>

#include <cmath>
#include <memory>

#include "fuzz_input.h"
#include "model.h"

namespace {

enum Op { kExpand, kTranspose, kSample8, kSample16, kSpatialAvg, kOps };

constexpr int64_t kAllocationLimit = int64_t{1} << 16;

int32_t pelSizeOf(int op) { return op == kSample16 ? 2 : 1; }

int32_t argStatus(int op) {
    switch (op) {
        case kExpand: return QIP_E_EXPAND_ARG;
        case kTranspose: return QIP_E_TRANSPOSE_ARG;
        case kSpatialAvg: return QIP_E_SPATIALAVG_ARG;
        default: return QIP_E_SAMPLE_ARG;
    }
}

int32_t callEntry(int op, const qimg_image* s, qimg_image* d, int32_t a, int32_t b) {
    switch (op) {
        case kExpand: return qip_pelExpand8(s, d, a, b);
        case kTranspose: return qip_pelTranspose8(s, d);
        case kSample8: return qip_pelSample8(s, d, a, b);
        case kSample16: return qip_pelSample16(s, d, a, b);
        default: return qip_pelSpatialAvg8(s, d, a, b);
    }
}

int32_t callQuery(int op, const qimg_image* s, const qimg_image* d, int32_t a, int32_t b, qstd_rect32* out) {
    switch (op) {
        case kExpand: return qip_pelExpand_getOneSourceDestRect(s, d, a, b, out);
        case kSpatialAvg: return qip_pelSpatialAvg_getOneSourceDestRect(s, d, a, b, out);
        default: return qip_pelSample_getOneSourceDestRect(s, d, a, b, out);
    }
}

// Offset and size of an unbound destination; false when the call refuses.
bool unboundRect(int op, const qimg_window& s, int32_t a, int32_t b, zf::Box* out) {
    switch (op) {
        case kExpand:
            if (a < 1 || b < 1 || s.pelSize != 1) return false;
            *out = zf::scaled(zf::boxOf(s), a, b);
            return zf::boxFits(*out);
        case kTranspose:
            if (s.pelSize != 1) return false;
            *out = zf::Box{s.y, s.x, s.height, s.width};
            return true;
        default:
            if (a < 1 || b < 1 || s.pelSize != pelSizeOf(op) || !zf::usable(s) ||
                !zf::wholeBlocks(zf::boxOf(s), a, b, out))
                return false;
            // Extent 0: a bound empty image; -1: no size at all.
            return out->w >= 0 && out->h >= 0;
    }
}

// The operation's window operation on the two image windows.
zf::Outcome core(int op, const qimg_window& s, const qimg_window& d, int32_t a, int32_t b) {
    switch (op) {
        case kExpand: return zf::expandWindow(s, d, a, b).outcome;
        case kTranspose: return zf::transposeWindow(s, d);
        case kSpatialAvg: return zf::spatialAvgWindow(s, d, a, b);
        default: return zf::sampleWindow(pelSizeOf(op), s, d, a, b);
    }
}

void pixels(int op, zf::Memory& m, const qimg_window& s, const qimg_window& d, int32_t a, int32_t b,
            const zf::Box& region) {
    switch (op) {
        case kExpand: zf::expandPixels(m, s, d, a, b, region); break;
        case kTranspose: zf::transposePixels(m, s, d, region); break;
        case kSpatialAvg: zf::spatialAvgPixels(m, s, d, a, b, region); break;
        default: zf::samplePixels(m, s, d, a, b, region); break;
    }
}

// The query's answer: its status, and whether and what it writes.
struct Answer {
    int32_t status = 0;
    bool writes = false;
    zf::Box rect{0, 0, 0, 0};
};

Answer query(int op, const qimg_image& src, const qimg_image& dst, int32_t a, int32_t b) {
    Answer q;
    if (!src.bound) {
        q.status = QIP_E_UNBOUND;
        return q;
    }
    qimg_window sw{}, dw{};
    if ((q.status = qimg_windowConst_init(&sw, &src)) < 0) return q;
    const bool bound = dst.bound != 0;
    if (op == kSpatialAvg && bound && (q.status = qimg_windowConst_init(&dw, &dst)) < 0) return q;
    zf::Box r{};
    const bool ok = op == kExpand ? a != 0 && b != 0 && zf::boxFits(r = zf::scaled(zf::boxOf(sw), a, b))
                                  : zf::wholeBlocks(zf::boxOf(sw), a, b, &r);
    if (!ok) {
        q.status = argStatus(op);
        return q;
    }
    q.writes = true;
    q.rect = r;
    if (!bound) return q;
    if (op != kSpatialAvg && (q.status = qimg_windowConst_init(&dw, &dst)) < 0) return q;
    q.rect = zf::meet(r, zf::boxOf(dw));
    if (op == kSpatialAvg && !q.rect.empty() && !zf::boxFits(zf::scaled(q.rect, a, b))) q.status = argStatus(op);
    return q;
}

void linearMap(int op, int32_t a, int32_t b, double m[6]) {
    const double ia = 1.0 / static_cast<double>(a), ib = 1.0 / static_cast<double>(b);
    switch (op) {
        case kExpand: m[0] = a, m[1] = 0, m[2] = 0, m[3] = b, m[4] = 0, m[5] = 0; break;
        case kTranspose: m[0] = 0, m[1] = 1, m[2] = 1, m[3] = 0, m[4] = 0, m[5] = 0; break;
        case kSpatialAvg: m[0] = ia, m[1] = 0, m[2] = 0, m[3] = ib, m[4] = 0.5 * ia, m[5] = 0.5 * ib; break;
        default:
            m[0] = ia, m[1] = 0, m[2] = 0, m[3] = ib;
            m[4] = a % 2 == 0 ? 0.5 * ia : 0.0;
            m[5] = b % 2 == 0 ? 0.5 * ib : 0.0;
    }
}

// f after s.
qmath_xformLinear compose(const double f[6], const qmath_xformLinear& s) {
    qmath_xformLinear r;
    r.m11 = f[0] * s.m11 + f[1] * s.m21;
    r.m12 = f[0] * s.m12 + f[1] * s.m22;
    r.m21 = f[2] * s.m11 + f[3] * s.m21;
    r.m22 = f[2] * s.m12 + f[3] * s.m22;
    r.tx = f[0] * s.tx + f[1] * s.ty + f[4];
    r.ty = f[2] * s.tx + f[3] * s.ty + f[5];
    return r;
}

bool near(double p, double q) { return std::fabs(p - q) <= 1e-12 * std::max(1.0, std::fabs(q)); }
bool sameXform(const qmath_xformLinear& p, const qmath_xformLinear& q, bool exact) {
    if (exact)
        return p.m11 == q.m11 && p.m12 == q.m12 && p.m21 == q.m21 && p.m22 == q.m22 && p.tx == q.tx && p.ty == q.ty;
    return near(p.m11, q.m11) && near(p.m12, q.m12) && near(p.m21, q.m21) && near(p.m22, q.m22) && near(p.tx, q.tx) &&
           near(p.ty, q.ty);
}

// Every field but the image-from-client transform.
bool sameImage(const qimg_image& p, const qimg_image& q) {
    return p.offsetX == q.offsetX && p.offsetY == q.offsetY && p.width == q.width && p.height == q.height &&
           p.stride == q.stride && p.pelSize == q.pelSize && p.data == q.data && p.owned == q.owned &&
           p.bound == q.bound;
}

const qmath_xformLinear kSourceXforms[] = {
    {1, 0, 0, 1, 0, 0}, {2, 0, 0, 3, 1, -1}, {0.5, 0.25, -0.75, 2, 3, -7}, {0, 1, 1, 0, 5, 5}};
const qmath_xformLinear kDestinationXform{4, 0, 0, 5, 11, 13};

// An image over w x h pixels of the buffer from (col, row); upside down (a
// negative stride) when flip is set.
void bindOn(qimg_image* img, zf::Buffer& buffer, int32_t pelSize, int32_t col, int32_t row, int32_t w, int32_t h,
            bool flip) {
    flip = flip && h > 0;
    void* first = flip ? buffer.at(col, row + h - 1) : buffer.at(col, row);
    zf::require(qimg_image_assignExternal(img, pelSize, w, h, flip ? -buffer.stride() : buffer.stride(), first) == 0,
                "binding");
}

int32_t nearCoordinate(zf::Input& in, int64_t centre) {
    return static_cast<int32_t>(zf::clamp32(centre + in.small(-8, 8)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    const int op = mode % kOps;
    zf::usePortableKernels(mode & 64);
    const int32_t a = in.factor(), b = in.factor();
    const int32_t pel = pelSizeOf(op);

    // The source: a sub-rectangle of a larger buffer.
    const bool sourceBound = in.byte() % 16 != 0;
    const int32_t sourcePel = in.byte() % 8 == 0 ? 3 - pel : pel;
    const bool flipSource = in.byte() % 4 == 0;
    const int32_t w = in.small(0, 16), h = in.small(0, 16);
    const int32_t sx = in.coordinate(40), sy = in.coordinate(40);
    const int32_t col = in.small(0, 3), row = in.small(0, 3);
    const int32_t cols = col + w + in.small(0, 12), rows = row + h + in.small(0, 12);
    zf::Buffer sourceBuffer(cols, rows, sourcePel, cols + in.small(0, 5), in.byte() * 2654435761u);
    qimg_image src;
    qimg_image_construct(&src);
    if (sourceBound) bindOn(&src, sourceBuffer, sourcePel, col, row, w, h, flipSource);
    src.offsetX = sx;
    src.offsetY = sy;
    src.imageFromClient = kSourceXforms[in.byte() % 4];

    // The destination.
    enum Kind { kUnbound, kSeparate, kSame, kShared };
    const uint8_t k = in.byte() % 8;
    const Kind kind = k < 3 ? kUnbound : k < 6 ? kSeparate : k == 6 ? kSame : kShared;
    std::unique_ptr<zf::Buffer> destinationBuffer;
    qimg_image dstRecord;
    qimg_image_construct(&dstRecord);
    qimg_image* dst = kind == kSame ? &src : &dstRecord;
    if (kind == kSeparate || kind == kShared) {
        int64_t cx, cy;  // where the region is likely to be
        if (op == kExpand) {
            cx = int64_t{a} * sx, cy = int64_t{b} * sy;
        } else if (op == kTranspose) {
            cx = sy, cy = sx;
        } else {
            cx = a > 0 ? zf::floorDiv(sx, a) : sx, cy = b > 0 ? zf::floorDiv(sy, b) : sy;
        }
        const bool far = in.byte() % 4 == 0;
        const int32_t dx = far ? in.coordinate(64) : nearCoordinate(in, cx);
        const int32_t dy = far ? in.coordinate(64) : nearCoordinate(in, cy);
        const bool flip = in.byte() % 4 == 0;
        if (kind == kSeparate) {
            const int32_t destinationPel = in.byte() % 8 == 0 ? 3 - pel : pel;
            const int32_t dw = in.small(0, 24), dh = in.small(0, 24);
            destinationBuffer = std::make_unique<zf::Buffer>(dw + 2, dh + 2, destinationPel, dw + 2 + in.small(0, 5),
                                                             in.byte() * 40503u + 1u);
            bindOn(&dstRecord, *destinationBuffer, destinationPel, 1, 1, dw, dh, flip);
        } else {
            const int32_t c2 = in.small(0, cols), r2 = in.small(0, rows);
            const int32_t dw = in.small(0, cols - c2), dh = in.small(0, rows - r2);
            bindOn(&dstRecord, sourceBuffer, sourcePel, c2, r2, dw, dh, flip);
        }
        dstRecord.offsetX = dx;
        dstRecord.offsetY = dy;
    }
    if (kind != kSame) dstRecord.imageFromClient = kDestinationXform;

    // The model.
    int32_t expected = 0;
    zf::Outcome outcome;
    bool allocates = false;
    zf::Box newRect{0, 0, 0, 0};
    qimg_window sw{}, dw{};
    std::unique_ptr<zf::Buffer> scratch;  // stands for an unbound destination's new buffer
    if (!sourceBound) {
        expected = QIP_E_UNBOUND;
    } else if ((expected = qimg_windowConst_init(&sw, &src)) >= 0) {
        bool ready = true;
        if (kind == kUnbound) {
            if (!unboundRect(op, sw, a, b, &newRect)) {
                expected = argStatus(op);
                ready = false;
            } else {
                if (newRect.w * newRect.h * sourcePel > kAllocationLimit) return 0;
                allocates = true;
                const auto nw = static_cast<int32_t>(newRect.w), nh = static_cast<int32_t>(newRect.h);
                scratch = std::make_unique<zf::Buffer>(nw, nh, sourcePel, nw, 0u);
                dw = scratch->window(0, 0, nw, nh, static_cast<int32_t>(newRect.x), static_cast<int32_t>(newRect.y));
            }
        } else if ((expected = qimg_windowConst_init(&dw, dst)) < 0) {
            ready = false;
        }
        if (ready) {
            outcome = core(op, sw, dw, a, b);
            expected = outcome.status;
        }
    }
    if (zf::verbose()) {
        std::fprintf(stderr, "op %d factors %d, %d, destination kind %d\n", op, a, b, static_cast<int>(kind));
        zf::describe("source window", sw);
        zf::describe("destination window", dw);
    }

    std::vector<const zf::Buffer*> buffers{&sourceBuffer};
    if (destinationBuffer) buffers.push_back(destinationBuffer.get());
    if (scratch) buffers.push_back(scratch.get());
    zf::Memory memory(buffers);
    const qimg_image src0 = src, dst0 = *dst;
    const int64_t live = zemtest_liveAllocations();

    // The query first: it answers as modelled and changes nothing.
    qstd_rect32 out{77, 77, 77, 77};
    Answer q;
    if (op != kTranspose) {
        q = query(op, src, *dst, a, b);
        const int32_t qs = callQuery(op, &src, dst, a, b, &out);
        if (zf::verbose())
            std::fprintf(stderr, "query %08x {%d, %d, %d, %d}, modelled %08x\n", static_cast<unsigned>(qs), out.x,
                         out.y, out.width, out.height, static_cast<unsigned>(q.status));
        zf::require(qs == q.status, "query status");
        const zf::Box answered{out.x, out.y, out.width, out.height};
        const zf::Box want = q.writes ? q.rect : zf::Box{77, 77, 77, 77};
        zf::require(answered.x == want.x && answered.y == want.y && answered.w == want.w && answered.h == want.h,
                    "query rectangle");
        zf::require(sameImage(src, src0) && sameImage(*dst, dst0) && memory.unchanged(),
                    "the query changed something");
    }

    const int32_t status = callEntry(op, &src, dst, a, b);
    if (zf::verbose())
        std::fprintf(stderr, "status %08x, modelled %08x\n", static_cast<unsigned>(status),
                     static_cast<unsigned>(expected));
    for (const zf::Buffer* buffer : buffers) zf::require(buffer->guardsIntact(), "guard bytes");
    zf::require(status == expected, "status");
    const bool served = status >= 0;
    const bool processed = served && outcome.processed;

    // Records: the source's never changes (but for its transform when it is
    // also the destination); a bound destination keeps its own; an unbound
    // one becomes the modelled image once the call got that far.
    zf::require(sameImage(src, src0), "source record");
    if (kind != kSame) zf::require(sameXform(src.imageFromClient, src0.imageFromClient, true), "source transform");
    if (kind == kUnbound && allocates) {
        zf::require(dst->bound && dst->pelSize == sourcePel && dst->offsetX == newRect.x &&
                        dst->offsetY == newRect.y && dst->width == newRect.w && dst->height == newRect.h,
                    "new destination");
    } else {
        zf::require(sameImage(*dst, dst0), "destination record");
    }
    double map[6];
    linearMap(op, a, b, map);
    zf::require(processed ? sameXform(dst->imageFromClient, compose(map, src0.imageFromClient), false)
                          : sameXform(dst->imageFromClient, dst0.imageFromClient, true),
                "destination transform");

    // Pixels.
    if (processed) pixels(op, memory, sw, dw, a, b, outcome.region);
    for (size_t i = 0; i + (scratch ? 1 : 0) < buffers.size(); ++i)
        zf::require(memory.asExpected(i), served ? "pixels" : "a refusal changed pixels");
    if (scratch && served && !newRect.empty()) {
        qimg_window made{};
        zf::require(qimg_windowConst_init(&made, dst) == 0, "new destination window");
        for (int64_t Y = newRect.y; Y < newRect.y + newRect.h; ++Y)
            for (int64_t X = newRect.x; X < newRect.x + newRect.w; ++X)
                for (int32_t byte = 0; byte < sourcePel; ++byte) {
                    const auto* got = reinterpret_cast<const uint8_t*>(zf::pixelAddress(made, X, Y) + byte);
                    zf::require(*got == memory.expected(zf::pixelAddress(dw, X, Y) + byte), "new destination pixels");
                }
    }
    // The query told the region the call wrote.
    if (processed && op != kTranspose && q.status >= 0) {
        const zf::Box& r = outcome.region;
        zf::require(out.x == r.x && out.y == r.y && out.width == r.w && out.height == r.h, "query and region");
    }

    if (kind != kSame) qimg_image_destruct(&dstRecord);
    qimg_image_destruct(&src);
    zf::require(zemtest_liveAllocations() == live, "allocations");
    return 0;
}
