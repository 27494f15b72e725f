// The colour library's entry points: each runs its colour member on the
// calling thread.
#include <zempelc/zempelc_colour.h>

#include "colour.h"

// Exports the colour members with C linkage, most as an image form and a window form. Each
// function hands its arguments on in the caller's order, with a null last argument, and returns
// the int32_t it gets back. Nothing is tested or stored here, so a null pointer or bad factor
// reaches the inner call as given.
extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelExpand8(const qimg_image* source, qimg_image* destination,
                                                      int32_t channels, int32_t a, int32_t b) {
    return pelcExpandImage(source, destination, channels, a, b, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelExpandWindow8(const qimg_window* source, qimg_window* destination,
                                                            int32_t channels, int32_t a, int32_t b) {
    return pelcExpandWindow(source, destination, channels, a, b, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelTranspose8(const qimg_image* source, qimg_image* destination,
                                                         int32_t channels) {
    // The pixel at row r, column c lands at row c, column r, moved whole, so a 5 by 3 source fills
    // a 3 by 5 destination.
    return pelcTransposeImage(source, destination, channels, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                               int32_t channels) {
    return pelcTransposeWindow(source, destination, channels, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelSample8(const qimg_image* source, qimg_image* destination,
                                                      int32_t channels, int32_t xStep, int32_t yStep) {
    return pelcSampleImage(source, destination, 1, channels, xStep, yStep, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelSample16(const qimg_image* source, qimg_image* destination,
                                                       int32_t channels, int32_t xStep, int32_t yStep) {
    // The 2 is the bytes per channel: 3 channels make a 6-byte pixel, 4 an 8-byte one. It sits
    // before channels, and swapping the two integers would still compile.
    return pelcSampleImage(source, destination, 2, channels, xStep, yStep, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelSampleWindow8(const qimg_window* source, qimg_window* destination,
                                                            int32_t channels, int32_t xStep, int32_t yStep) {
    return pelcSampleWindow(source, destination, 1, channels, xStep, yStep, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelSampleWindow16(const qimg_window* source, qimg_window* destination,
                                                             int32_t channels, int32_t xStep, int32_t yStep) {
    return pelcSampleWindow(source, destination, 2, channels, xStep, yStep, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelSpatialAvg8(const qimg_image* source, qimg_image* destination,
                                                          int32_t channels, int32_t a, int32_t b) {
    // In the portable kernel a * b picks the sum's width: up to 16843009 pixels of 255 fit 32
    // bits, and larger blocks sum in 64.
    return pelcSpatialAvgImage(source, destination, channels, a, b, nullptr);
}

extern "C" ZEMPELC_COLOUR_API int32_t qipc_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination,
                                                                int32_t channels, int32_t a, int32_t b) {
    // Window strides count pixels, not bytes: stride 100 with 3 channels steps 300 bytes a row.
    return pelcSpatialAvgWindow(source, destination, channels, a, b, nullptr);
}
