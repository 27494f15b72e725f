// Fuzzes qip_pelTransposeWindow8 and pelTransposeWindowCore8: the input
// chooses two windows (sizes up to 40 so regions span several 16 x 16 tiles,
// image positions near each other's transposition or near the 32-bit
// limits, one buffer or two, either way up, as sub-images, wrong pixel sizes,
// negative extents). Oracle: the per-pixel model. The status; on success
// destination pixel (u, v) of the region holds source pixel (v, u) as it was
// before the call and no other byte changed; a refusal changes nothing;
// records, source and guards untouched. Windows whose pixels meet must be
// refused, and a call that is served must give what separate buffers give.
#include "model.h"
#include "pair.h"
#include "transpose/transpose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    zf::usePortableKernels(mode & 64);
    const int32_t sw = in.small(0, 40), sh = in.small(0, 40), dw = in.small(0, 40), dh = in.small(0, 40);
    const int32_t sx = in.coordinate(24), sy = in.coordinate(24);
    // Mostly near the transposed source position, so that regions are found.
    const bool near = mode % 4 != 0;
    const int32_t dx = near ? static_cast<int32_t>(zf::clamp32(int64_t{sy} + in.small(-12, 12))) : in.coordinate(64);
    const int32_t dy = near ? static_cast<int32_t>(zf::clamp32(int64_t{sx} + in.small(-12, 12))) : in.coordinate(64);
    zf::Pair p = zf::choosePair(in, 1, sw, sh, sx, sy, dw, dh, dx, dy);
    if (mode & 16) p.d = p.s;  // one record as both: never transposed in place

    zf::describe("source", p.s);
    zf::describe("destination", p.d);
    zf::Memory memory(p.buffers());
    const qimg_window s0 = p.s, d0 = p.d;
    const zf::Outcome expected = zf::transposeWindow(p.s, p.d);
    int32_t status;
    if (mode & 32) {
        int32_t empty = -1;
        status = pelTransposeWindowCore8(&p.s, &p.d, &empty);
        if (status >= 0) zf::require(empty == (expected.processed ? 0 : 1));
    } else {
        status = qip_pelTransposeWindow8(&p.s, &p.d);
    }

    zf::require(zf::sameRecord(p.s, s0) && zf::sameRecord(p.d, d0));
    for (const zf::Buffer* b : p.buffers()) zf::require(b->guardsIntact(), "guard bytes");
    zf::judge(status, expected, memory, [&](zf::Memory& m) { zf::transposePixels(m, s0, d0, expected.region); });
    return 0;
}
