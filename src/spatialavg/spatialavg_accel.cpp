// The slot for an accelerated Spatial-average kernel. None is present: it
// declines, and the gate runs the portable kernel.
#include <zempelc/zempelc.h>

#include "spatialavg.h"

int32_t pelSpatialAvgAccel8(const qimg_window* /*source*/, qimg_window* /*destination*/, int32_t /*a*/,
                            int32_t /*b*/) {
    return QIP_E_NO_ACCEL;
}
