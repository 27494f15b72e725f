// Expand: pixel replication by integer factors (internal interface).
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun;

// The window operation: writes the part of the destination window that the
// source window, enlarged by (a, b), covers. *processed becomes 1 once that
// part is known to be non-empty. A runner, when given, runs the kernel work.
int32_t pelExpandWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             int32_t* processed, const PelKernelRun* run);
inline int32_t pelExpandWindowCore8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                                    int32_t* processed) {
    return pelExpandWindowCore8(source, destination, a, b, processed, nullptr);
}

// The portable kernel: each of the source window's pixels becomes an a x b
// block; the destination must hold a*width columns and b*height rows.
int32_t pelExpandKernel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

// The accelerated entry tried first by the gate; same inputs as the kernel.
int32_t pelExpandAccel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

// The image-level call, the window operation getting `run`.
int32_t pelExpandImage8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                        const PelKernelRun* run);

// Size and offset of an unbound destination: the source enlarged by (a, b).
int32_t pelExpandUnboundRect(const qimg_window& source, int32_t a, int32_t b, qstd_rect32* out);
