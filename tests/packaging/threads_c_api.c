/* A C99 caller of the threading library: an image large enough to be split
   into bands, expanded and transposed on four threads and once more by the
   single-threaded calls; the results agree. The pool is shut down at the
   end. */
#include <zempelc/zempelc_threads.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWidth = 640, kHeight = 480 };

static int same(const qimg_image* a, const qimg_image* b) {
    int32_t row;
    if (a->width != b->width || a->height != b->height || a->offsetX != b->offsetX || a->offsetY != b->offsetY)
        return 0;
    for (row = 0; row < a->height; ++row)
        if (memcmp((const unsigned char*)a->data + (size_t)row * (size_t)a->stride,
                   (const unsigned char*)b->data + (size_t)row * (size_t)b->stride, (size_t)a->width) != 0)
            return 0;
    return 1;
}

int main(void) {
    unsigned char* pixels = malloc((size_t)kWidth * kHeight);
    qimg_image source, one, many;
    int32_t i, status;
    int result = 0;

    if (!pixels) return 1;
    for (i = 0; i < kWidth * kHeight; ++i) pixels[i] = (unsigned char)(i * 7 + i / kWidth);
    qimg_image_construct(&source);
    if (qimg_image_assignExternal(&source, 1, kWidth, kHeight, kWidth, pixels) < 0) return 2;
    source.offsetX = 3;

    qimg_image_construct(&one);
    qimg_image_construct(&many);
    status = qipt_pelExpand8(&source, &many, 2, 3, 4);
    if (status < 0) {
        fprintf(stderr, "qipt_pelExpand8: 0x%08X\n", (unsigned)status);
        result = 3;
    } else if (qip_pelExpand8(&source, &one, 2, 3) < 0 || !same(&one, &many)) {
        result = 4;
    }
    qimg_image_destruct(&one);
    qimg_image_destruct(&many);

    qimg_image_construct(&one);
    qimg_image_construct(&many);
    if (qipt_pelTranspose8(&source, &many, 4) < 0 || qip_pelTranspose8(&source, &one) < 0 || !same(&one, &many))
        result = 5;
    qimg_image_destruct(&one);
    qimg_image_destruct(&many);

    if (qipt_pelSpatialAvg8(&source, &many, 2, 2, -1) != QIP_E_SPATIALAVG_ARG) result = 6;
    qipt_shutdown();
    qimg_image_destruct(&source);
    free(pixels);
    return result;
}
