// Expand: pixel replication by integer factors (internal interface).
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun;
enum class PelExpandStores;  // expand_accel.h

// What tells the members apart (the 8-bit one here, the interleaved colour
// ones in the colour library): pixel size, the routine name given to the
// optimization hook, the accelerated entry with the stores chosen for a
// whole call, and the portable kernel.
using PelExpandKernelFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);
struct PelExpandMember {
    int32_t pelSize;
    const wchar_t* routine;
    PelExpandStores (*storesFor)(int32_t width, int32_t height, int32_t a, int32_t b);
    int32_t (*accel)(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
    PelExpandKernelFn kernel;
};

// The window operation of any member (below for this library's).
int32_t pelExpandWindowCoreOf(const PelExpandMember& member, const qimg_window* source, qimg_window* destination,
                              int32_t a, int32_t b, int32_t* processed, const PelKernelRun* run);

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
// The same for pixels of N bytes (2 to 4: the colour members), each moved
// whole.
template <int N>
int32_t pelExpandKernelOf(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

// The accelerated entry tried first by the gate; same inputs as the kernel.
int32_t pelExpandAccel8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

// The image-level call, the window operation getting `run`.
int32_t pelExpandImage8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                        const PelKernelRun* run);

// Size and offset of an unbound destination: the source enlarged by (a, b);
// refused for a source whose pixels are not pelSize bytes.
int32_t pelExpandUnboundRectOf(const qimg_window& source, int32_t a, int32_t b, int32_t pelSize, qstd_rect32* out);
inline int32_t pelExpandUnboundRect(const qimg_window& source, int32_t a, int32_t b, qstd_rect32* out) {
    return pelExpandUnboundRectOf(source, a, b, 1, out);
}

// The image-level map of Expand by (a, b): m11, m12, m21, m22, tx, ty.
void pelExpandMap(int32_t a, int32_t b, double m[6]);
