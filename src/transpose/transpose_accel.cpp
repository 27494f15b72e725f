// The slot for an accelerated Transpose kernel. None is present: it declines,
// and the gate runs the portable kernel.
#include <zempelc/zempelc.h>

#include "transpose.h"

int32_t pelTransposeAccel8(int32_t /*width*/, int32_t /*height*/, int32_t /*srcStride*/, int32_t /*dstStride*/,
                           const unsigned char* /*src*/, unsigned char* /*dst*/) {
    return QIP_E_NO_ACCEL;
}
