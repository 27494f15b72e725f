/* A C99 caller of the colour library: an RGB image averaged 2 x 2 and
   sampled 2 x 2 by the colour calls, each channel checked against the
   single-channel call on that channel's plane; a bad channel count is
   refused. */
#include <zempelc/zempelc_colour.h>

#include <stdio.h>
#include <stdlib.h>

/* Enumerators are constant expressions in C, which the static array sizes need. The odd sizes
   leave one column and one row over when reduced by 2: 37 is 18 * 2 + 1 and 21 is 10 * 2 + 1. */
enum { kWidth = 37, kHeight = 21, kChannels = 3 };

/* The channel count comes before the two factors, the only difference from plane_fn. */
typedef int32_t (*colour_fn)(const qimg_image*, qimg_image*, int32_t, int32_t, int32_t);
typedef int32_t (*plane_fn)(const qimg_image*, qimg_image*, int32_t, int32_t);

/* Runs the colour call once, then copies each channel out of the interleaved pixels and runs the
   plane call on it. Returns 1 only if sizes and pixels agree for every channel. */
static int agrees(const qimg_image* source, const unsigned char* rgb, colour_fn colour, plane_fn plane) {
    static unsigned char channel[kWidth * kHeight];
    qimg_image out, planar, result;
    int32_t c, i, j;
    int ok = 1;
    qimg_image_construct(&out);
    if (colour(source, &out, kChannels, 2, 2) < 0) return 0;
    for (c = 0; c < kChannels && ok; ++c) {
        for (i = 0; i < kWidth * kHeight; ++i) channel[i] = rgb[i * kChannels + c];
        qimg_image_construct(&planar);
        qimg_image_construct(&result);
        /* The tests run left to right, so sizes are compared only after both calls succeed.
           Clearing ok also skips the pixel loop, which would otherwise read a result that may have
           no buffer. */
        if (qimg_image_assignExternal(&planar, 1, kWidth, kHeight, kWidth, channel) < 0 ||
            plane(&planar, &result, 2, 2) < 0 || result.width != out.width || result.height != out.height)
            ok = 0;
        for (i = 0; ok && i < out.height; ++i)
            for (j = 0; j < out.width; ++j)
                if (((const unsigned char*)result.data)[i * result.stride + j] !=
                    ((const unsigned char*)out.data)[(i * out.stride + j) * kChannels + c])
                    ok = 0;
        /* Both images are released before the next pass overwrites channel, which planar uses as
           its pixels. */
        qimg_image_destruct(&result);
        qimg_image_destruct(&planar);
    }
    qimg_image_destruct(&out);
    return ok;
}

int main(void) {
    static unsigned char rgb[kWidth * kHeight * kChannels];
    qimg_image source, out;
    int32_t i;
    /* The cast keeps the low 8 bits: index 20 gives 262, stored as 6. Neighbouring channels
       differ, so a mix-up shows. */
    for (i = 0; i < kWidth * kHeight * kChannels; ++i) rgb[i] = (unsigned char)(i * 13 + i / 7);
    qimg_image_construct(&source);
    if (qimg_image_assignExternal(&source, kChannels, kWidth, kHeight, kWidth, rgb) < 0) return 1;
    if (!agrees(&source, rgb, qipc_pelSpatialAvg8, qip_pelSpatialAvg8)) {
        fprintf(stderr, "qipc_pelSpatialAvg8 differs from qip_pelSpatialAvg8\n");
        return 2;
    }
    if (!agrees(&source, rgb, qipc_pelSample8, qip_pelSample8)) return 3;
    qimg_image_construct(&out);
    /* The refusal must also leave the destination unbound. */
    if (qipc_pelSample8(&source, &out, 5, 2, 2) != QIP_E_SAMPLE_ARG || out.bound) return 4;
    qimg_image_destruct(&source);
    return 0;
}
