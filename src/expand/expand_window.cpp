// Expand window operation. Works out the region R (`region`) that the
// enlarged source covers in the destination window, the source pixels B
// (`blocks`) whose blocks meet R and those blocks D (`covering`), refuses
// windows whose pixels share a byte, and writes R straight into the
// destination. R is cut at block edges into at most three spans across and
// three down: a partial block at either end and the whole blocks between.
// Each of the (at most nine) pieces is itself an Expand of its source pixels,
// by the factors of its spans, so the kernel paints every piece in place and
// nothing is allocated, however large the factors.
#include <zempelc/zempelc.h>

#include <algorithm>

#include "../frame/checked.h"
#include "../frame/cleanup.h"
#include "../frame/compiler.h"
#include "../frame/gate.h"
#include "../frame/run.h"
#include "../frame/status.h"
#include "../frame/window.h"
#include "expand.h"
#include "expand_accel.h"

namespace {

// v / f in double precision. For a power of two f the product with its
// reciprocal, which doubles hold exactly, is the same number without a
// division.
double quotient(int64_t v, int32_t f) {
    if ((f & (f - 1)) != 0) return static_cast<double>(v) / f;
    static const double kReciprocal[31] = {1.0,     0x1p-1,  0x1p-2,  0x1p-3,  0x1p-4,  0x1p-5,  0x1p-6,  0x1p-7,
                                           0x1p-8,  0x1p-9,  0x1p-10, 0x1p-11, 0x1p-12, 0x1p-13, 0x1p-14, 0x1p-15,
                                           0x1p-16, 0x1p-17, 0x1p-18, 0x1p-19, 0x1p-20, 0x1p-21, 0x1p-22, 0x1p-23,
                                           0x1p-24, 0x1p-25, 0x1p-26, 0x1p-27, 0x1p-28, 0x1p-29, 0x1p-30};
    return static_cast<double>(v) * kReciprocal[pelTrailingZeros32(static_cast<uint32_t>(f))];
}

// A stretch of R along one axis: `length` destination pixels from `start`,
// made from `count` source pixels from `source`, each `factor` wide.
struct Span {
    int64_t start, length, source, count;
    int32_t factor;
};

// Cuts [lo, lo + length) at the edges of blocks of f pixels: the part of a
// block at the start, the whole blocks, the part of a block at the end, each
// left out when empty; a stretch inside one block is one span. headBlock and
// tailBlock are the blocks holding the first and the last pixel (the first
// and last column or row of `blocks`), so no division is needed here.
// Returns the number of spans. Block edges are formed in 64 bits: next to a
// partial block they may lie beyond the 32-bit range.
int cutAtBlocks(int64_t lo, int64_t length, int32_t f, int64_t headBlock, int64_t tailBlock, Span spans[3]) {
    const int64_t hi = lo + length;
    // Whole blocks firstWhole .. endWhole - 1.
    const int64_t firstWhole = headBlock * f == lo ? headBlock : headBlock + 1;
    const int64_t endWhole = (tailBlock + 1) * f == hi ? tailBlock + 1 : tailBlock;
    const int64_t wholeStart = std::min(hi, firstWhole * f);
    const int64_t wholeEnd = std::max(wholeStart, endWhole * f);
    int n = 0;
    if (wholeStart > lo) spans[n++] = Span{lo, wholeStart - lo, headBlock, 1, static_cast<int32_t>(wholeStart - lo)};
    if (wholeEnd > wholeStart)
        spans[n++] = Span{wholeStart, wholeEnd - wholeStart, firstWhole, endWhole - firstWhole, f};
    if (hi > wholeEnd) spans[n++] = Span{wholeEnd, hi - wholeEnd, tailBlock, 1, static_cast<int32_t>(hi - wholeEnd)};
    return n;
}

// The part of window w of the given size whose first pixel
// has image coordinates (x, y); it lies inside w.
qimg_window pieceOf(const qimg_window& w, int64_t x, int64_t y, int64_t width, int64_t height) {
    const int64_t dx = x - w.x, dy = y - w.y;
    // Field by field: cheaper than copying the record and then changing most of it.
    qimg_window piece;
    piece.width = static_cast<int32_t>(width);
    piece.height = static_cast<int32_t>(height);
    piece.x = static_cast<int32_t>(x);
    piece.y = static_cast<int32_t>(y);
    piece.rootX = static_cast<int32_t>(w.rootX + dx);
    piece.rootY = static_cast<int32_t>(w.rootY + dy);
    piece.owner = w.owner;
    piece.stride = w.stride;
    piece.data = static_cast<unsigned char*>(w.data) + w.pelSize * (dy * w.stride + dx);
    piece.pelSize = w.pelSize;
    return piece;
}

// R cut into pieces: the spans across times the spans down.
struct Pieces {
    const PelExpandMember* member;
    const qimg_window* source;
    const qimg_window* destination;
    Span across[3], down[3];
    int nAcross, nDown;
};

// Runs `kernel` on each piece, top to bottom and left to right, until one
// answers negative; the answer is that of the last piece run.
template <class Kernel>
int32_t paint(const Pieces& p, Kernel&& kernel) {
    int32_t status = 0;
    // cppcheck-suppress uninitvar ; nDown and nAcross are set by the caller, only the spans they count are read
    for (int i = 0; i < p.nDown; ++i)
        for (int j = 0; j < p.nAcross; ++j) {
            const Span& u = p.across[j];
            const Span& v = p.down[i];
            const qimg_window from = pieceOf(*p.source, u.source, v.source, u.count, v.count);
            qimg_window to = pieceOf(*p.destination, u.start, v.start, u.length, v.length);
            if (pelFailed(status = kernel(&from, &to, u.factor, v.factor))) return status;
        }
    return status;
}

// A piece through a runner: bands of source rows, each writing whole block
// rows of the destination, with the stores chosen for the whole piece.
int32_t runInBands(const PelKernelRun& run, const PelExpandMember& member, const qimg_window* source,
                   qimg_window* destination, int32_t a, int32_t b) {
    const bool inhibited = pelGateInhibited(member.routine);
    const PelExpandStores stores = member.storesFor(source->width, source->height, a, b);
    const double traffic = static_cast<double>(source->width) * source->height * member.pelSize *
                           (1.0 + static_cast<double>(a) * b);
    return pelRunRows(run, source->height, traffic, [&](int32_t first, int32_t count) {
        const qimg_window s = pelWindowRows(*source, first, count);
        qimg_window d = pelWindowRows(*destination, int64_t{b} * first, int64_t{b} * count);
        return pelGateDecided(
            inhibited, [&] { return member.accel(&s, &d, a, b, stores); },
            [&] { return member.kernel(&s, &d, a, b); });
    });
}

// One gate run for all pieces: an accelerated entry that declines does so on
// the first piece, before it has written anything.
int32_t runGate(const Pieces& p, const PelKernelRun* run) {
    const PelExpandMember& member = *p.member;
    if (run) {
        return paint(p, [run, &member](const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
            return runInBands(*run, member, s, d, a, b);
        });
    }
    const auto accel = [&member](const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
        return member.accel(s, d, a, b, member.storesFor(s->width, s->height, a, b));
    };
    return pelGate(
        member.routine, [&] { return paint(p, accel); }, [&] { return paint(p, member.kernel); });
}

int32_t runWhole(const PelExpandMember& member, const qimg_window* from, qimg_window* to, int32_t a, int32_t b,
                 const PelKernelRun* run) {
    if (run) return runInBands(*run, member, from, to, a, b);
    return pelGate(
        member.routine,
        [&] { return member.accel(from, to, a, b, member.storesFor(from->width, from->height, a, b)); },
        [&] { return member.kernel(from, to, a, b); });
}

// The 8-bit member: with the stores chosen by the source's size, its
// accelerated entry does what pelExpandAccel8 does.
constexpr PelExpandMember kMember8{1, L"qip_pelExpand", pelExpandStoresFor8, pelExpandAccelUsing8, pelExpandKernel8};

}  // namespace

