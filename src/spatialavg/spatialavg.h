// Spatial average: block averaging of 8-bit pixels by integer factors
// (internal interface). Destination pixel (u, v) is the truncated mean of the
// source pixels of image columns a*u .. a*u+a-1 and rows b*v .. b*v+b-1; only
// blocks lying wholly inside the source window take part.
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun;

// What tells the members apart (the 8-bit one here, the interleaved colour
// ones of 2 to 4 channels in the colour library): pixel size (the channel
// count), the routine name given to the optimization hook, the accelerated
// entry and the portable kernel.
using PelSpatialAvgKernelFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);
struct PelSpatialAvgMember {
    int32_t pelSize;
    const wchar_t* routine;
    PelSpatialAvgKernelFn accel;
    PelSpatialAvgKernelFn kernel;
};

// The window operation of any member (below for this library's).
int32_t pelSpatialAvgWindowCoreOf(const PelSpatialAvgMember& member, const qimg_window* source,
                                  qimg_window* destination, int32_t a, int32_t b, int32_t* processed,
                                  const PelKernelRun* run);

// The window operation: averages the whole blocks of the source window into
// the part of the destination window they map to. *processed becomes 1 once
// that part is known to be non-empty (before any pixel is written). A
// runner, when given, runs the kernel work.
int32_t pelSpatialAvgWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                                 int32_t* processed, const PelKernelRun* run);
inline int32_t pelSpatialAvgWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                                        int32_t* processed) {
    return pelSpatialAvgWindowCore8(source, destination, a, b, processed, nullptr);
}

// The image-level call, the window operation getting `run`.
int32_t pelSpatialAvgImage8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                            const PelKernelRun* run);

// The regions one image-level call works on: destinationRegion = the whole
// blocks of the source window in destination coordinates, intersected with the
// destination window when destinationBound is non-zero (otherwise the
// destination window is not touched); sourceRegion = destinationRegion scaled
// by (a, b), or {0, 0, 0, 0} when destinationRegion is empty.
int32_t pelSpatialAvgRectCore8(const qimg_window* source, const qimg_window* destination, int32_t a, int32_t b,
                               int32_t destinationBound, qstd_rect32* sourceRegion, qstd_rect32* destinationRegion);

// The portable kernel: destination pixel (i, j) := truncated mean of the a x b
// block at source column j*a, row i*b. The loop counts come from the
// destination's width and height; the source must hold a*width columns and
// b*height rows. Rows outer, columns inner, each mean written right after its
// block was read (the window operation's placement test relies on this
// order). Always 0.
int32_t pelSpatialAvgKernel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

// The accelerated entry tried first by the gate; same inputs as the kernel.
int32_t pelSpatialAvgAccel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

// The temporary path (spatialavg_temporary.cpp): a temporary image of the
// region's size and offset of pelSize-byte pixels, and the copy of the
// temporary window (exactly the region) into the destination: the family's
// copy for 1-byte pixels, row by row for larger ones.
int32_t pelSpatialAvgTemporary(int32_t pelSize, const qstd_rect32& region, qimg_image* temporary);
int32_t pelSpatialAvgCopyOut(const qimg_window* from, qimg_window* to);

// The largest block area whose sums a 64-bit accumulator holds exactly.
constexpr uint64_t kPelSpatialAvgMaxArea = UINT64_MAX / 255;

// The image-level map of Spatial average by (a, b): m11, m12, m21, m22, tx, ty.
void pelSpatialAvgMap(int32_t a, int32_t b, double m[6]);
