/* A C99 caller: make an image on its own pixels, expand it, read the
   destination's transform; then call the other operations once. */
#include <zempelc/zempelc.h>

#include <stdio.h>

/* Each check returns its own exit code, so the code alone tells which step failed; 0 means that
   all of them held. */
int main(void) {
    unsigned char pixels[2][3] = {{1, 2, 3}, {4, 5, 6}};
    qimg_image source, destination;
    qmath_xformPtrh h;
    qmath_xformLinear m;
    qimg_window w;
    int32_t status;
    const unsigned char* row;

    if (qimg_image_construct(&source) < 0 || qimg_image_construct(&destination) < 0) return 1;
    if (qimg_image_assignExternal(&source, 1, 3, 2, 3, pixels) < 0) return 2;
    /* A nonzero offset gives the position checks something to scale: expanding by 2 must move x
       from 1 to 2, while y stays 0. */
    source.offsetX = 1;
    status = qip_pelExpand8(&source, &destination, 2, 3);
    if (status < 0) {
        fprintf(stderr, "qip_pelExpand8: 0x%08X\n", (unsigned)status);
        return 3;
    }
    if (qimg_window_init(&w, &destination) < 0) return 4;
    if (w.width != 6 || w.height != 6 || w.x != 2 || w.y != 0) return 5;
    /* stride can be used as a byte count because pixels are 1 byte. Row 5 is the last copy of
       source row 1, expanded to 4 4 5 5 6 6. */
    row = (const unsigned char*)w.data + 5 * w.stride;
    if (row[0] != 4 || row[5] != 6) return 6;
    if (qmath_xformPtrhConst_construct(&h) < 0) return 7;
    if (qimg_imageConst_getImageFromClientXform(&destination, &h) < 0) return 8;
    if (qmath_xformPtrhConst_getLinear(&h, &m) < 0) return 9;
    qmath_xformPtrhConst_destruct(&h);
    /* The translation is 0 because the shift is already carried by the destination's own position. */
    if (m.m11 != 2.0 || m.m22 != 3.0 || m.tx != 0.0) return 10;
    qimg_image_destruct(&destination);

    /* Every other operation once, from C: each gives an unbound destination
       its buffer, and the queries answer. */
    {
        qimg_image out;
        qstd_rect32 r;
        qimg_image_construct(&out);
        /* Transposing swaps the offsets as well, so (1, 0) becomes (0, 1). */
        if (qip_pelTranspose8(&source, &out) < 0 || out.offsetX != 0 || out.offsetY != 1) return 11;
        /* Destructing and constructing again makes the next operation start from an unbound
           destination. */
        qimg_image_destruct(&out);
        qimg_image_construct(&out);
        if (qip_pelSample8(&source, &out, 1, 2) < 0) return 12;
        qimg_image_destruct(&out);
        qimg_image_construct(&out);
        if (qip_pelSpatialAvg8(&source, &out, 1, 2) < 0) return 13;
        qimg_image_destruct(&out);
        qimg_image_construct(&out);
        if (qip_pelSample16(&source, &out, 1, 1) != QIP_E_SAMPLE_ARG) return 14; /* 1-byte pixels */
        /* Two source rows sampled by 2 leave one row. */
        if (qip_pelSample_getOneSourceDestRect(&source, &out, 1, 2, &r) < 0 || r.height != 1) return 15;
        /* A source 3 pixels wide holds only one whole pair. */
        if (qip_pelSpatialAvg_getOneSourceDestRect(&source, &out, 2, 1, &r) < 0 || r.width != 1) return 16;
        if (qip_pelExpand_getOneSourceDestRect(&source, &out, 2, 1, &r) < 0 || r.x != 2) return 17;
        qimg_image_destruct(&out);
    }
    qimg_image_destruct(&source);
    return 0;
}