int32_t pelExpandWindowCoreOf(const PelExpandMember& member, const qimg_window* source, qimg_window* destination,
                              int32_t a, int32_t b, int32_t* processed, const PelKernelRun* run) {
    int32_t status = 0;
    PelCleanupList<1> cleanup;  // nothing is ever registered
    *processed = 0;
    qstd_rect32 sourceRect{};
    qstd_rect32 region{};
    qstd_rect32 scaled{};

    do {
        if (a < 1 || b < 1) {
            status = QIP_E_EXPAND_ARG;
            break;
        }
        if (pelFailed(status = qimg_windowConst_getWindow(source, &sourceRect))) break;
        if (pelFailed(status = qimg_window_getWindow(destination, &region))) break;
        if (source->pelSize != member.pelSize || destination->pelSize != member.pelSize ||
            !pelRectUsable(sourceRect) || !pelRectUsable(region) || !pelScaleRect(sourceRect, a, b, &scaled)) {
            status = QIP_E_EXPAND_ARG;
            break;
        }
        if (pelFailed(status = qstd_rect32_intersect(&region, &scaled))) break;
        if (region.width == 0 || region.height == 0) break;

        // Outward-rounded exact quotients; doubles hold them exactly enough
        // that no non-integer quotient rounds onto an integer.
        qstd_rect32 blocks{};
        blocks.x = qmath_double_floor(quotient(region.x, a));
        blocks.y = qmath_double_floor(quotient(region.y, b));
        blocks.width = qmath_double_ceil(quotient(int64_t{region.x} + region.width, a)) - blocks.x;
        blocks.height = qmath_double_ceil(quotient(int64_t{region.y} + region.height, b)) - blocks.y;
        // The blocks lie inside the source window, so `covering` lies inside
        // `scaled` and fits.
        const qstd_rect32 covering{a * blocks.x, b * blocks.y, a * blocks.width, b * blocks.height};

        qimg_window sourceCopy = pelWindowCopy(*source);
        qimg_window destinationCopy = pelWindowCopy(*destination);
        *processed = 1;
        int32_t unused = 0;
        if (pelFailed(status = qimg_windowConst_windowRect(&sourceCopy, &blocks, &unused))) break;
        if (pelFailed(status = qimg_window_windowRect(&destinationCopy, &covering, &unused))) break;
        if (pelFailed(status = qip_pelfunc_checkMemoryOverlap(&sourceCopy, &destinationCopy))) break;

        // On whole blocks (the usual call) the region is one piece: the
        // blocks into the region, by the factors, which are the two copies
        // as restricted above (both rectangles lie inside their windows, so
        // nothing was clipped).
        if (covering.x == region.x && covering.y == region.y && covering.width == region.width &&
            covering.height == region.height) {
            status = runWhole(member, &sourceCopy, &destinationCopy, a, b, run);
            break;
        }

        // Off whole blocks, up to nine pieces. Each source pixel of a piece
        // lies in `blocks`, each destination pixel in `region`, so the check
        // above covers every read and write. The spans are filled by
        // cutAtBlocks; only the first nAcross and nDown are read.
        Pieces pieces;
        pieces.member = &member;
        pieces.source = source;
        pieces.destination = destination;
        pieces.nAcross = cutAtBlocks(region.x, region.width, a, blocks.x, int64_t{blocks.x} + blocks.width - 1,
                                     pieces.across);
        pieces.nDown = cutAtBlocks(region.y, region.height, b, blocks.y, int64_t{blocks.y} + blocks.height - 1,
                                   pieces.down);
        status = runGate(pieces, run);
    } while (false);

    return cleanup.end(&status);
}

int32_t pelExpandWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             int32_t* processed, const PelKernelRun* run) {
    return pelExpandWindowCoreOf(kMember8, source, destination, a, b, processed, run);
}

extern "C" ZEMPELC_API int32_t qip_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                    int32_t b) {
    int32_t processed = 0;
    return pelExpandWindowCore8(source, destination, a, b, &processed);
}
