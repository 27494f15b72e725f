// The slots for accelerated Sample kernels, one per member. None is present:
// both decline, and the gate runs the portable kernel.
#include <zempelc/zempelc.h>

#include "sample.h"

int32_t pelSampleAccel8(const qimg_window* /*source*/, qimg_window* /*destination*/, int32_t /*xStep*/,
                        int32_t /*yStep*/) {
    return QIP_E_NO_ACCEL;
}

int32_t pelSampleAccel16(const qimg_window* /*source*/, qimg_window* /*destination*/, int32_t /*xStep*/,
                         int32_t /*yStep*/) {
    return QIP_E_NO_ACCEL;
}
