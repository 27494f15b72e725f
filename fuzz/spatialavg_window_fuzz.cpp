// Fuzzes qip_pelSpatialAvgWindow8 and pelSpatialAvgWindowCore8: the input
// chooses the factors (zero, negative and huge ones included), two windows
// (one buffer or two, either way up, as sub-images, wrong pixel sizes,
// negative extents) and their image positions, near the source's blocks or
// near the 32-bit limits. Oracle: the per-pixel model. The status; on
// success destination pixel (u, v) of the region holds the truncated mean of
// source columns a*u .. a*u+a-1 and rows b*v .. b*v+b-1 as they were before
// the call, and no other byte changed. Windows sharing memory are always
// served (directly or through a temporary image) with the result separate
// buffers give; a refusal changes nothing; records and guards untouched.
#include "model.h"
#include "pair.h"
#include "spatialavg/spatialavg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    zf::usePortableKernels(mode & 64);
    const int32_t a = in.factor(), b = in.factor();
    const int32_t sw = in.small(0, 40), sh = in.small(0, 40), dw = in.small(0, 24), dh = in.small(0, 24);
    const int32_t sx = in.coordinate(40), sy = in.coordinate(40);
    const bool near = (mode >> 3) % 4 != 0 && a > 0 && b > 0;
    const int32_t dx = near ? static_cast<int32_t>(zf::floorDiv(sx, a) + in.small(-6, 6)) : in.coordinate(64);
    const int32_t dy = near ? static_cast<int32_t>(zf::floorDiv(sy, b) + in.small(-6, 6)) : in.coordinate(64);
    zf::Pair p = zf::choosePair(in, 1, sw, sh, sx, sy, dw, dh, dx, dy);
    zf::describe("source", p.s);
    zf::describe("destination", p.d);

    zf::Memory memory(p.buffers());
    const qimg_window s0 = p.s, d0 = p.d;
    const zf::Outcome expected = zf::spatialAvgWindow(p.s, p.d, a, b);
    int32_t processed = -1;
    const int32_t status = mode & 2 ? pelSpatialAvgWindowCore8(&p.s, &p.d, a, b, &processed)
                                    : qip_pelSpatialAvgWindow8(&p.s, &p.d, a, b);

    zf::require(zf::sameRecord(p.s, s0) && zf::sameRecord(p.d, d0), "records");
    for (const zf::Buffer* buffer : p.buffers()) zf::require(buffer->guardsIntact(), "guard bytes");
    if (processed != -1) zf::require(processed == (expected.processed && status >= 0 ? 1 : 0), "processed");
    zf::judge(status, expected, memory,
              [&](zf::Memory& m) { zf::spatialAvgPixels(m, s0, d0, a, b, expected.region); });
    return 0;
}
