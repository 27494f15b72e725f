// The colour members' accelerated entries. They decline (QIP_E_NO_ACCEL)
// wherever this processor has no row function for the case, and the
// portable kernel runs.
#include <zempelc/zempelc.h>

#include "colour_kernels.h"

template <int N>
int32_t pelcExpandAccel(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores) {
    return QIP_E_NO_ACCEL;
}

template <int N>
int32_t pelcTransposeAccel(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*) {
    return QIP_E_NO_ACCEL;
}

template <int N>
int32_t pelcSampleAccel(const qimg_window*, qimg_window*, int32_t, int32_t) {
    return QIP_E_NO_ACCEL;
}

template <int C>
int32_t pelcSpatialAvgAccel(const qimg_window*, qimg_window*, int32_t, int32_t) {
    return QIP_E_NO_ACCEL;
}

template int32_t pelcExpandAccel<2>(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
template int32_t pelcExpandAccel<3>(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
template int32_t pelcExpandAccel<4>(const qimg_window*, qimg_window*, int32_t, int32_t, PelExpandStores);
template int32_t pelcTransposeAccel<2>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcTransposeAccel<3>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcTransposeAccel<4>(int32_t, int32_t, int32_t, int32_t, const unsigned char*, unsigned char*);
template int32_t pelcSampleAccel<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleAccel<4>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleAccel<6>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSampleAccel<8>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgAccel<2>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgAccel<3>(const qimg_window*, qimg_window*, int32_t, int32_t);
template int32_t pelcSpatialAvgAccel<4>(const qimg_window*, qimg_window*, int32_t, int32_t);
