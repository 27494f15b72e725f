// Fuzzes qip_pelExpandWindow8 and pelExpandWindowCore8 on the accelerated and
// the portable kernel: the input chooses the factors (zero, negative and huge
// ones included), two windows (one buffer or two, either way up, as
// sub-images, wrong pixel sizes, negative extents) and their image positions,
// near the enlarged source or near the 32-bit limits. Oracle: the per-pixel
// model. The status; on success destination pixel (X, Y) of the region holds
// source pixel (floor(X / a), floor(Y / b)) as it was before the call and no
// other byte changed; windows whose pixels meet are refused and a refusal
// changes nothing; records, source and guards untouched.
//
// Huge factors are run like any other: a region off whole blocks is painted
// in place, so a call costs the pixels it writes.
#include "expand/expand.h"
#include "model.h"
#include "pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    zf::usePortableKernels(mode & 64);
    const int32_t a = in.factor(), b = in.factor();
    const int32_t sw = in.small(0, 16), sh = in.small(0, 16), dw = in.small(0, 48), dh = in.small(0, 48);
    const int32_t sx = in.coordinate(24), sy = in.coordinate(24);
    const bool near = (mode >> 3) % 4 != 0;
    const int32_t dx = near ? static_cast<int32_t>(zf::clamp32(int64_t{a} * sx + in.small(-12, 12)))
                            : in.coordinate(80);
    const int32_t dy = near ? static_cast<int32_t>(zf::clamp32(int64_t{b} * sy + in.small(-12, 12)))
                            : in.coordinate(80);
    zf::Pair p = zf::choosePair(in, 1, sw, sh, sx, sy, dw, dh, dx, dy);
    zf::describe("source", p.s);
    zf::describe("destination", p.d);

    const zf::ExpandPlan plan = zf::expandWindow(p.s, p.d, a, b);
    zf::Memory memory(p.buffers());
    const qimg_window s0 = p.s, d0 = p.d;
    int32_t processed = -1;
    const int32_t status = mode & 2 ? pelExpandWindowCore8(&p.s, &p.d, a, b, &processed)
                                    : qip_pelExpandWindow8(&p.s, &p.d, a, b);

    zf::require(zf::sameRecord(p.s, s0) && zf::sameRecord(p.d, d0), "records");
    for (const zf::Buffer* buffer : p.buffers()) zf::require(buffer->guardsIntact(), "guard bytes");
    if (processed != -1) {
        // 1 once a non-empty region was found, also when the overlap check refuses after that.
        zf::require(processed == (plan.outcome.processed && (status >= 0 || status == QFAM_E_OVERLAP) ? 1 : 0),
                    "processed");
    }
    zf::judge(status, plan.outcome, memory,
              [&](zf::Memory& m) { zf::expandPixels(m, s0, d0, a, b, plan.outcome.region); });
    return 0;
}
