// The slot for an accelerated Expand kernel. None is present: it declines,
// and the gate runs the portable kernel.
#include "expand.h"

#include <zempelc/zempelc.h>

int32_t pelExpandAccel8(const qimg_window* /*source*/, qimg_window* /*destination*/, int32_t /*a*/, int32_t /*b*/) {
    return QIP_E_NO_ACCEL;
}
