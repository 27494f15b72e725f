// The image-level frame shared by the five image entries: check the source,
// give an unbound destination its buffer and offset, run the operation's
// window operation on windows over both images, then set the destination's
// image-from-client transform to the operation's map after the source's.
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun;

struct PelFrameOperation {
    // Offset (x, y) and size an unbound destination gets from the source
    // window; a negative status refuses the call before any allocation.
    int32_t (*unboundRect)(const qimg_window& source, int32_t a, int32_t b, qstd_rect32* out);
    // The window operation; *processed is 1 once a non-empty region was found.
    int32_t (*windowCore)(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                          int32_t* processed, const PelKernelRun* run);
    // The operation's map: m11, m12, m21, m22, tx, ty.
    void (*linearMap)(int32_t a, int32_t b, double m[6]);
    // Copy all the source's transforms to the destination first (Transpose).
    bool copyXformsFirst;
};

// The window operation gets `run` (null: the kernel runs on this thread).
int32_t pelImageFrame(const PelFrameOperation& operation, const qimg_image* source, qimg_image* destination, int32_t a,
                      int32_t b, const PelKernelRun* run = nullptr);
